// The box renderer: each item is a box with a background style and a row of
// character cells, laid out into a 1-bit scratch bitmap and then merged into
// the picture pixel pair by pixel pair.
#include <algorithm>
#include <cstring>
#include <new>

#include "output/fonts/fonts.h"
#include "output/osd.h"

namespace kz {
namespace {

const fonts::BitmapFont* FontFor(uint32_t cellWidth, uint32_t cellHeight) {
  if (cellHeight == 16) return cellWidth == 16 ? &fonts::Font16x16 : &fonts::Font8x16;
  if (cellHeight == 32) return &fonts::Font16x32;
  return nullptr;
}

// Copies rows x length bytes (src rows srcStride apart) to byte column col
// of the bitmap; whatever falls outside the bitmap is dropped.
void CopyRows(uint8_t* bitmap, uint32_t rowBytes, uint32_t bitmapRows, uint32_t col, const uint8_t* src,
              uint32_t length, uint32_t srcStride, uint32_t rows) {
  if (col >= rowBytes) return;
  const uint32_t n = std::min(length, rowBytes - col);
  rows = std::min(rows, bitmapRows);
  for (uint32_t r = 0; r < rows; ++r) std::memcpy(bitmap + r * rowBytes + col, src + r * srcStride, n);
}

// Text mask per pixel pair bits p as a little-endian group: p = 1 the right
// pixel's luma (byte 2), p = 2 the left luma and both chroma bytes.
const uint32_t kTextMask[4] = {0x00000000u, 0x00FF0000u, 0xFF00FFFFu, 0xFFFFFFFFu};

inline uint32_t LoadGroup(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreGroup(uint8_t* p, uint32_t g) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(g >> (8 * i));
}

uint32_t Background(uint32_t g, uint32_t style) {
  uint32_t y0 = g & 0xFF, y1 = (g >> 16) & 0xFF;
  switch (style) {
    case 0: return 0x80108010u;  // black: 0x10 0x80 0x10 0x80
    case 1: y0 = y0 / 4; y1 = y1 / 4; break;
    case 2: y0 = y0 / 2; y1 = y1 / 2; break;
    case 3: y0 = y0 / 4 + y0 / 2; y1 = y1 / 4 + y1 / 2; break;
    default: return g;
  }
  return (g & 0xFF00FF00u) | y0 | (y1 << 16);
}

void DrawItem(const OsdItem& item, const uint8_t* bitmap, uint8_t* picture, int32_t width, int32_t height) {
  const uint32_t rowBytes = item.boxWidth / 8u;
  const uint32_t text = static_cast<uint32_t>(item.textY) | static_cast<uint32_t>(item.textU) << 8 |
                        static_cast<uint32_t>(item.textY) << 16 | static_cast<uint32_t>(item.textV) << 24;
  const int64_t boxEnd = static_cast<int64_t>(item.x) + item.boxWidth;
  const int64_t rowEnd = std::min<int64_t>(boxEnd, width);
  uint32_t firstRow, lastRow;
  OsdItemRows(item, height, &firstRow, &lastRow);
  for (int64_t r = firstRow; r < lastRow; ++r) {
    const uint8_t* bits = bitmap + static_cast<size_t>(r - item.y) * rowBytes;
    uint8_t* row = picture + static_cast<size_t>(r) * 2 * static_cast<size_t>(width);
    int64_t c = item.x;
    for (uint32_t b = 0; b < rowBytes && c < rowEnd; ++b) {
      for (int pair = 3; pair >= 0 && c < rowEnd; --pair, c += 2) {
        // An odd column draws into the group that holds it (one pixel left).
        const int64_t offset = (2 * c / 4) * 4;
        if (offset + 4 > 2 * static_cast<int64_t>(width)) break;  // odd width: no whole group left
        uint8_t* group = row + offset;
        const uint32_t p = (bits[b] >> (2 * pair)) & 3u;
        const uint32_t bg = Background(LoadGroup(group), item.background);
        const uint32_t src = item.invert != 0 ? ~bg : text;
        StoreGroup(group, (src & kTextMask[p]) | (bg & ~kTextMask[p]));
      }
    }
  }
}

}  // namespace

void OsdItemRows(const OsdItem& item, int32_t height, uint32_t* first, uint32_t* end) {
  *first = item.y;
  *end = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(item.y) + item.boxHeight, height));
}

int32_t LayoutCells(const OsdItem& item, uint8_t* bitmap, uint32_t bitmapBytes, const uint8_t date[kOsdDateBytes]) {
  if (item.cellWidth == 0) return 0;
  const uint32_t cellWidth = item.cellWidth, cellHeight = item.cellHeight;
  const uint32_t rowBytes = item.boxWidth / 8u;
  const uint32_t bitmapRows = rowBytes == 0 ? 0 : bitmapBytes / rowBytes;
  const uint32_t maxCells = item.boxWidth / cellWidth;
  const fonts::BitmapFont* font = FontFor(cellWidth, cellHeight);
  const uint32_t glyphBytes = std::min<uint32_t>(item.glyphByteCount, kOsdMaxGlyphBytes);
  uint32_t readPos = 0;  // runs on across all bitmap cells of the item
  uint64_t pen = 0;
  uint32_t n = 0;
  for (uint32_t slot = 0; slot < kOsdMaxCells; ++slot) {
    const uint32_t code = item.cells[slot];
    if (code == 0 || code >= 150 || n >= maxCells) break;
    if (code <= 127) {
      const uint32_t ch = code <= 31 ? date[code - 1] : code;
      const uint8_t* glyph = (font != nullptr && ch >= 32) ? font->Glyph(ch - 32) : nullptr;
      if (glyph != nullptr && pen / 8 < rowBytes) {
        CopyRows(bitmap, rowBytes, bitmapRows, static_cast<uint32_t>(pen / 8), glyph, font->bytesPerRow,
                 font->bytesPerRow, std::min(cellHeight, font->rows));
      }
      pen += cellWidth;
      n += 1;
    } else if (code >= 129) {
      const uint32_t k = code - 128;
      const uint32_t length = ((k / 2) * cellWidth * 2) / 8;
      // The item's own bitmap rows; bytes beyond those stored count as blank.
      for (uint32_t r = 0; r < cellHeight && length > 0; ++r) {
        const uint32_t start = readPos;
        readPos += length;
        if (r >= bitmapRows || start >= glyphBytes || pen / 8 >= rowBytes) continue;
        const uint32_t available = std::min(length, glyphBytes - start);
        CopyRows(bitmap + r * rowBytes, rowBytes, 1, static_cast<uint32_t>(pen / 8), item.glyphBytes + start,
                 available, 0, 1);
      }
      pen += 8u * length;
      n += k;
    }
    // code 128: nothing
  }
  return 1;
}

int32_t DrawOsdItems(const OsdItem* items, uint8_t* picture, int32_t width, int32_t height, int32_t count,
                     const FrameDateTime& date) {
  if (items == nullptr || picture == nullptr || width < 2 || height < 1 || count < 1) return 1;
  uint8_t* scratch = new (std::nothrow) uint8_t[kOsdScratchBytes];
  if (scratch == nullptr) return 1;
  uint8_t dateString[kOsdDateBytes];
  FormatOsdDate(date, dateString);
  count = std::min<int32_t>(count, static_cast<int32_t>(kOsdMaxItems));
  for (int32_t i = 0; i < count; ++i) {
    const OsdItem& item = items[i];
    const uint32_t rowBytes = item.boxWidth / 8u;
    const uint32_t needed = rowBytes * std::max<uint32_t>(item.boxHeight, item.cellHeight);
    if (needed > kOsdScratchBytes) continue;
    std::memset(scratch, 0, needed);
    LayoutCells(item, scratch, needed, dateString);
    DrawItem(item, scratch, picture, width, height);
  }
  delete[] scratch;
  return 1;
}

}  // namespace kz
