// Draws every on-screen-text feature over a test picture and writes it as a
// 24-bit BMP: date and time cells in the three fonts, the weekday halves,
// wide-character cells from the item's own bitmap, background styles 0 to 4,
// inverted text, and a GB2312 caption mixing Hanzi and ASCII.
//
//   osdlook [out.bmp] [width height]     (default osd.bmp 704 576)
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "formats/frame_header.h"
#include "output/bmp.h"
#include "output/fonts/fonts.h"
#include "output/osd.h"

namespace {

using kz::OsdItem;

// Colour bars with a luma ramp, so that the darkening styles and the
// inversion are visible against several colours.
std::vector<uint8_t> TestPicture(int w, int h) {
  static const uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                      {84, 184, 198}, {65, 100, 212}, {35, 212, 114}, {120, 128, 128}};
  std::vector<uint8_t> p(2u * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      const uint8_t* c = kBars[(x * 8) / w];
      const int ramp = (y * 60) / h - 30;
      uint8_t* o = &p[2 * (static_cast<size_t>(y) * w + x)];
      const uint8_t luma = static_cast<uint8_t>(std::min(235, std::max(16, c[0] + ramp)));
      o[0] = luma;
      o[1] = c[1];
      o[2] = luma;
      o[3] = c[2];
    }
  return p;
}

OsdItem Item(uint16_t x, uint16_t y, uint16_t cellWidth, uint16_t cellHeight, uint8_t background,
             std::initializer_list<uint16_t> cells) {
  OsdItem it;
  std::memset(&it, 0, sizeof it);
  it.x = x;
  it.y = y;
  it.cellWidth = cellWidth;
  it.cellHeight = cellHeight;
  it.boxHeight = cellHeight;
  it.textY = 235;
  it.textU = 128;
  it.textV = 128;
  it.background = background;
  size_t n = 0, width = 0;
  for (uint16_t c : cells) {
    it.cells[n++] = c;
    width += c >= 129 && c <= 149 ? ((c - 128) / 2) * cellWidth * 2 : cellWidth;
  }
  it.boxWidth = static_cast<uint16_t>((width + 7) / 8 * 8);
  return it;
}

void AddText(std::vector<uint16_t>& cells, const char* text) {
  for (const char* p = text; *p; ++p) cells.push_back(static_cast<uint8_t>(*p));
}

OsdItem TextItem(uint16_t x, uint16_t y, uint16_t cw, uint16_t ch, uint8_t background, const char* text) {
  OsdItem it = Item(x, y, cw, ch, background, {});
  std::vector<uint16_t> cells;
  AddText(cells, text);
  for (size_t i = 0; i < cells.size() && i < kz::kOsdMaxCells; ++i) it.cells[i] = cells[i];
  it.boxWidth = static_cast<uint16_t>((cells.size() * cw + 7) / 8 * 8);
  return it;
}

// Appends the 16 x 16 HanziFont glyph of a GB2312 code as the item's own
// bitmap rows for one code 130 (two 8-pixel cells, 2 bytes a row).
void AddWideGlyph(OsdItem& it, uint16_t gb) {
  const kz::fonts::BitmapFont& f = kz::fonts::HanziFont;
  const uint8_t* g = f.Glyph(((gb >> 8) - 0xA1) * 94 + ((gb & 0xFF) - 0xA1));
  if (g == nullptr || it.glyphByteCount + 32u > kz::kOsdMaxGlyphBytes) return;
  std::memcpy(it.glyphBytes + it.glyphByteCount, g, 32);
  it.glyphByteCount = static_cast<uint16_t>(it.glyphByteCount + 32);
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "osd.bmp";
  const int w = argc > 3 ? std::atoi(argv[2]) : 704;
  const int h = argc > 3 ? std::atoi(argv[3]) : 576;
  if (w < 352 || h < 288 || w > 720 || h > 576) {
    std::fprintf(stderr, "picture size %dx%d outside 352x288..720x576\n", w, h);
    return 2;
  }
  std::vector<uint8_t> picture = TestPicture(w, h);

  kz::FrameDateTime date{};
  date.year = 2007;
  date.month = 5;
  date.day = 16;
  date.hour = 10;
  date.minute = 23;
  date.second = 45;
  date.weekday = 3;  // Wednesday: weekday character 三

  // Date cells: 2007-05-16 10:23:45, then the weekday halves (24, 25).
  const std::initializer_list<uint16_t> dateCells = {1, 2, 3, 4, 45, 5, 6, 45, 7, 8, 32, 9, 10, 58, 11, 12, 58, 13, 14,
                                                     32, 24, 25};
  auto items = std::make_unique<OsdItem[]>(kz::kOsdMaxItems);
  items[0] = Item(16, 16, 8, 16, 0, dateCells);    // 8 x 16 cells, black box
  items[1] = Item(16, 48, 16, 16, 1, dateCells);   // 16 x 16 cells, quarter darkened
  items[2] = Item(16, 88, 16, 32, 2, {9, 10, 58, 11, 12, 58, 13, 14, 32, 24, 25, 32, 16, 17, 18});  // 16 x 32, half
  items[3] = TextItem(16, 140, 8, 16, 3, "BG3 BLEND: CAM 01 ENTRANCE");
  items[4] = TextItem(16, 168, 16, 16, 5, "INVERT 0123456789");
  items[4].invert = 1;
  items[5] = TextItem(16, 196, 8, 16, 4, "BG4 NONE: ~!@#$%^&*()_+{}|<>?");
  // Wide characters from the item's own bitmap: "CH2 " then 通道 and 大门 as
  // two-cell bitmaps (code 130), then ASCII again.
  items[6] = Item(16, 224, 8, 16, 0, {'C', 'H', '2', ' ', 130, 130, ' ', 130, 130, ' ', 'O', 'K'});
  AddWideGlyph(items[6], 0xCDA8);  // 通
  AddWideGlyph(items[6], 0xB5C0);  // 道
  AddWideGlyph(items[6], 0xB4F3);  // 大
  AddWideGlyph(items[6], 0xC3C5);  // 门
  items[7] = TextItem(static_cast<uint16_t>(w - 8 * 12 - 16), 16, 8, 16, 2, "BG2 HALF 704");
  kz::DrawOsdItems(items.get(), picture.data(), w, h, kz::kOsdMaxItems, date);

  // Every weekday's halves: "Sun 日", "Mon 一", ... one box per weekday.
  for (uint16_t day = 0; day < 7; ++day) {
    kz::FrameDateTime d = date;
    d.weekday = day;
    OsdItem it = Item(static_cast<uint16_t>(16 + day * 64), 256, 8, 16, 0, {16, 17, 18, 32, 24, 25});
    kz::DrawOsdItems(&it, picture.data(), w, h, 1, d);
  }

  // A GB2312 caption: "测试字幕 Camera 1 大门口（东）" and one at the edge,
  // moved inside and cut before the first glyph that does not fit.
  const char caption[] = "\xB2\xE2\xCA\xD4\xD7\xD6\xC4\xBB Camera 1 \xB4\xF3\xC3\xC5\xBF\xDA\xA3\xA8\xB6\xAB\xA3\xA9";
  kz::DrawCaption(picture.data(), caption, 16, h - 80, 0, w, h, w);
  const char edge[] = "\xD3\xD2\xB1\xDF\xD4\xB5 Right edge";  // 右边缘
  kz::DrawCaption(picture.data(), edge, w - 160, h - 40, 0, w, h, w);
  kz::DrawCaption(picture.data(), "\xCE\xBB\xD6\xC3 x=9999", 9999, 9999, 0, w, h, w);  // 位置

  std::vector<uint8_t> bgr(3u * w * h);
  kz::PackedToBgr24(picture.data(), w, h, bgr.data(), true);
  if (!kz::WriteBmp24(out, bgr.data(), 24, w, h)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %dx%d\n", out, w, h);
  return 0;
}
