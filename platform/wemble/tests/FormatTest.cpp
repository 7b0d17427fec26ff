/*
 * Pins the text that format and svformat produce: the first fills placeholders by position, the
 * second by looking names up in a map. Both reject malformed templates with BadFormatArg, while a
 * name the map lacks surfaces as std::out_of_range.
 */
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "wemble/Format.h"

namespace wemble {
namespace {

TEST(FormatTest, PositionalPlaceholdersWithFormatOptions) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string name = "PR";
  const float fps = 60.0f / 1.002f;
  const int64_t total = 120240;
  EXPECT_EQ(format("FPS: {:.2f} ", fps), "FPS: 59.88 ");
  EXPECT_EQ(format("{}:{:.0f}% ", name, 12.0f), "PR:12% ");
  // Integer division gives 120240 / 60000 = 2 and 120240 / 1000 = 120.
  EXPECT_EQ(format("{}:{}({}) ", name, total / 60000, total / 1000), "PR:2(120) ");
  EXPECT_EQ(
      format("Wrong number of arguments: expected {}, received {}", std::size_t{2}, std::size_t{3}),
      "Wrong number of arguments: expected 2, received 3");
  EXPECT_EQ(format("{1:02d}-{0}", "a", 7), "07-a");
  // The doubled braces print as literal ones and the pair inside them is the placeholder, so 5
  // becomes {5}.
  EXPECT_EQ(format("{{{}}}", 5), "{5}");
  EXPECT_EQ(format("{}", StringPiece("piece")), "piece");
  EXPECT_EQ(format("{:>6}|{:<3}|", "ab", 1), "    ab|1  |");
  EXPECT_EQ(format("{}", 0.1), "0.1");
  EXPECT_EQ(format("{}", true), "true");
  EXPECT_EQ(format("no placeholders"), "no placeholders");
}

TEST(FormatTest, MalformedTextsThrowBadFormatArg) {
  // Only argument 0 exists here, so a second placeholder or index 1 is refused just like an
  // unclosed brace.
  for (const char* text :
       {"{", "}", "a } b", "{0", "{:.2f", "value {} {", "{1}", "{:d}", "{0}{}"}) {
    EXPECT_THROW(format(text, 1.5), BadFormatArg) << text;
  }
  EXPECT_THROW(format("{:d}", 2.5), std::exception);
}

TEST(FormatTest, NamedPlaceholdersFromAMap) {
  const std::unordered_map<std::string, std::string> names = {
      {"in0", "v_texCoord"}, {"out0", "gl_FragColor"}, {"uv", "{raw}"}};
  EXPECT_EQ(svformat("{out0} = texture2D(s, {in0});", names),
            "gl_FragColor = texture2D(s, v_texCoord);");
  // The value {raw} is inserted as it is; its braces are not scanned again as a placeholder.
  EXPECT_EQ(svformat("void f() {{ {uv}; }}", names), "void f() { {raw}; }");
  EXPECT_EQ(svformat("[{in0:>12}]", names), "[  v_texCoord]");
  EXPECT_EQ(svformat("", names), "");

  try {
    svformat("{missing}", names);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    // This is the wording of libstdc++'s unordered_map::at.
    EXPECT_STREQ(e.what(), "_Map_base::at");
  }
  const std::map<std::string, int> numbers = {{"n", 3}};
  EXPECT_EQ(svformat("{n:03d}", numbers), "003");

  for (const char* text : {"{}", "x}", "{in0", "{in0{out0}}", "end {", "{:x}"}) {
    EXPECT_THROW(svformat(text, names), BadFormatArg) << text;
  }
}

}  // namespace
}  // namespace wemble
