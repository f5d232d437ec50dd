// The generated font tables, each checked against the size its layout needs.
#include "output/fonts/fonts.h"

namespace kz::fonts {
namespace {

const uint8_t kFont8x16[] = {
#include "output/fonts/font8x16.inc"
};
const uint8_t kFont16x16[] = {
#include "output/fonts/font16x16.inc"
};
const uint8_t kFont16x32[] = {
#include "output/fonts/font16x32.inc"
};
const uint8_t kHanzi[] = {
#include "output/fonts/hanzi_font.inc"
};

static_assert(sizeof(kFont8x16) == kSmallFontGlyphs * 16, "Font8x16 size");
static_assert(sizeof(kFont16x16) == kSmallFontGlyphs * 32, "Font16x16 size");
static_assert(sizeof(kFont16x32) == kSmallFontGlyphs * 64, "Font16x32 size");
static_assert(sizeof(kHanzi) == kHanziGlyphs * 32, "HanziFont size");

}  // namespace

const BitmapFont Font8x16 = {kFont8x16, kSmallFontGlyphs, 8, 16, 1};
const BitmapFont Font16x16 = {kFont16x16, kSmallFontGlyphs, 16, 16, 2};
const BitmapFont Font16x32 = {kFont16x32, kSmallFontGlyphs, 16, 32, 2};
const BitmapFont HanziFont = {kHanzi, kHanziGlyphs, 16, 16, 2};

// Unsized, so that a table of the wrong length conflicts with the declaration.
const uint16_t SymbolSpacing[] = {
#include "output/fonts/symbol_spacing.inc"
};

Spacing SymbolSpacingOf(int64_t glyphIndex) {
  if (glyphIndex < 0 || glyphIndex >= static_cast<int64_t>(kSymbolSpacingEntries)) return {0, 0};
  uint16_t v = SymbolSpacing[glyphIndex];
  return {v >> 8, v & 0xFF};
}

}  // namespace kz::fonts
