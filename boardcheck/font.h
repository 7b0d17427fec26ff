/* The built-in font, generated at build time: 95 ASCII glyphs of 18 x 35 and 7445 CJK glyphs of
 * 29 x 35 (the GB2312 set in code order), as one run-length stream over all cells. */
#pragma once

#define FONT_GLYPHS 7540
#define FONT_ASCII_GLYPHS 95
#define FONT_ASCII_WIDTH 18
#define FONT_CJK_WIDTH 29
#define FONT_HEIGHT 35

/* One code point per glyph, in glyph order. */
extern const unsigned int font_code_points[FONT_GLYPHS];
/* Each byte a run of (byte & 0x7F) pixels, set when bit 7 is 1; a zero byte ends the stream. */
extern const unsigned char font_runs[];
