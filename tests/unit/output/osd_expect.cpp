#include "osd_expect.h"

#include <cstring>
#include <sstream>
#include <string>

namespace kz::test {

Picture MakePicture(int32_t width, int32_t height, uint8_t y, uint8_t cb, uint8_t cr, bool ramp) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bytes.resize(2 * static_cast<size_t>(width) * height);
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x) {
      p.At(x, r, 0) = ramp ? static_cast<uint8_t>(y + x * 3 + r * 5) : y;
      p.At(x, r, 1) = x % 2 == 0 ? cb : cr;
    }
  return p;
}

std::unique_ptr<OsdItem> MakeItem(uint16_t x, uint16_t y, uint16_t boxWidth, uint16_t boxHeight, uint16_t cellWidth,
                                  uint16_t cellHeight, std::initializer_list<uint16_t> cells) {
  auto item = std::make_unique<OsdItem>();
  std::memset(item.get(), 0, sizeof(OsdItem));
  item->x = x;
  item->y = y;
  item->boxWidth = boxWidth;
  item->boxHeight = boxHeight;
  item->cellWidth = cellWidth;
  item->cellHeight = cellHeight;
  item->textY = 235;
  item->textU = 30;
  item->textV = 200;
  item->background = 5;  // leaves the picture
  size_t i = 0;
  for (uint16_t c : cells) item->cells[i++] = c;
  return item;
}

bool GlyphBit(const fonts::BitmapFont& font, uint32_t glyph, uint32_t col, uint32_t row) {
  const uint8_t* g = font.Glyph(glyph);
  return g[row * font.bytesPerRow + col / 8] & (0x80 >> (col % 8));
}

Picture ExpectBox(const Picture& before, const OsdItem& item, const InkFn& ink) {
  Picture out = before;
  for (int32_t r = item.y; r < item.y + item.boxHeight && r < before.height; ++r) {
    for (int32_t c = item.x; c < item.x + item.boxWidth && c < before.width; c += 2) {
      uint8_t* g = &out.bytes[2 * (static_cast<size_t>(r) * before.width + c)];
      uint8_t bg[4] = {g[0], g[1], g[2], g[3]};
      switch (item.background) {
        case 0: bg[0] = bg[2] = 0x10; bg[1] = bg[3] = 0x80; break;
        case 1: bg[0] /= 4; bg[2] /= 4; break;
        case 2: bg[0] /= 2; bg[2] /= 2; break;
        case 3: bg[0] = bg[0] / 4 + bg[0] / 2; bg[2] = bg[2] / 4 + bg[2] / 2; break;
        default: break;
      }
      uint8_t src[4] = {item.textY, item.textU, item.textY, item.textV};
      if (item.invert != 0)
        for (int i = 0; i < 4; ++i) src[i] = static_cast<uint8_t>(~bg[i]);
      const bool left = ink(c, r), right = ink(c + 1, r);
      g[0] = left ? src[0] : bg[0];
      g[1] = left ? src[1] : bg[1];
      g[3] = left ? src[3] : bg[3];
      g[2] = right ? src[2] : bg[2];
    }
  }
  return out;
}

std::string Diff(const Picture& got, const Picture& want, int maxLines) {
  std::ostringstream s;
  int lines = 0, total = 0;
  for (size_t i = 0; i < got.bytes.size() && i < want.bytes.size(); ++i) {
    if (got.bytes[i] == want.bytes[i]) continue;
    ++total;
    if (lines++ < maxLines) {
      const size_t px = i / 2;
      s << (px % got.width) << "," << (px / got.width) << " byte " << (i % 2) << ": got " << int(got.bytes[i])
        << " want " << int(want.bytes[i]) << "\n";
    }
  }
  if (got.bytes.size() != want.bytes.size()) s << "sizes differ\n";
  if (total > 0) s << total << " bytes differ";
  return s.str();
}

}  // namespace kz::test
