// The caption renderer: a GB2312 text drawn with the 16 x 16 HanziFont, the
// symbol rows closed up by their blank columns.
#include <algorithm>

#include "output/fonts/fonts.h"
#include "output/osd.h"

namespace kz {
namespace {

constexpr int kHanziFirstRow = 10;  // rows 0..9 (from 0) are symbols
constexpr int kGlyphSize = 16;
constexpr uint8_t kCaptionLuma = 128;
constexpr uint8_t kCaptionChroma = 192;

void DrawGlyph(uint8_t* picture, const uint8_t* glyph, int64_t left, int64_t top, int32_t width, int32_t height,
               int32_t pitch) {
  const int64_t columns = std::min(width, pitch);
  for (int row = 0; row < kGlyphSize; ++row) {
    const int64_t py = top + row;
    if (py < 0 || py >= height) continue;
    const unsigned bits = static_cast<unsigned>(glyph[2 * row]) << 8 | glyph[2 * row + 1];
    for (int col = 0; col < kGlyphSize; ++col) {
      if (!(bits & (0x8000u >> col))) continue;
      const int64_t px = left + col;
      if (px < 0 || px >= columns) continue;
      uint8_t* p = picture + 2 * (py * pitch + px);
      p[0] = kCaptionLuma;
      p[1] = kCaptionChroma;  // Cb at even px, Cr at odd px
    }
  }
}

}  // namespace

int32_t DrawCaption(uint8_t* picture, const char* text, int32_t x, int32_t y, int32_t spacing, int32_t width,
                    int32_t height, int32_t pitch) {
  if (picture == nullptr || text == nullptr || width < 1 || height < 1 || pitch < 1) return 0;
  // Moved inside first, so that a caption placed at the edge still shows.
  const int64_t x0 = std::min<int64_t>(x, static_cast<int64_t>(width) - 48);
  const int64_t y0 = std::min<int64_t>(y, static_cast<int64_t>(height) - 24);
  int64_t pen = 0;
  int32_t drawn = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    int row, cell;
    if (*s & 0x80) {
      row = static_cast<int8_t>(static_cast<uint8_t>(*s - 0xA1));
      if (s[1] == 0) break;  // a lead byte without its trail ends the text
      cell = (s[1] & 0x7F) - 0x21;
      s += 2;
    } else {
      row = 2;  // the full-width ASCII row
      cell = *s - 0x21;
      s += 1;
    }
    const int64_t index = static_cast<int64_t>(row) * fonts::kHanziCellsPerRow + cell;
    const uint8_t* glyph = fonts::HanziFont.Glyph(index);
    if (glyph == nullptr) continue;
    int64_t left = 0, advance = kGlyphSize + spacing;
    if (row < kHanziFirstRow) {
      const fonts::Spacing sp = fonts::SymbolSpacingOf(index);
      left = sp.left;
      advance -= sp.left + sp.right;
    }
    if (x0 + pen + advance > width) break;
    DrawGlyph(picture, glyph, x0 + pen - left, y0, width, height, pitch);
    pen += advance;
    drawn += 1;
  }
  return drawn;
}

}  // namespace kz
