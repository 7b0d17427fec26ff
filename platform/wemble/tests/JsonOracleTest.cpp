// wemble's JSON against Debian's jsoncpp, an implementation no one here wrote: the same texts must
// give the same values, and printed text must parse back to the value it came from.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "wemble/json.h"

namespace wemble {
namespace {

// jsoncpp's value as a dynamic: integers that fit 64 bits stay integers, like wemble's parser.
dynamic fromJsoncpp(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return nullptr;
    case Json::intValue:
      return static_cast<int64_t>(value.asInt64());
    case Json::uintValue:
      // Values above INT64_MAX do not fit the signed integer of a dynamic, so they become doubles:
      // 18446744073709551615 in the corpus takes this path and rounds to 2^64.
      if (value.asUInt64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<double>(value.asUInt64());
      }
      return static_cast<int64_t>(value.asUInt64());
    case Json::realValue:
      return value.asDouble();
    case Json::stringValue:
      return value.asString();
    case Json::booleanValue:
      return value.asBool();
    case Json::arrayValue: {
      dynamic array = dynamic::array();
      for (const Json::Value& element : value) array.push_back(fromJsoncpp(element));
      return array;
    }
    case Json::objectValue: {
      dynamic object = dynamic::object();
      for (const std::string& name : value.getMemberNames()) {
        object[name] = fromJsoncpp(value[name]);
      }
      return object;
    }
  }
  // The switch has no default label, which lets a compiler warn about an unhandled jsoncpp type;
  // this return covers a value outside the listed ones.
  return nullptr;
}

// Sets jsoncpp to refuse comments and trailing text but to accept any kind of value at the root. A
// parse failure is recorded through EXPECT_TRUE, which does not stop the test, so the caller still
// gets a value to compare.
Json::Value parseWithJsoncpp(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = false;
  builder["strictRoot"] = false;
  builder["failIfExtra"] = true;
  Json::Value value;
  std::string errors;
  std::istringstream stream(text);
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
  return value;
}

// The texts cover spots where parsers tend to differ: integers at and beyond the 64-bit limits,
// exponents near both ends of the double range, a surrogate pair, escapes, and deep or empty
// containers.
const char* const kCorpus[] = {
    R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})",
    R"([0, -0, 1e3, 1.5e-7, -123456789012, 9223372036854775807, -9223372036854775808])",
    R"([18446744073709551615, 1e308, 5e-324, 0.1, 3.14159265358979])",
    R"(["\u00e9\u4e2d\ud83d\ude00", "tab\tnew\nline", "quote\"back\\slash/", ""])",
    R"({"nested": [[[[{"deep": [1, [2, [3]]]}]]]], "empty": {}, "none": []})",
    R"({"version": 6, "modelName": "document", "children": [{"modelName": "layer",
        "cullMode": 1, "renderingOrder": 2, "transparency": 0.25}]})",
};

// Debian-shipped JSON files: CMake's own flag tables.
std::vector<std::string> shippedFiles() {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(JSON_ORACLE_CORPUS_DIR)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream file(entry.path());
    texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return texts;
}

// Parses one text with both libraries, then prints it and parses it again. The pretty form is also
// read by jsoncpp, so a mistake shared by wemble's printer and parser cannot hide; the compact
// form is only read back by wemble.
void expectSameValue(const std::string& text) {
  const dynamic ours = parseJson(text);
  EXPECT_EQ(ours, fromJsoncpp(parseWithJsoncpp(text))) << text.substr(0, 200);
  const std::string pretty = toPrettyJson(ours);
  EXPECT_EQ(parseJson(pretty), ours);
  EXPECT_EQ(fromJsoncpp(parseWithJsoncpp(pretty)), ours);
  EXPECT_EQ(parseJson(toJson(ours)), ours);
}

TEST(JsonOracleTest, CorpusParsesAsJsoncppParsesIt) {
  for (const char* text : kCorpus) expectSameValue(text);
}

TEST(JsonOracleTest, ShippedFilesParseAsJsoncppParsesThem) {
  const std::vector<std::string> texts = shippedFiles();
  // Stops the test if the corpus directory is nearly empty, since the loop would then pass while
  // checking next to nothing.
  ASSERT_GT(texts.size(), 10u);
  for (const std::string& text : texts) expectSameValue(text);
}

}  // namespace
}  // namespace wemble
