#include "platform/posix/yuy2_stretch.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kz::platform {
namespace {

struct Channel {
  int shift = 0;
  int bits = 0;
};

Channel ChannelOf(uint32_t mask) {
  Channel c;
  if (!mask) return c;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1u) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}

inline uint32_t Place(uint8_t value, const Channel& c) {
  if (!c.bits) return 0;
  uint32_t v = c.bits >= 8 ? static_cast<uint32_t>(value) << (c.bits - 8) : value >> (8 - c.bits);
  return v << c.shift;
}

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The two source samples either side of each destination pixel's centre
// and the weight of the second (0..256): bilinear filtering, so that small
// text and edges stay smooth when a picture is enlarged or shrunk. Samples
// outside the source rectangle repeat its edge.
struct Tap {
  int32_t first = 0, second = 0, weight = 0;
};

void MapAxis(int32_t sourceStart, int32_t sourceLength, int32_t destStart, int32_t destLength, int32_t from,
             int32_t to, std::vector<Tap>* map) {
  map->resize(static_cast<size_t>(to - from));
  const int64_t last = sourceLength - 1;
  for (int32_t d = from; d < to; ++d) {
    // Centre of destination pixel d in source samples, in 1/256ths:
    // (d + 0.5) * sourceLength / destLength - 0.5.
    const int64_t offset = static_cast<int64_t>(d - destStart);
    int64_t at = ((2 * offset + 1) * sourceLength * 256) / (2 * static_cast<int64_t>(destLength)) - 128;
    at = std::clamp<int64_t>(at, 0, last * 256);
    Tap& t = (*map)[static_cast<size_t>(d - from)];
    const int64_t whole = at >> 8;
    t.first = sourceStart + static_cast<int32_t>(whole);
    t.second = sourceStart + static_cast<int32_t>(std::min(whole + 1, last));
    t.weight = static_cast<int32_t>(at & 255);
  }
}

// Luma and chroma of sample x of a YUY2 row: chroma is shared by each pair.
struct Sample {
  int y, cb, cr;
};
inline Sample At(const uint8_t* row, int32_t x) {
  const uint8_t* pair = row + static_cast<std::ptrdiff_t>(x & ~1) * 2;
  return {pair[(x & 1) * 2], pair[1], pair[3]};
}
inline int Mix(int a, int b, int weight) { return a * (256 - weight) + b * weight; }

}  // namespace

void Yuy2ToRgb(int y, int cb, int cr, uint8_t* r, uint8_t* g, uint8_t* b) {
  // BT.601 studio range, 16-bit fixed point.
  int luma = 76309 * (y - 16) + 32768;
  int u = cb - 128, v = cr - 128;
  *r = Clamp((luma + 104597 * v) >> 16);
  *g = Clamp((luma - 25675 * u - 53279 * v) >> 16);
  *b = Clamp((luma + 132201 * u) >> 16);
}

void StretchYuy2(const uint8_t* picture, int32_t sourcePitch, const Rect& sourceRect, const Rect& destRect,
                 const Rect& visible, const PixelLayout& layout, uint8_t* out, int32_t outPitch) {
  int32_t x0 = std::max(visible.left, destRect.left), x1 = std::min(visible.right, destRect.right);
  int32_t y0 = std::max(visible.top, destRect.top), y1 = std::min(visible.bottom, destRect.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<Tap> columns, rows;
  MapAxis(sourceRect.left, sourceRect.right - sourceRect.left, destRect.left, destRect.right - destRect.left, x0, x1,
          &columns);
  MapAxis(sourceRect.top, sourceRect.bottom - sourceRect.top, destRect.top, destRect.bottom - destRect.top, y0, y1,
          &rows);
  Channel red = ChannelOf(layout.redMask), green = ChannelOf(layout.greenMask), blue = ChannelOf(layout.blueMask);
  const int bpp = layout.bytesPerPixel;
  for (int32_t y = y0; y < y1; ++y) {
    const Tap& r = rows[static_cast<size_t>(y - y0)];
    const uint8_t* top = picture + static_cast<std::ptrdiff_t>(r.first) * sourcePitch;
    const uint8_t* bottom = picture + static_cast<std::ptrdiff_t>(r.second) * sourcePitch;
    uint8_t* o = out + static_cast<std::ptrdiff_t>(y - visible.top) * outPitch + static_cast<std::ptrdiff_t>(x0 - visible.left) * bpp;
    for (int32_t x = x0; x < x1; ++x, o += bpp) {
      const Tap& c = columns[static_cast<size_t>(x - x0)];
      const Sample a = At(top, c.first), b = At(top, c.second), d = At(bottom, c.first), e = At(bottom, c.second);
      // Both weights are in 1/256ths: the sum is in 1/65536ths, rounded.
      auto blend = [&](int Sample::*field) {
        return (Mix(Mix(a.*field, b.*field, c.weight), Mix(d.*field, e.*field, c.weight), r.weight) + 32768) >> 16;
      };
      uint8_t red8, green8, blue8;
      Yuy2ToRgb(blend(&Sample::y), blend(&Sample::cb), blend(&Sample::cr), &red8, &green8, &blue8);
      uint32_t pixel = Place(red8, red) | Place(green8, green) | Place(blue8, blue);
      for (int i = 0; i < bpp; ++i) {
        int shift = layout.msbFirst ? 8 * (bpp - 1 - i) : 8 * i;
        o[i] = static_cast<uint8_t>(pixel >> shift);
      }
    }
  }
}

}  // namespace kz::platform
