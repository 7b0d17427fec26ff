/*
 * Checks media type matching through one table of type, pattern and expected answer, run row by
 * row.
 */
#include <gtest/gtest.h>

#include "effects-framework/fx/services/MediaType.h"

namespace plimo::services {
namespace {

TEST(MediaTypeTest, MatchesByTypeAndSubtype) {
  const struct {
    const char* type;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"image/png", "image/png", true},   {"image/png", "image/*", true},
      {"image/png", "image/jpeg", false}, {"image/png", "video/*", false},
      {"image/png", "*/*", true},         {"image/png", "*/png", false},
      {"video/mp4", "video/*", true},     {"video/mp4", "image/*", false},
      {"png", "image/*", false},          {"png", "*/*", true},
      {"image/svg+xml", "image/*", true}, {"", "video/*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaType(c.type).matches(c.pattern), c.matches) << c.type << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace plimo::services
