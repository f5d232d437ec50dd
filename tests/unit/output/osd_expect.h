// Oracles of the on-screen-text tests: pictures, items and the expected
// result of a box drawn over a picture, pixel pair by pixel pair.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "formats/frame_header.h"
#include "output/fonts/fonts.h"

namespace kz::test {

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // exactly 2 x width x height
  uint8_t* data() { return bytes.data(); }
  uint8_t& At(int32_t x, int32_t y, int byte) { return bytes[2 * (static_cast<size_t>(y) * width + x) + byte]; }
  uint8_t Luma(int32_t x, int32_t y) const { return bytes[2 * (static_cast<size_t>(y) * width + x)]; }
};

// Every pixel pair Y, cb, Y, cr; with a luma ramp when ramp is set.
Picture MakePicture(int32_t width, int32_t height, uint8_t y, uint8_t cb, uint8_t cr, bool ramp = false);

// A zeroed item with its box, cells and text colour.
std::unique_ptr<OsdItem> MakeItem(uint16_t x, uint16_t y, uint16_t boxWidth, uint16_t boxHeight, uint16_t cellWidth,
                                  uint16_t cellHeight, std::initializer_list<uint16_t> cells);

bool GlyphBit(const fonts::BitmapFont& font, uint32_t glyph, uint32_t col, uint32_t row);

// Ink of the box at picture column x, row y (relative to nothing: absolute).
using InkFn = std::function<bool(int32_t x, int32_t y)>;

// The picture that the box of item over `before` must give, by the merge
// rule: background style over the whole box, text (or the complement of the
// background) where the pixel pair's bits are set.
Picture ExpectBox(const Picture& before, const OsdItem& item, const InkFn& ink);

// Where two pictures differ, as "x,y byte b: got vs want" (first few).
std::string Diff(const Picture& got, const Picture& want, int maxLines = 8);

}  // namespace kz::test
