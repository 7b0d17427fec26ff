// Drawing into an off-screen surface: text with the built-in font, clipping at the edges,
// UTF-8 decoding and rectangle bounds.
#include <string.h>
#include <vector>

#include <gtest/gtest.h>

#include "boardcheck/font.h"
#include "boardcheck/graphics.h"

namespace {

// A surface with guard bytes on both sides, to catch writes outside the pixel memory.
class SurfaceTest : public ::testing::Test {
 protected:
  static constexpr int kGuard = 4096;
  static constexpr unsigned char kGuardByte = 0xA5;

  void SetUp() override { gr_font_init(); }
  void TearDown() override { gr_use_surface(nullptr); }

  void make(int width, int height) {
    memory_.assign(static_cast<size_t>(width) * height * 4 + 2 * kGuard, kGuardByte);
    surface_ = {width, height, width * 4, 4, memory_.data() + kGuard};
    memset(surface_.data, 0, static_cast<size_t>(width) * height * 4);
    gr_use_surface(&surface_);
  }
  bool guardsIntact() const {
    for (int i = 0; i < kGuard; i++) {
      if (memory_[i] != kGuardByte || memory_[memory_.size() - 1 - i] != kGuardByte) return false;
    }
    return true;
  }
  bool set(int x, int y) const { return surface_.data[(y * surface_.width + x) * 4] != 0; }
  // Columns in [x1, x2) with at least one set pixel.
  int inkColumns(int x1, int x2) const {
    int columns = 0;
    for (int x = x1; x < x2; x++) {
      for (int y = 0; y < surface_.height; y++) {
        if (set(x, y)) {
          columns++;
          break;
        }
      }
    }
    return columns;
  }

  std::vector<unsigned char> memory_;
  GRSurface surface_;
};

TEST_F(SurfaceTest, FontCoversAsciiAndGb2312InCodeOrder) {
  EXPECT_EQ(font_code_points[0], 0x20u);
  EXPECT_EQ(font_code_points[94], 0x7Eu);
  EXPECT_EQ(font_code_points[95], 0x3000u);
  EXPECT_EQ(font_code_points[FONT_GLYPHS - 1], 0x9F44u);
}

TEST_F(SurfaceTest, AsciiThenCjkAdvancesByTheirCells) {
  make(200, 40);
  gr_set_color(255, 255, 255, 255);
  gr_draw_text(0, 35, "A\xE4\xB8\xAD");  // "A" then U+4E2D
  EXPECT_GT(inkColumns(0, 18), 0);
  EXPECT_GT(inkColumns(18, 47), 0);
  EXPECT_EQ(inkColumns(47, 200), 0);
  // A third glyph lands at 47: the pen advanced 18 + 29.
  make(200, 40);
  gr_set_color(255, 255, 255, 255);
  gr_draw_text(0, 35, "A\xE4\xB8\xAD|");
  EXPECT_GT(inkColumns(47, 47 + 18), 0);
}

TEST_F(SurfaceTest, MissingCodePointDrawsAnAsciiSpace) {
  make(100, 40);
  gr_set_color(255, 255, 255, 255);
  gr_draw_text(0, 35, "\xF0\x9F\x98\x80|");  // U+1F600 is not in the font
  EXPECT_EQ(inkColumns(0, 18), 0);
  EXPECT_GT(inkColumns(18, 36), 0);
}

TEST_F(SurfaceTest, OverlongSequenceEndsTheText) {
  make(100, 40);
  gr_set_color(255, 255, 255, 255);
  gr_draw_text(0, 35, "\xC0\x80|");
  EXPECT_EQ(inkColumns(0, 100), 0);
}

TEST_F(SurfaceTest, TextWiderThanTheSurfaceIsClipped) {
  // A long line at the bottom right of the screen, partly above the top, and far past the edge.
  make(64, 40);
  gr_set_color(255, 255, 255, 255);
  const std::string wide(200, 'W');
  gr_draw_text(30, 40, wide.c_str());
  gr_draw_text(-20, 10, wide.c_str());
  gr_draw_text(50, 70, "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD");
  EXPECT_TRUE(guardsIntact());
  EXPECT_GT(inkColumns(30, 64), 0);
}

TEST_F(SurfaceTest, RectanglesMustLieInsideTheSurface) {
  make(10, 10);
  gr_set_color(255, 0, 0, 255);
  gr_fill_rect(0, 0, 11, 5);  // one pixel beyond the right edge
  EXPECT_EQ(inkColumns(0, 10), 0);
  gr_fill_rect(0, 0, 10, 5);
  EXPECT_EQ(inkColumns(0, 10), 10);
  EXPECT_FALSE(set(0, 5));
  gr_draw_point(10, 0);
  gr_draw_point(-1, 0);
  EXPECT_TRUE(guardsIntact());
}

TEST(Utf8Test, DecodesAndRejects) {
  const struct {
    const char* text;
    int length;
    unsigned code_point;
  } cases[] = {
      {"A", 1, 'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE4\xB8\xAD", 3, 0x4E2D},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF8\x88\x80\x80\x80", 5, 0x200000},
      {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
      {"\xC0\x80", 0, 0},      // overlong
      {"\xE0\x80\x80", 0, 0},  // overlong
      {"\xE4\xB8", 0, 0},      // ends inside the sequence
      {"\x80", 0, 0},          // continuation byte first
      {"\xC3\x41", 0, 0},      // not a continuation byte
  };
  for (const auto& c : cases) {
    unsigned code_point = 0;
    EXPECT_EQ(utf8_decode(c.text, &code_point), c.length) << c.text;
    if (c.length > 0) {
      EXPECT_EQ(code_point, c.code_point);
    }
  }
}

}  // namespace
