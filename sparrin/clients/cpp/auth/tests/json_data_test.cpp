/*
 * Checks the two JSON wrappers: the flat lookup by key, and JsonCppData, which loads into and
 * stores from a Json::Value that the test owns. Because that value is shared, the tests look at it
 * directly after a load or a Clear. The last test feeds cut and altered bodies through the same
 * reader path and accepts success or INVALID_ARGUMENT.
 */
#include <climits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sparrin/clients/cpp/auth/simple_json_data.h"
#include "sparrin/clients/cpp/data/jsoncpp_data.h"

namespace sparrin::client {
namespace {

TEST(SimpleJsonDataTest, ReadsMembersAsTextAndNumbers) {
  SimpleJsonData data;
  ASSERT_TRUE(data.Init(R"({"s":"text","n":12,"b":false,"z":null,"a":[1],"o":{},
                            "big":12345678901 /* comment */})")
                  .ok());
  const std::pair<const char*, const char*> strings[] = {
      {"s", "text"}, {"n", "12"}, {"b", "false"}, {"z", ""}, {"big", "12345678901"}};
  for (const auto& [key, expected] : strings) {
    // The preset text shows that `out` was written: for the null member "z" it must become empty,
    // not stay as it was.
    std::string out = "unchanged";
    EXPECT_TRUE(data.GetString(key, &out)) << key;
    EXPECT_EQ(out, expected);
  }
  for (const char* key : {"a", "o", "missing"}) {
    std::string out = "unchanged";
    EXPECT_FALSE(data.GetString(key, &out)) << key;
    EXPECT_EQ(out, "unchanged");
  }
  int32_t number = -1;
  EXPECT_TRUE(data.GetInt("n", &number));
  EXPECT_EQ(number, 12);
  // "big" is 12345678901, above the 32-bit limit of 2147483647, so it reads as text but not as an
  // integer.
  for (const char* key : {"s", "big", "missing", "b"}) {
    number = -1;
    EXPECT_FALSE(data.GetInt(key, &number)) << key;
    EXPECT_EQ(number, -1);
  }
  SimpleJsonData bad;
  EXPECT_EQ(bad.Init("{").error_message(), "Invalid JSON");
  // Nesting this deep makes the parser throw; Init catches that and gives the same status as for a
  // plain syntax error.
  EXPECT_EQ(bad.Init(std::string(100000, '[')).error_message(), "Invalid JSON");
  SimpleJsonData array;
  ASSERT_TRUE(array.Init("[1,2]").ok());
  std::string out;
  // An array parses, but its elements are not members: "0" is a key here, not an index.
  EXPECT_FALSE(array.GetString("0", &out));
}

TEST(JsonCppDataTest, LoadsAndStoresThroughReadersAndStreams) {
  Json::Value value;
  JsonCppData data(&value);
  const std::string text = R"({"kind":"fenwel#file","n":[1,2]})";
  auto reader = NewInMemoryDataReader(text.data(), text.size());
  ASSERT_TRUE(data.LoadFromJsonReader(reader.get()).ok());
  EXPECT_EQ(value["kind"].asString(), "fenwel#file");
  std::string written;
  data.MakeJsonReader()->ReadToString(INT64_MAX, &written);
  EXPECT_EQ(written, R"({"kind":"fenwel#file","n":[1,2]})");

  std::ostringstream styled;
  ASSERT_TRUE(data.StoreToJsonStream(&styled).ok());
  // The stream form is indented with tabs, while the reader form above is compact.
  EXPECT_NE(styled.str().find("\n\t\"kind\""), std::string::npos) << styled.str();
  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_EQ(data.StoreToJsonStream(&failed).error_message(), "Error storing JSON");

  std::istringstream with_comment("// note\n{\"a\":1}");
  ASSERT_TRUE(data.LoadFromJsonStream(&with_comment).ok());
  EXPECT_EQ(value["a"].asInt(), 1);
  // The stream load above took a comment; the reader load is strict and refuses one.
  const std::string commented = "/* c */ {\"a\":1}";
  auto strict = NewInMemoryDataReader(commented.data(), commented.size());
  Status refused = data.LoadFromJsonReader(strict.get());
  EXPECT_EQ(refused.error_code(), INVALID_ARGUMENT);
  EXPECT_FALSE(refused.error_message().empty());

  // The reader's own error must come through, not a parse error for the missing text.
  auto broken = NewInvalidDataReader(Status(DATA_LOSS, "cut"));
  EXPECT_EQ(data.LoadFromJsonReader(broken.get()).error_message(), "cut");
  data.Clear();
  EXPECT_TRUE(value.empty());

  // A const value gives a view that cannot be changed, and Clear on it ends the process at the
  // is_mutable_ check.
  const Json::Value fixed(3);
  JsonCppData view(fixed);
  EXPECT_DEATH(view.Clear(), "is_mutable_");
}

// Truncations and random changes of a JSON body end in a status, never a crash or a read past
// the bytes.
TEST(JsonCppDataTest, HostileBodiesEndInAStatus) {
  const std::string good =
      R"({"id":"a","title":"t\u00e9","parents":[{"id":"p"}],"size":"12","n":1.5e3,"x":null})";
  // The fixed seed gives the same mutations on each run, so a failure can be repeated.
  std::mt19937 random(7);
  auto check = [](const std::string& text) {
    // A vector of the exact size has no terminating NUL, so a memory checker can notice a read one
    // byte past the end.
    std::vector<char> exact(text.begin(), text.end());
    Json::Value value;
    JsonCppData data(&value);
    auto reader = NewInMemoryDataReader(exact.data(), exact.size());
    Status status = data.LoadFromJsonReader(reader.get());
    // Both outcomes are right, as some changes, such as another letter inside a string, leave
    // valid JSON.
    EXPECT_TRUE(status.ok() || status.error_code() == INVALID_ARGUMENT);
  };
  // Runs from the empty text up to and including the whole body.
  for (size_t cut = 0; cut <= good.size(); ++cut) check(good.substr(0, cut));
  for (int round = 0; round < 2000; ++round) {
    std::string mutated = good;
    mutated[random() % mutated.size()] = static_cast<char>(random());
    check(mutated);
  }
  check(std::string(100000, '['));
}

}  // namespace
}  // namespace sparrin::client
