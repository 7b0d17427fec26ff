// Index documents as an attacker or a broken exporter could write them: every truncation and
// thousands of mutations of a full version-6 document. Each must load or fail with one of the
// errors the loading path declares, leaving the caller's value as it was.
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/SDKVersioning/EngineVersionRegistry.h"
#include "effects-framework/SDKVersioning/VersionMigration.h"
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/assets/AssetMigrator.h"
#include "testing/effects/IndexOnlyLoader.h"
#include "testing/effects/SampleDocuments.h"

namespace plimo::fx {
namespace {

using wemble::dynamic;

// The asset migrator of a package whose index document is `text`, as effect creation builds it.
std::unique_ptr<AssetMigrator> open(const std::string& text) {
  return std::make_unique<AssetMigrator>(
      unique_ref<AssetManager>(
          std::make_unique<AssetManager>(std::make_shared<fxtest::IndexOnlyLoader>(text))),
      Migrations::createMigrationSystem(),
      shared_ref<versioning::IJsonMigration>(std::make_shared<versioning::VersionMigration>(
          EngineVersionRegistry::instance().root())));
}

enum class Outcome { Loaded, Refused };

// Loads `text` as a package's index document. Any exception outside the declared ones fails the
// test with the input that caused it.
Outcome load(const std::string& text) {
  try {
    EXPECT_EQ(open(text)->getIndexDocument()["version"], 16) << text;
    return Outcome::Loaded;
  } catch (const wemble::json::parse_error&) {
  } catch (const wemble::TypeError&) {
  } catch (const wemble::ConversionError&) {
  } catch (const std::out_of_range&) {
  } catch (const versioning::MigrationError&) {
  } catch (const InvariantException&) {
  } catch (const std::exception& error) {
    ADD_FAILURE() << "undeclared " << error.what() << " for: " << text;
  }
  return Outcome::Refused;
}

// The migration chain on a parsed value: whatever happens, the caller's value stays.
void migrateKeepsInput(const MigrationSystem& system, const dynamic& document) {
  const dynamic before = document;
  try {
    system.migrate(document, 6, Migrations::CURRENT_DEV_VERSION);
  } catch (const std::exception&) {
  }
  EXPECT_EQ(document, before);
}

TEST(HostileIndexDocument, EveryTruncationLoadsOrIsRefused) {
  const std::string text = fxtest::kVersion6Document;
  EXPECT_EQ(load(text), Outcome::Loaded);
  int loaded = 0;
  for (size_t length = 0; length < text.size(); ++length) {
    if (load(text.substr(0, length)) == Outcome::Loaded) ++loaded;
  }
  // Only cuts inside the trailing blanks leave a whole document.
  EXPECT_LT(loaded, 3);
}

// A version-6 document whose scene nests `groups` scene objects, each holding the next in its
// "children", with a text at the bottom: two parser levels per group.
std::string nestedDocument(int groups) {
  std::string text = R"({"version": 6, "modelName": "document", "children": [)"
                     R"({"modelName": "scene", "identifier": "root", "children": [)";
  for (int i = 0; i < groups; ++i) text += R"({"modelName": "sceneObject", "children": [)";
  text += R"({"modelName": "text", "identifier": "deep", "text": "x", "font": "Deep.ttf"})";
  for (int i = 0; i < groups; ++i) text += "]}";
  return text + "]}]}";
}

// The parser's nesting bound is what bounds the recursion of the migrations' walks (and of the
// font collection), so the deepest document it accepts still loads.
TEST(HostileIndexDocument, TheDeepestParsableDocumentLoads) {
  // Document, its children, the scene and its children take four levels; the text one more.
  const int deepest = (static_cast<int>(wemble::json::kMaxNestingDepth) - 5) / 2;
  const std::string text = nestedDocument(deepest);
  ASSERT_NO_THROW(wemble::parseJson(text));
  EXPECT_THROW(wemble::parseJson(nestedDocument(deepest + 1)), wemble::json::parse_error);
  EXPECT_EQ(load(text), Outcome::Loaded);
  EXPECT_EQ(load(nestedDocument(deepest + 1)), Outcome::Refused);

  const dynamic document = open(text)->getIndexDocument();
  EXPECT_EQ(document["fonts"]["children"][0]["fileName"], "Deep.ttf");
  const dynamic* node = &document["children"][0];
  for (int i = 0; i < deepest; ++i) node = &(*node)["children"][0];
  const dynamic& plane = (*node)["children"][0];
  EXPECT_EQ(plane["modelName"], "plane");
  EXPECT_EQ(plane["planarObjects"][0]["text"], "x");
}

// Every value of a tree, parents before children.
void collect(dynamic& node, std::vector<dynamic*>& values) {
  values.push_back(&node);
  if (node.isArray()) {
    for (dynamic& element : node) collect(element, values);
  } else if (node.isObject()) {
    for (auto& [key, value] : node.items()) collect(value, values);
  }
}

dynamic randomValue(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return nullptr;
    case 1:
      return random() % 2 == 0;
    case 2:
      return static_cast<int64_t>(random() % 40) - 10;
    case 3:
      return std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 200) - 100);
    case 4:
      return std::string(1 + random() % 3, static_cast<char>('a' + random() % 26));
    case 5:
      return dynamic::array(static_cast<int64_t>(random() % 3));
    case 6:
      return dynamic::object("modelName", random() % 2 == 0 ? "div" : "planarText");
    default:
      return random() % 2 == 0 ? dynamic("center") : dynamic(9223372036854775807);
  }
}

// One of three mutations: a flipped byte of the text, a deleted member, a value of another kind.
std::string mutate(const std::string& text, std::mt19937& random) {
  unsigned kind = random() % 3;
  dynamic document = wemble::parseJson(text);
  std::vector<dynamic*> values;
  collect(document, values);
  std::vector<dynamic*> objects;
  for (dynamic* value : values) {
    if (value->isObject() && !value->empty()) objects.push_back(value);
  }
  if (kind == 1 && objects.empty()) kind = 0;
  if (kind == 0) {
    std::string flipped = text;
    flipped[random() % flipped.size()] = static_cast<char>(random() % 256);
    return flipped;
  }
  if (kind == 1) {
    dynamic* object = objects[random() % objects.size()];
    auto member = object->items().begin();
    std::advance(member, random() % object->size());
    object->items().erase(member);
  } else {
    *values[random() % values.size()] = randomValue(random);
  }
  return wemble::toJson(document);
}

TEST(HostileIndexDocument, MutatedDocumentsLoadOrAreRefused) {
  const std::string text = fxtest::kVersion6Document;
  const unique_ref<MigrationSystem> system = Migrations::createMigrationSystem();
  std::mt19937 random(20261227);
  int refused = 0;
  for (int i = 0; i < 10000; ++i) {
    // Some mutations build on the previous ones.
    std::string mutated = mutate(text, random);
    if (i % 4 == 0) {
      try {
        mutated = mutate(mutated, random);
      } catch (const wemble::json::parse_error&) {
      }
    }
    if (load(mutated) == Outcome::Refused) ++refused;
    try {
      migrateKeepsInput(*system, wemble::parseJson(mutated));
    } catch (const wemble::json::parse_error&) {
    }
    if (::testing::Test::HasFailure()) break;
  }
  // The mutations reach the refusals, not only the parser.
  EXPECT_GT(refused, 1000);
  EXPECT_LT(refused, 10000);
}

}  // namespace
}  // namespace plimo::fx
