// The built-in bitmap fonts of the on-screen text. 1 bit per pixel, rows top
// to bottom, each row's bytes left to right, most significant bit leftmost.
// The data is generated from GNU Unifont (see LICENSE-unifont.txt).
#pragma once
#include <cstdint>

namespace kz::fonts {

// A fixed-cell font: glyphCount glyphs of rows x bytesPerRow bytes.
struct BitmapFont {
  const uint8_t* glyphs;
  uint32_t glyphCount;
  uint32_t width;        // pixels
  uint32_t rows;
  uint32_t bytesPerRow;
  uint32_t BytesPerGlyph() const { return rows * bytesPerRow; }
  // The glyph's bytes, or nullptr for an index outside the font.
  const uint8_t* Glyph(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(glyphCount)) return nullptr;
    return glyphs + static_cast<uint32_t>(index) * BytesPerGlyph();
  }
};

// Glyph g < 96 is ASCII 32 + g; 96 + 2w and 97 + 2w are the left and right
// halves of the weekday character of weekday w (0 = Sunday).
constexpr uint32_t kSmallFontGlyphs = 110;
constexpr uint32_t kWeekdayGlyphBase = 96;
extern const BitmapFont Font8x16;
extern const BitmapFont Font16x16;
extern const BitmapFont Font16x32;

// GB2312 rows 1..87: glyph (lead - 0xA1) * 94 + (trail - 0xA1).
constexpr uint32_t kHanziGlyphs = 8178;
constexpr uint32_t kHanziCellsPerRow = 94;
extern const BitmapFont HanziFont;

// Blank columns of the first 848 Hanzi glyphs (the symbol rows):
// high byte on the left, low byte on the right.
constexpr uint32_t kSymbolSpacingEntries = 848;
extern const uint16_t SymbolSpacing[kSymbolSpacingEntries];

struct Spacing {
  int left;
  int right;
};
// 0 and 0 for glyphs beyond the table.
Spacing SymbolSpacingOf(int64_t glyphIndex);

}  // namespace kz::fonts
