// Documents from effect packages are outside input: every truncation of the complete fixture,
// thousands of random and mutated documents, deep nesting, huge arrays and every property given
// every kind of value. The reader gives a header error or a best-effort document; never a crash,
// a leak (the sanitizer build checks) or a NaN or out-of-range double turned into an integer.
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"

namespace plimo::fx::model {
namespace {

namespace reflection = scripting::reflection;
using reflection::ClassId;
using reflection::TypeSystemPtr;
using wemble::dynamic;

// A file that cannot be opened gives an empty string and no error here. The truncation test checks
// the length for that reason.
std::string completeEffect() {
  std::ifstream file(MODEL_TEST_DATA "/CompleteEffect.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Reads with the header intact: the reader must come back with a document.
void readBestEffort(const dynamic& json) {
  testing::CountingLogger logger;
  // Nothing is caught here, so an exception from the reader fails the calling test. Callers must
  // pass a document whose modelName and version are valid.
  unique_ref<Document> document = deserialiseDocument(logger, json);
  // Walks what was read, so that a half-built object would show under the sanitizers.
  testing::WalkRecorder walk;
  document->scene.visitPreOrder(walk);
  EXPECT_EQ(walk.calls.size() % 2, 0u);
}

// Produces random documents and damages existing ones. Names come from the model's own type
// system, so that much of the input gets past name lookup and reaches the code that handles
// values. The fixed seed lets the same build replay the same documents, as long as the sequence of
// picks is unchanged.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {
    const TypeSystemPtr typeSystem = createModelTypeSystem();
    for (const auto& [id, classDef] : typeSystem->classes()) {
      classNames_.push_back(classDef.name);
      // A name registered by several classes is stored once per class and so is picked more often
      // than a rare one.
      for (const auto& [name, property] : classDef.properties) propertyNames_.push_back(name);
    }
    for (const auto& [id, enumDef] : typeSystem->enums()) {
      for (const auto& [name, value] : enumDef.nameToValue) words_.push_back(name);
    }
  }

  dynamic randomValue(int depth) {
    // Below depth 3 the bound drops from 10 to 8, which removes the two array cases at the end of
    // the switch. The order of the cases matters for this: an array case moved before case 8 would
    // escape the limit.
    switch (pick(depth > 3 ? 8 : 10)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2: {
        // Chosen around integer limits: 9.3e18 lies just above the largest int64_t, about 9.22e18,
        // and 3e9 fits 64 bits but not 32. Converting such a double to an integer type that cannot
        // hold it is undefined behaviour in C++.
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e300,
                                   -1e300,
                                   9.3e18,
                                   -9.3e18,
                                   3e9,
                                   -0.0,
                                   2.5};
        return specials[pick(10)];
      }
      case 3: {
        // 4294967301 is 2^32 + 5, so cutting it to 32 bits would give a harmless looking 5 instead
        // of an obvious error.
        const int64_t specials[] = {std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<int64_t>::min(),
                                    4294967301LL,
                                    -1,
                                    0,
                                    7};
        return specials[pick(6)];
      }
      case 4:
        return words_[pick(words_.size())];
      case 5:
        return classNames_[pick(classNames_.size())];
      case 6:
        return std::string(pick(40), static_cast<char>('a' + pick(26)));
      case 7:
        return randomObject(depth + 1);
      case 8: {
        dynamic array = dynamic::array();
        const size_t count = pick(4);
        for (size_t i = 0; i < count; ++i) array.push_back(randomValue(depth + 1));
        return array;
      }
      default: {
        dynamic array = dynamic::array();
        const size_t count = pick(3);
        for (size_t i = 0; i < count; ++i) array.push_back(randomObject(depth + 1));
        return array;
      }
    }
  }

  // There is no hard depth limit; the recursion dies out by chance. Deep down an object has 2.5
  // properties on average, one in eight of them an object, plus a one in three chance of a
  // children list averaging one object: 0.31 + 0.33 = 0.65 new objects for each one. Raising these
  // numbers until the sum reaches 1 could make the recursion run away.
  dynamic randomObject(int depth) {
    dynamic object = dynamic::object();
    // One object in four gets no class name here, so the reader also meets objects of unknown
    // kind.
    if (pick(4) != 0) object.insert("modelName", classNames_[pick(classNames_.size())]);
    const size_t count = pick(6);
    for (size_t i = 0; i < count; ++i) {
      object.insert(propertyNames_[pick(propertyNames_.size())], randomValue(depth + 1));
    }
    if (pick(3) == 0) {
      dynamic children = dynamic::array();
      for (size_t i = pick(3); i > 0; --i) children.push_back(randomObject(depth + 1));
      object.insert("children", children);
    }
    return object;
  }

  // Changes one node somewhere below the root (the root's header stays).
  void mutate(dynamic& node, int depth) {
    // Picks a random entry, then changes something at this level in three of five cases and
    // descends in the other two. Going three levels down thus has a chance of 0.4 * 0.4 * 0.4,
    // about 6 percent, so most changes land near the root.
    if (node.isObject() && !node.items().empty()) {
      auto it = node.items().begin();
      std::advance(it, static_cast<long>(pick(node.items().size())));
      const bool header =
          depth == 0 && it->first.isString() &&
          (it->first.getString() == "modelName" || it->first.getString() == "version");
      // The call ends without a change when it picks the root's header, so a round may make fewer
      // changes than it asked for. Further down, modelName and version are fair game.
      if (header) return;
      switch (pick(5)) {
        case 0:
          node.erase(it->first);
          return;
        case 1:
          it->second = randomValue(depth);
          return;
        case 2:
          node.insert(propertyNames_[pick(propertyNames_.size())], randomValue(depth));
          return;
        default:
          mutate(it->second, depth + 1);
          return;
      }
    }
    if (node.isArray() && !node.empty()) {
      const size_t index = pick(node.size());
      switch (pick(5)) {
        case 0:
          node.erase(node.begin() + static_cast<long>(index));
          return;
        case 1:
          // Repeats an element, which yields lists with the same identifier twice.
          node.push_back(node[index]);
          return;
        case 2:
          node[index] = randomValue(depth);
          return;
        default:
          mutate(node[index], depth + 1);
          return;
      }
    }
    // Leaves and empty containers are replaced whole. The root is exempt because the caller
    // inserts the header into it afterwards and needs it to remain an object.
    if (depth > 0) node = randomValue(depth);
  }

  // Gives 0 to bound - 1. The bound must be at least 1: for 0 the unsigned subtraction wraps round
  // to the largest size_t, and the result would be useless as an index.
  size_t pick(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }

 private:
  std::mt19937 random_;
  std::vector<std::string> classNames_;
  std::vector<std::string> propertyNames_;
  std::vector<std::string> words_;
};

TEST(HostileDocuments, EveryTruncationOfTheFixture) {
  // Trailing white space is removed next, because a cut that drops just a final newline would
  // leave the complete document, which parses and would break the count of 0 below.
  std::string text = completeEffect();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // Without a fixture the loop below would run zero times and the test would pass without testing
  // anything.
  ASSERT_GT(text.size(), 1000u);
  size_t parsed = 0;
  for (size_t length = 0; length < text.size(); ++length) {
    dynamic json;
    try {
      json = wemble::parseJson(text.substr(0, length));
    } catch (const std::exception&) {
      continue;
    }
    ++parsed;
    testing::CountingLogger logger;
    try {
      deserialiseDocument(logger, json);
    } catch (const std::runtime_error&) {
      // A header error: the text was cut before "version" or is no document.
    } catch (const std::out_of_range&) {
    }
  }
  // Cut inside the text, nothing parses but the whole: the reader never saw half a document.
  EXPECT_EQ(parsed, 0u);
  // Cut structurally: every prefix of every array of the document.
  const dynamic whole = wemble::parseJson(text);
  // For an array of n elements this shortens it to 0, 1, up to n - 1 elements and reads the whole
  // document each time, so three elements give three reads. It then goes into the elements. The
  // total number of reads equals the number of elements in all arrays together.
  std::function<void(dynamic&, const std::function<void()>&)> cutArrays =
      [&](dynamic& node, const std::function<void()>& readAll) {
        if (node.isArray()) {
          const dynamic original = node;
          for (size_t keep = 0; keep < original.size(); ++keep) {
            node.resize(keep);
            readAll();
            // Restoring before the next cut and before the descent keeps one array short at a
            // time. The elements are visited after the last restore, since assigning the array
            // replaces them.
            node = original;
          }
          for (dynamic& element : node) cutArrays(element, readAll);
        } else if (node.isObject()) {
          for (auto& [key, value] : node.items()) cutArrays(value, readAll);
        }
      };
  dynamic copy = whole;
  size_t reads = 0;
  cutArrays(copy, [&] {
    ++reads;
    readBestEffort(copy);
  });
  EXPECT_GT(reads, 50u);
}

TEST(HostileDocuments, RandomAndMutatedDocuments) {
  const dynamic fixture = wemble::parseJson(completeEffect());
  Mutator mutator(20261227);
  for (int round = 0; round < 5000; ++round) {
    dynamic document;
    // Every fourth round, 1250 of 5000, starts from a random object; the other 3750 damage the
    // fixture with one to eight attempts.
    if (round % 4 == 0) {
      document = mutator.randomObject(0);
      document.insert("children", mutator.randomValue(0));
    } else {
      document = fixture;
      for (size_t changes = 1 + mutator.pick(8); changes > 0; --changes) {
        mutator.mutate(document, 0);
      }
    }
    // The header goes in last, because a random root may carry another class name and
    // readBestEffort does not expect a header error.
    document.insert("modelName", "document");
    document.insert("version", 16);
    ASSERT_NO_FATAL_FAILURE(readBestEffort(document)) << round;
  }
}

TEST(HostileDocuments, DeepNestingAndHugeArrays) {
  // As deep as the JSON parser lets text nest: scene objects inside scene objects.
  std::string deep = R"({"modelName": "document", "version": 16, "children": [)";
  // Each level opens an object and an array, so 250 levels nest 500 deep, plus two for the
  // document itself.
  const int levels = 250;
  for (int i = 0; i < levels; ++i) deep += R"({"modelName": "sceneObject", "children": [)";
  for (int i = 0; i < levels; ++i) deep += "]}";
  deep += "]}";
  readBestEffort(wemble::parseJson(deep));
  // Deeper than the text allows, built directly.
  dynamic node = dynamic::object("modelName", "sceneObject");
  for (int i = 0; i < 2000; ++i) {
    // Builds from the inside out: each round wraps the previous object as the single child of a
    // new one, ending with 2001 objects in a chain.
    node = dynamic::object("modelName", "sceneObject")("children", dynamic::array(node));
  }
  testing::CountingLogger deepLogger;
  unique_ref<Document> deepDocument = deserialiseDocument(
      deepLogger, dynamic::object("modelName", "document")("version", 16)(
                      "children", dynamic::array(dynamic::object("modelName", "scene")(
                                      "children", dynamic::array(node)))));
  // The part deeper than text may nest is left out, with one warning.
  EXPECT_EQ(deepLogger.calls, 1);
  size_t depth = 0;
  // Follows the first child downwards, which is enough since each object in the chain has one. The
  // bounds below show that a long part was kept and that the rest was cut.
  for (const SceneObjectBase* level = &deepDocument->scene; !level->children.empty();
       level = level->children[0].get()) {
    ++depth;
  }
  EXPECT_GT(depth, 200u);
  EXPECT_LT(depth, wemble::json::kMaxNestingDepth);

  dynamic frames = dynamic::array();
  for (int i = 0; i < 100000; ++i) frames.push_back("frame");
  dynamic textures = dynamic::array();
  for (int i = 0; i < 3000; ++i) {
    // The 3000 textures share 2000 identifiers: t0 to t999 occur twice. The second ones are
    // dropped with a warning each, hence 2000 textures and 1000 calls. The first t0 has 100000
    // frames and the later one none, so finding all frames shows that the first is kept.
    textures.push_back(dynamic::object("modelName", "sequenceTexture")(
        "identifier", "t" + std::to_string(i % 2000))("frames",
                                                      i == 0 ? frames : dynamic::array()));
  }
  testing::CountingLogger logger;
  unique_ref<Document> document = deserialiseDocument(
      logger, dynamic::object("modelName", "document")("version", 16)(
                  "children",
                  dynamic::array(dynamic::object("modelName", "textures")("children", textures))));
  ASSERT_EQ(document->textures.size(), 2000u);
  EXPECT_EQ(static_cast<const SequenceTexture&>(*document->textures[0]).frames.size(), 100000u);
  EXPECT_EQ(logger.calls, 1000);
}

TEST(HostileDocuments, EveryPropertyGivenEveryKindOfValue) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  std::vector<reflection::Value> values = {
      nullptr,
      true,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -1e300,
      9.3e18,
      std::numeric_limits<long long>::max(),
      std::numeric_limits<long long>::min(),
      std::string("fitWidth"),
      std::string(),
  };
  // An object of every instantiable class, and an object that is not native.
  for (const auto& [id, classDef] : typeSystem->classes()) {
    if (classDef.factory != nullptr) {
      values.push_back(reflection::shareReflectedObj(classDef.factory(typeSystem)));
    }
  }
  size_t accepted = 0;
  size_t refused = 0;
  for (const auto& [id, classDef] : typeSystem->classes()) {
    if (classDef.factory == nullptr) continue;
    for (const std::string& name : reflection::propertyNames(typeSystem, &classDef)) {
      for (const reflection::Value& value : values) {
        // A new object for each pair of property and value, so that an accepted value cannot
        // influence the next attempt.
        reflection::ReflectedObj object = classDef.factory(typeSystem);
        try {
          object.set(name, value);
          // Reading back shows that an accepted value left the member readable. Only a
          // ReflectionError counts as a refusal; any other exception escapes and fails the test.
          object.get(name);
          ++accepted;
        } catch (const reflection::ReflectionError&) {
          ++refused;
        }
      }
    }
  }
  // Both counts need a floor, or the test would still pass if nearly everything were refused or
  // nothing were.
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(refused, 1000u);

  // 64-bit integer members refuse NaN and doubles out of their range and keep their value.
  Document document;
  reflection::ReflectedObj handle(typeSystem, ids::kDocument, &document);
  for (double wrong : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e300, -1e300, 9.3e18, -9.3e18}) {
    try {
      handle.set("maximumSupportedNumberOfFaces", wrong);
      ADD_FAILURE() << wrong;
    } catch (const reflection::ReflectionError& error) {
      EXPECT_STREQ(error.what(), "Type mismatch. Expected: int64_t");
    }
    EXPECT_EQ(document.maximumSupportedNumberOfFaces, 1);
  }

  // getItemAt outside the collection is a ReflectionError, for every collection class.
  for (ClassId id : {87, 83, 86, 88, 84, 85, 91, 90, 129, 131, 212, 213, 214, 215}) {
    // The factory gives an empty list, so index 0 is already outside. The extreme indexes catch a
    // check made after narrowing or converting to an unsigned type.
    reflection::ReflectedObj list = reflection::findClassDef(typeSystem, id)->factory(typeSystem);
    for (long long index : {0LL, -1LL, std::numeric_limits<long long>::max(),
                            std::numeric_limits<long long>::min()}) {
      EXPECT_THROW(list.call("getItemAt", {index}), reflection::ReflectionError) << id;
    }
  }
}

}  // namespace
}  // namespace plimo::fx::model
