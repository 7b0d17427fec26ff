// Reading an effect document: building the model type system alone, then a generated document
// of 1,000 objects split into the registration and the walk with its setters, beside parsing
// the same text as JSON (the floor any reader of the text pays); and documents of 2,000 to
// 16,000 textures, whose read should grow with their count, not its square.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <wemble/json.h>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model {
namespace {

class QuietLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// 250 textures, 250 materials and 500 scene objects with transforms.
std::string generatedDocument() {
  std::string text = R"({"modelName": "document", "version": 16, "children": [)";
  text += R"({"modelName": "textures", "children": [)";
  for (int i = 0; i < 250; ++i) {
    if (i > 0) text += ",";
    text += R"({"modelName": "texture", "identifier": "t)" + std::to_string(i) +
            R"(", "name": "texture )" + std::to_string(i) + R"(", "fileName": "t.png"})";
  }
  text += R"(]}, {"modelName": "materials", "children": [)";
  for (int i = 0; i < 250; ++i) {
    if (i > 0) text += ",";
    text += R"({"modelName": "defaultMaterial", "identifier": "m)" + std::to_string(i) +
            R"(", "blendMode": "screen", "transparency": 0.5, "diffuseTextureName": "t1"})";
  }
  text += R"(]}, {"modelName": "scene", "children": [)";
  for (int i = 0; i < 500; ++i) {
    if (i > 0) text += ",";
    text += R"({"modelName": "sceneObject", "identifier": "o)" + std::to_string(i) +
            R"(", "rendering_order": 3, "transform": {"modelName": "transform", "X": 1.5,
            "scaleY": 2, "rotationZ": 0.25}})";
  }
  text += "]}]}";
  return text;
}

void BM_CreateModelTypeSystem(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(createModelTypeSystem());
}
BENCHMARK(BM_CreateModelTypeSystem);

void BM_ParseJsonOfTheDocument(benchmark::State& state) {
  const std::string text = generatedDocument();
  for (auto _ : state) benchmark::DoNotOptimize(wemble::parseJson(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonOfTheDocument);

// The walk with its setters alone, over a type system and JSON made beforehand.
void BM_WalkWithSetters(benchmark::State& state) {
  const wemble::dynamic json = wemble::parseJson(generatedDocument());
  QuietLogger logger;
  const scripting::reflection::TypeSystemPtr typeSystem = createModelTypeSystem(logger);
  for (auto _ : state) {
    Document document;
    Parser parser(logger, typeSystem);
    scripting::reflection::ReflectedObj wrapped(typeSystem, ids::kDocument, &document, nullptr,
                                                nullptr, &moveOut<Document>);
    parser.parseProperties(json, wrapped);
    benchmark::DoNotOptimize(document.scene.children.size());
  }
}
BENCHMARK(BM_WalkWithSetters);

// The whole read of parsed JSON: registration and walk.
void BM_DeserialiseDocument(benchmark::State& state) {
  const wemble::dynamic json = wemble::parseJson(generatedDocument());
  QuietLogger logger;
  for (auto _ : state) benchmark::DoNotOptimize(deserialiseDocument(logger, json));
}
BENCHMARK(BM_DeserialiseDocument);

// `count` textures of distinct identifiers and names.
std::string texturesDocument(int count) {
  std::string text = R"({"modelName": "document", "version": 16, "children": [)";
  text += R"({"modelName": "textures", "children": [)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"modelName": "texture", "identifier": "t)" + std::to_string(i) +
            R"(", "name": "texture )" + std::to_string(i) + R"(", "fileName": "t.png"})";
  }
  return text + "]}]}";
}

void BM_ReadTextures(benchmark::State& state) {
  const wemble::dynamic json =
      wemble::parseJson(texturesDocument(static_cast<int>(state.range(0))));
  QuietLogger logger;
  for (auto _ : state) benchmark::DoNotOptimize(deserialiseDocument(logger, json));
}
BENCHMARK(BM_ReadTextures)->Arg(2000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The textures list alone: insertUnique of `count` textures made beforehand, beside appending
// the same pointers to a vector.
std::vector<std::shared_ptr<TextureBase>> madeTextures(int count) {
  std::vector<std::shared_ptr<TextureBase>> made;
  for (int i = 0; i < count; ++i) {
    auto texture = std::make_shared<ImageTexture>();
    texture->identifier = "t" + std::to_string(i);
    texture->name = "texture " + std::to_string(i);
    made.push_back(std::move(texture));
  }
  return made;
}

void BM_InsertUniqueTextures(benchmark::State& state) {
  const auto made = madeTextures(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Textures list;
    for (const auto& texture : made) benchmark::DoNotOptimize(list.insertUnique(texture));
  }
}
BENCHMARK(BM_InsertUniqueTextures)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_PushBackTextures(benchmark::State& state) {
  const auto made = madeTextures(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::shared_ptr<TextureBase>> list;
    for (const auto& texture : made) list.push_back(texture);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_PushBackTextures)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plimo::fx::model
