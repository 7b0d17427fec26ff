// Demonstration: draws the Cesium milk truck sample model, packed from Debian's glTF 1.0 test
// set at build time, on the headless GL ES 2.0 context and writes the picture as a PNG. It draws
// the way the engine draws a mesh object: one mesh shape per primitive with the built-in
// materials, the body and wheels with the image the file's materials name (found beside the
// model), the glass and window trim in the file's flat colours, placed by the node transforms.
// Usage: gltf_milk_truck_demo <CesiumMilkTruck.glb> <output.png>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <wemble/json.h>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/DrawParams.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "testing/effects/DirectoryAssetLoader.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"
#include "testing/glrecorder/RendererTest.h"

namespace {

using namespace plimo;
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 400;
// The binary container: "glTF", version, whole length, content length, content format.
constexpr size_t kHeaderSize = 20;
constexpr size_t kContentLengthOffset = 12;

// The container's JSON content, which the model reader keeps no materials of.
wemble::dynamic readContent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  if (bytes.size() < kHeaderSize || bytes.compare(0, 4, "glTF") != 0) {
    throw std::runtime_error(path + " is no binary glTF container");
  }
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + kContentLengthOffset, sizeof(length));
  if (length > bytes.size() - kHeaderSize) throw std::runtime_error(path + " is cut short");
  return wemble::parseJson(bytes.substr(kHeaderSize, length));
}

// A material of the file: the image its diffuse value names, or its flat diffuse colour.
struct FileMaterial {
  std::string image;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

std::map<std::string, FileMaterial> readMaterials(const wemble::dynamic& content) {
  std::map<std::string, FileMaterial> materials;
  const wemble::dynamic* list = content.get_ptr("materials");
  if (list == nullptr || !list->isObject()) return materials;
  for (const auto& [id, material] : list->items()) {
    FileMaterial made;
    const wemble::dynamic* values = material.get_ptr("values");
    const wemble::dynamic* diffuse = values != nullptr ? values->get_ptr("diffuse") : nullptr;
    if (diffuse != nullptr && diffuse->isString()) {
      const wemble::dynamic& texture = content.at("textures").at(*diffuse);
      made.image = content.at("images").at(texture.at("source")).at("uri").asString();
    } else if (diffuse != nullptr && diffuse->isArray() && diffuse->size() == 4) {
      for (size_t i = 0; i < 4; ++i) made.colour[i] = static_cast<float>((*diffuse)[i].asDouble());
    }
    materials.emplace(id.asString(), made);
  }
  return materials;
}

// Through the package loader the engine's tests use: names stay inside the model's folder.
std::shared_ptr<renderer::Texture> loadImage(renderer::RenderContext& context,
                                             const std::string& folder, const std::string& name) {
  const std::shared_ptr<renderer::ITextureStorage> storage =
      fxtest::DirectoryAssetLoader(folder, context).getImageStorage(name);
  if (storage == nullptr) throw std::runtime_error("no image " + name + " in " + folder);
  auto texture = std::make_shared<renderer::Texture>(context);
  storage->loadTexture(*texture);
  return texture;
}

// The default material over the image, or a shape material of one colour.
std::shared_ptr<renderer::Material> makeMaterial(renderer::RenderContext& context,
                                                 const FileMaterial& file,
                                                 const std::shared_ptr<renderer::Texture>& image) {
  auto material = std::make_shared<renderer::Material>(context);
  if (image != nullptr) {
    material->setSamplerTexture(0, image);
  } else {
    material->setShader(fx::model::render::createShapeTextureShader(renderer::ConstantColorInput(
        file.colour[0], file.colour[1], file.colour[2], file.colour[3])));
  }
  material->setDepthTestEnabled(true);
  material->setDepthWriteEnabled(true);
  // The fitted view mirrors depth, which turns the winding round.
  material->setDoubleSided(true);
  return material;
}

int run(const std::string& modelPath, const std::string& output) {
  testsupport::EglContext::shared().makeCurrent();
  testsupport::RecordingLogger logger;
  testsupport::RecordingShaderLogger shaderLogger;
  gl::GlContext glContext;
  renderer::RenderContext context{glContext, logger, &shaderLogger};
  platform::FileInputStream stream(modelPath);
  const auto gltf = model::gltf::GltfLoader().loadBinary(stream);
  const std::map<std::string, FileMaterial> fileMaterials = readMaterials(readContent(modelPath));

  testsupport::OffscreenTarget target(kWidth, kHeight);
  std::map<std::string, std::shared_ptr<renderer::Texture>> images;
  std::map<std::string, std::shared_ptr<renderer::Material>> materials;
  for (const auto& [id, file] : fileMaterials) {
    std::shared_ptr<renderer::Texture> image;
    if (!file.image.empty()) {
      std::shared_ptr<renderer::Texture>& loaded = images[file.image];
      if (loaded == nullptr) {
        loaded = loadImage(context, fs::path(modelPath).parent_path().string(), file.image);
      }
      image = loaded;
    }
    materials.emplace(id, makeMaterial(context, file, image));
  }

  const std::vector<model::gltf::testing::PlacedMesh> placed =
      model::gltf::testing::placeSampleModel(context, *gltf);
  const glm::mat4 fit = model::gltf::testing::fitSampleModel(placed, kWidth, kHeight);
  renderer::Config config;
  scene::ViewParams view;
  view.setOutputSize(kWidth, kHeight);

  target.bind();
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  for (const model::gltf::testing::PlacedMesh& item : placed) {
    const auto material = materials.find(item.material);
    if (material == materials.end()) {
      throw std::runtime_error("a primitive names the unknown material " + item.material);
    }
    scene::MeshShape shape(context, config);
    shape.setRenderData(item.mesh);
    shape.setMaterial(material->second);
    scene::TransformParams transform;
    transform.setModelMatrix(item.world);
    transform.setViewMatrix(fit);
    const renderer::RenderParams renderParams = material->second->getRenderParams();
    shape.draw(scene::DrawParams(view, transform, renderParams, scene::kMainPass));
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  for (const auto& report : shaderLogger.reports) {
    std::fprintf(stderr, "shader log: %s\n", report.message.c_str());
  }
  if (!testsupport::writePng(output, pixels, kWidth, kHeight)) {
    std::fprintf(stderr, "cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("milk truck drawn: %s\n", output.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <CesiumMilkTruck.glb> <output.png>\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "milk truck demo: %s\n", error.what());
    return 1;
  }
}
