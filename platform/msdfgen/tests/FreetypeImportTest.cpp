/*
 * Loads glyphs from a DejaVu Sans face and compares the resulting shapes with FreeType's own
 * outline box, then tries an empty glyph and refused ones. The fixture opens a fresh library and
 * face for each test, so no glyph slot carries over between tests.
 */
#include <cfloat>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "msdfgen/FreetypeImport.h"

#include FT_BBOX_H

namespace msdfgen {
namespace {

std::string dejavu(const char* file) {
  const char* dir = std::getenv("DEJAVU_FONT_DIR");
  return std::string(dir ? dir : "/usr/share/fonts/truetype/dejavu") + "/" + file;
}

class FreetypeImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, dejavu("DejaVuSans.ttf").c_str(), 0, &face_), 0);
  }
  void TearDown() override {
    // The face goes first: closing the library also destroys the faces still open in it.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST_F(FreetypeImportTest, OutlineIsInFontUnitsOverSixtyFour) {
  const FT_UInt index = FT_Get_Char_Index(face_, 'o');
  Shape shape;
  ASSERT_TRUE(loadGlyph(shape, face_, index));
  EXPECT_EQ(shape.contours.size(), 2u);
  double l = DBL_MAX, b = DBL_MAX, r = -DBL_MAX, t = -DBL_MAX;
  shape.bounds(l, b, r, t);
  // The loader left the unscaled glyph in the slot: its metrics are in font units.
  ASSERT_EQ(FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE), 0);
  FT_BBox box;
  FT_Outline_Get_BBox(&face_->glyph->outline, &box);
  // A box edge at 1120 font units must come out as 17.5; the tolerance of 0.02 is 1.28 font units.
  EXPECT_NEAR(l, box.xMin / 64.0, 0.02);
  EXPECT_NEAR(r, box.xMax / 64.0, 0.02);
  EXPECT_NEAR(b, box.yMin / 64.0, 0.02);
  EXPECT_NEAR(t, box.yMax / 64.0, 0.02);
}

TEST_F(FreetypeImportTest, SpaceHasNoContoursAndBadIndexFails) {
  Shape shape;
  EXPECT_TRUE(loadGlyph(shape, face_, FT_Get_Char_Index(face_, ' ')));
  EXPECT_TRUE(shape.contours.empty());
  // Glyph indices end at num_glyphs - 1, so this one lies past the last.
  EXPECT_FALSE(loadGlyph(shape, face_, static_cast<uint32_t>(face_->num_glyphs) + 5));
  EXPECT_FALSE(loadGlyph(shape, nullptr, 1));
}

}  // namespace
}  // namespace msdfgen
