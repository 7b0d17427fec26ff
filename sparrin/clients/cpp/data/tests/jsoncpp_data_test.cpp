#include "sparrin/clients/cpp/data/jsoncpp_data.h"

#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

namespace sparrin::client {
namespace {

TEST(JsonCppDataTest, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"t":"a\ud800b"})", R"({"t":"a\ufffdb"})"},
      {R"({"t":"a\udc00b"})", R"({"t":"a\ufffdb"})"},
      {R"({"t":"\uD83D\uDE00"})", R"({"t":"\uD83D\uDE00"})"},  // a pair stays
      {R"({"t":"\ud83d"})", R"({"t":"\ufffd"})"},
      {R"({"t":"\ud83d\u0041"})", R"({"t":"\ufffd\u0041"})"},
      {R"({"t":"\\ud800"})", R"({"t":"\\ud800"})"},  // an escaped backslash, then text
      {R"({"t":"\u00e9\n"})", R"({"t":"\u00e9\n"})"},
      {R"({"t":"\ud80"})", R"({"t":"\ud80"})"},  // too short to be an escape: left to the parser
      {"\\", "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceUnpairedSurrogateEscapes(c.text), c.expected) << c.text;
  }
}

TEST(JsonCppDataTest, ADocumentWithALoneSurrogateStillLoads) {
  Json::Value value;
  JsonCppData data(&value);
  std::unique_ptr<DataReader> reader(
      NewInMemoryDataReaderOwningString(R"({"title":"bad \ud800 char","n":1})"));
  ASSERT_TRUE(data.LoadFromJsonReader(reader.get()).ok());
  EXPECT_EQ(value["title"].asString(), "bad \xef\xbf\xbd char");
  EXPECT_EQ(value["n"].asInt(), 1);
}

}  // namespace
}  // namespace sparrin::client
