/*
 * Drives UriTemplate::Expand with a provider that records the config of each call, then checks the
 * expanded text, the returned status and the set of used names. Fixed templates cover acceptance,
 * rejection, a missing brace and each operator. A last test feeds random templates and accepts
 * only OK or INVALID_ARGUMENT.
 */
#include "sparrin/clients/cpp/util/uri_template.h"

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

// Knows fileId; rejects every other name. Records what each call was handed.
struct RecordingProvider {
  Status operator()(const std::string& name, const UriTemplateConfig& config, std::string* target) {
    // Recorded before the name is checked, so rejected variables leave a config too; the operator
    // test depends on this.
    configs.push_back(config);
    if (name != "fileId") return Status(NOT_FOUND, "unknown " + name);
    // The value holds a reserved character and a space, so the output shows which escaping the
    // config chose.
    UriTemplate::AppendValue("a/b c", config, target);
    return Status();
  }
  std::vector<UriTemplateConfig> configs;
};

TEST(UriTemplateTest, KnownVariablesExpandEscaped) {
  RecordingProvider provider;
  std::string url = "https://h/";
  std::set<std::string> used;
  // The lambda refers to the local provider. Passing the provider itself would copy it into the
  // std::function, and the configs would be recorded in the copy.
  Status status = UriTemplate::Expand(
      "files/{fileId}/copy", [&](auto&&... a) { return provider(a...); }, &url, &used);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(url, "https://h/files/a%2Fb%20c/copy");
  EXPECT_EQ(used, std::set<std::string>{"fileId"});
}

TEST(UriTemplateTest, ARejectedVariableStaysAndItsStatusIsTheResult) {
  RecordingProvider provider;
  std::string url;
  std::set<std::string> used;
  // Two of the three variables are rejected, one on each side of the good one, so the expansion
  // must carry on after a failure.
  Status status = UriTemplate::Expand(
      "{other}/files/{fileId}/{+more*}", [&](auto&&... a) { return provider(a...); }, &url, &used);
  EXPECT_EQ(status.error_code(), NOT_FOUND);
  EXPECT_EQ(status.error_message(), "unknown more");  // the last failure
  // A rejected expression returns exactly as written, with its braces, operator and "*".
  EXPECT_EQ(url, "{other}/files/a%2Fb%20c/{+more*}");
  EXPECT_EQ(used, std::set<std::string>{"fileId"});
}

TEST(UriTemplateTest, AMissingBraceStopsTheExpansion) {
  RecordingProvider provider;
  std::string url;
  Status status = UriTemplate::Expand(
      "files/{fileId", [&](auto&&... a) { return provider(a...); }, &url, nullptr);
  EXPECT_EQ(status.error_code(), INVALID_ARGUMENT);
  // 6 is the offset of the "{" in the template, right after "files/".
  EXPECT_EQ(status.error_message(), "Malformed variable near 6 files/{fileId");
  // The literal text before the open brace has already been appended and stays in the target.
  EXPECT_EQ(url, "files/");
  EXPECT_TRUE(provider.configs.empty());
}

TEST(UriTemplateTest, OperatorsSetTheConfigHandedToTheProvider) {
  struct Row {
    const char* expression;
    const char* name;
    const char* prefix;
    const char* separator;
    bool named;
    bool reserved;
    bool explode;
  };
  // "-" is not an operator, so it stays part of the name "-v"; "{}" still reaches the provider,
  // with an empty name.
  const Row rows[] = {
      {"{+v}", "v", "", ",", false, true, false},   {"{#v}", "v", "#", ",", false, true, false},
      {"{.v}", "v", ".", ".", false, false, false}, {"{/v*}", "v", "/", "/", false, false, true},
      {"{;v}", "v", ";", ";", true, false, false},  {"{?v}", "v", "?", "&", true, false, false},
      {"{&v}", "v", "&", "&", true, false, false},  {"{v*}", "v", "", ",", false, false, true},
      {"{-v}", "-v", "", ",", false, false, false}, {"{}", "", "", ",", false, false, false},
  };
  for (const Row& row : rows) {
    RecordingProvider provider;
    std::string url;
    // The status is ignored because this provider rejects all names but fileId; only the recorded
    // config matters here.
    UriTemplate::Expand(
        row.expression, [&](auto&&... a) { return provider(a...); }, &url, nullptr);
    // ASSERT rather than EXPECT, since the next line indexes the first config and must not run on
    // an empty vector.
    ASSERT_EQ(provider.configs.size(), 1u) << row.expression;
    const UriTemplateConfig& config = provider.configs[0];
    EXPECT_EQ(config.name, row.name) << row.expression;
    EXPECT_EQ(config.prefix, row.prefix) << row.expression;
    EXPECT_EQ(config.separator, row.separator) << row.expression;
    EXPECT_EQ(config.named, row.named) << row.expression;
    EXPECT_EQ(config.reserved, row.reserved) << row.expression;
    EXPECT_EQ(config.explode, row.explode) << row.expression;
  }
}

TEST(UriTemplateTest, AppendValueKeepsReservedCharactersOnlyWhenAsked) {
  UriTemplateConfig config;
  std::string target = "x=";
  UriTemplate::AppendValue("a/b?c d", config, &target);
  // A default config has reserved off, so "/" and "?" are escaped.
  EXPECT_EQ(target, "x=a%2Fb%3Fc%20d");
  config.reserved = true;
  UriTemplate::AppendValue("/e?f g", config, &target);
  // With reserved on, "/" and "?" stay and only the space is escaped. The earlier text is
  // untouched because AppendValue appends.
  EXPECT_EQ(target, "x=a%2Fb%3Fc%20d/e?f%20g");
}

}  // namespace
}  // namespace sparrin::client

namespace sparrin::client {
namespace {

// Random templates of braces, operators and text expand or fail with a status, never crash or
// read past the template (the sanitized run checks that).
TEST(UriTemplateTest, HostileTemplatesEndInAStatus) {
  std::mt19937 random(5);
  // The NUL and the 0xff byte are part of the alphabet; the "- 1" below leaves out only the
  // literal's own terminator.
  const char alphabet[] = "{}+#./;?&=,*:ab%\x00\xff";
  for (int round = 0; round < 5000; ++round) {
    // A vector of exactly the template's size has no terminator after it, so a read past the end
    // can be detected. Lengths run from 0 to 23.
    std::vector<char> bytes(random() % 24);
    for (char& c : bytes) c = alphabet[random() % (sizeof(alphabet) - 1)];
    std::string expanded;
    Status status = UriTemplate::Expand(
        std::string_view(bytes.data(), bytes.size()),
        [](const std::string& name, const UriTemplateConfig& config, std::string* target) {
          // Expressions such as "{}" and "{+}" have an empty name. Rejecting them with the code
          // Expand uses for a missing brace leaves a single failure code to check.
          if (name.empty()) return Status(INVALID_ARGUMENT, "empty");
          UriTemplate::AppendValue("v a/l", config, target);
          return Status();
        },
        &expanded, nullptr);
    EXPECT_TRUE(status.ok() || status.error_code() == INVALID_ARGUMENT) << status.error_message();
  }
}

}  // namespace
}  // namespace sparrin::client
