// Portable pixel kernels: the reference every vectorised kernel must match.
#include <cstring>

#include "decoder/dsp.h"
#include "decoder/tables.h"

namespace kz::dec {
namespace {

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The row-pass result is kept in 16 bits; values that do not fit (only
// from coefficients far outside what a valid stream carries) saturate.
inline int16_t Saturate16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// One 8-point pass: x in, the eight 32-bit sums (before the shift) out.
inline void Idct8(const int16_t* x, int32_t round, int32_t* y) {
  const int32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const int32_t a0 = 2048 * x0 + 2048 * x4 + round;
  const int32_t a1 = 2048 * x0 - 2048 * x4 + round;
  const int32_t b0 = 2676 * x2 + 1108 * x6;
  const int32_t b1 = 1108 * x2 - 2676 * x6;
  const int32_t e0 = a0 + b0, e1 = a1 + b1, e2 = a1 - b1, e3 = a0 - b0;
  const int32_t o0 = 2841 * x1 + 2408 * x3 + 1609 * x5 + 565 * x7;
  const int32_t o1 = 2408 * x1 - 565 * x3 - 2841 * x5 - 1609 * x7;
  const int32_t o2 = 1609 * x1 - 2841 * x3 + 565 * x5 + 2408 * x7;
  const int32_t o3 = 565 * x1 - 1609 * x3 + 2408 * x5 - 2841 * x7;
  y[0] = e0 + o0;
  y[1] = e1 + o1;
  y[2] = e2 + o2;
  y[3] = e3 + o3;
  y[4] = e3 - o3;
  y[5] = e2 - o2;
  y[6] = e1 - o1;
  y[7] = e0 - o0;
}

// Row pass (block in CoefficientIndex order) into a transposed scratch,
// then the column pass; out[m * 8 + k]
// is the result at row m, column k. Every sum fits in 32 bits for any
// 16-bit input (at most about 5 * 10^8). A line whose inputs 1..7 are zero
// gives eight equal sums, (2048 x0 + round): the shortcut is exact.
void Idct(const int16_t* block, int16_t* out) {
  int16_t scratch[64];
  int32_t y[8];
  for (int r = 0; r < 8; ++r) {
    int16_t x[8];
    for (int c = 0; c < 8; ++c) x[c] = block[CoefficientIndex(r, c)];
    const bool acZero = (x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0;
    if (acZero) {
      const int16_t v = Saturate16((2048 * x[0] + 256) >> 9);
      for (int k = 0; k < 8; ++k) scratch[8 * k + r] = v;
      continue;
    }
    Idct8(x, 256, y);
    for (int k = 0; k < 8; ++k) scratch[8 * k + r] = Saturate16(y[k] >> 9);
  }
  for (int k = 0; k < 8; ++k) {
    const int16_t* x = scratch + 8 * k;
    const bool acZero = (x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0;
    if (acZero) {
      const int16_t v = static_cast<int16_t>((2048 * x[0] + 32768) >> 16);
      for (int m = 0; m < 8; ++m) out[8 * m + k] = v;
      continue;
    }
    Idct8(x, 32768, y);
    for (int m = 0; m < 8; ++m) out[8 * m + k] = static_cast<int16_t>(y[m] >> 16);
  }
}

void IdctPut(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  int16_t v[64];
  Idct(block, v);
  std::memset(block, 0, 64 * sizeof(int16_t));
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < 8; ++c) dst[c] = Clamp255(v[8 * r + c]);
}

void IdctAdd(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  int16_t v[64];
  Idct(block, v);
  std::memset(block, 0, 64 * sizeof(int16_t));
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < 8; ++c) dst[c] = Clamp255(dst[c] + v[8 * r + c]);
}

void IdctPut2(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset) {
  IdctPut(dst, stride, left);
  IdctPut(dst + rightOffset, stride, right);
}

void IdctAdd2(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset) {
  IdctAdd(dst, stride, left);
  IdctAdd(dst + rightOffset, stride, right);
}

void DcPut(uint8_t* dst, ptrdiff_t stride, int value) {
  for (int r = 0; r < 8; ++r, dst += stride) std::memset(dst, Clamp255(value), 8);
}

void DcAdd(uint8_t* dst, ptrdiff_t stride, int value) {
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < 8; ++c) dst[c] = Clamp255(dst[c] + value);
}

inline uint8_t Avg(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

template <int W>
void McCopy(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; ++j, dst += stride, src += stride) std::memcpy(dst, src, W);
}
template <int W>
void McH(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; ++j, dst += stride, src += stride)
    for (int i = 0; i < W; ++i) dst[i] = Avg(src[i], src[i + 1]);
}
template <int W>
void McV(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; ++j, dst += stride, src += stride)
    for (int i = 0; i < W; ++i) dst[i] = Avg(src[i], src[i + stride]);
}
// Diagonal: two rounded averages in cascade, not one four-sample average.
template <int W>
void McHV(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; ++j, dst += stride, src += stride)
    for (int i = 0; i < W; ++i)
      dst[i] = Avg(Avg(src[i], src[i + 1]), Avg(src[i + stride], src[i + stride + 1]));
}

inline int Abs(int v) { return v < 0 ? -v : v; }

// Gentle mode on one line of ten samples: moves x4 and x5 toward each other.
inline void DefaultMode(int* x, int q) {
  const int half = (x[4] - x[5]) / 2;
  if (half == 0) return;
  const int a0 = 2 * x[3] - 5 * x[4] + 5 * x[5] - 2 * x[6];
  if (a0 == 0 || (a0 > 0) == (half > 0)) return;
  if (Abs(a0) >= 8 * q) return;
  const int a1 = 2 * x[1] - 5 * x[2] + 5 * x[3] - 2 * x[4];
  const int a2 = 2 * x[5] - 5 * x[6] + 5 * x[7] - 2 * x[8];
  const int m = Abs(a1) < Abs(a2) ? Abs(a1) : Abs(a2);
  const int d0 = Abs(a0) - m;
  if (d0 <= 6) return;
  int d = (5 * d0 + 32) >> 6;
  const int limit = Abs(half);
  if (d > limit) d = limit;
  if (half > 0) {
    x[4] -= d;
    x[5] += d;
  } else {
    x[4] += d;
    x[5] -= d;
  }
}

// Low-pass of x1..x8 with the padded ends p0 and p9, from the unfiltered
// values: weights 1, 1, 2, 2, 4, 2, 2, 1, 1 over s(n - 4) .. s(n + 4).
inline void FlatMode(int* x, int p0, int p9) {
  int s[17];
  for (int m = 0; m < 4; ++m) s[m] = p0;  // s(-3) .. s(0)
  s[4] = p0;
  for (int m = 1; m <= 8; ++m) s[m + 4] = x[m];
  for (int m = 13; m < 17; ++m) s[m] = p9;  // s(9) .. s(12)
  for (int n = 1; n <= 8; ++n) {
    const int* t = s + n;  // t[k + 4] = s(n + k), k = -4..4
    x[n] = (t[0] + t[1] + 2 * (t[2] + t[3] + t[5] + t[6]) + 4 * t[4] + t[7] + t[8] + 8) >> 4;
  }
}

// Samples differing by at most 1 (byte arithmetic, so that compilers can
// handle 8 pairs at once).
inline int NearPairs8(const uint8_t* a, const uint8_t* b) {
  int count = 0;
  for (int c = 0; c < 8; ++c) {
    const uint8_t hi = a[c] > b[c] ? a[c] : b[c];
    const uint8_t lo = a[c] > b[c] ? b[c] : a[c];
    count += static_cast<uint8_t>(hi - lo) <= 1;
  }
  return count;
}

// Vertical edge over the 4 rows of a strip; p at sample e of the first row.
void VerticalEdge(uint8_t* p, ptrdiff_t stride, int q) {
  int count = 0;
  for (int r = 0; r < 4; ++r) {
    const uint8_t* s = p + r * stride - 4;  // x1 .. x8 against x2 .. x9: the last pair is dropped
    count += NearPairs8(s, s + 1) - (static_cast<uint8_t>((s[7] > s[8] ? s[7] - s[8] : s[8] - s[7])) <= 1);
  }
  if (count >= 16) {
    if (!(Abs(p[-4] - p[3]) < 2 * q)) return;
    for (int r = 0; r < 4; ++r) {
      uint8_t* s = p + r * stride - 5;
      int x[10];
      for (int i = 0; i < 10; ++i) x[i] = s[i];
      const int p0 = Abs(x[0] - x[1]) < q ? x[0] : x[1];
      const int p9 = Abs(x[9] - x[8]) < q ? x[9] : x[8];
      FlatMode(x, p0, p9);
      for (int i = 1; i <= 8; ++i) s[i] = static_cast<uint8_t>(x[i]);
    }
    return;
  }
  for (int r = 0; r < 4; ++r) {
    uint8_t* s = p + r * stride - 5;
    if (Abs(s[4] - s[5]) <= 1) continue;  // half = 0
    int x[10];
    for (int i = 0; i < 10; ++i) x[i] = s[i];
    DefaultMode(x, q);
    s[4] = static_cast<uint8_t>(x[4]);
    s[5] = static_cast<uint8_t>(x[5]);
  }
}

void VerticalEdge8(uint8_t* p, ptrdiff_t stride, int q) {
  VerticalEdge(p, stride, q);
  VerticalEdge(p + 4 * stride, stride, q);
}

// Horizontal edge over 8 columns; p at row e, first column.
void HorizontalEdge(uint8_t* p, ptrdiff_t stride, int q) {
  const uint8_t* row[10];
  for (int i = 0; i < 10; ++i) row[i] = p + (i - 5) * stride;
  int count = 0;
  for (int i = 1; i < 8; ++i) count += NearPairs8(row[i], row[i + 1]);
  if (count > 32) {
    for (int c = 0; c < 8; ++c)
      if (Abs(row[1][c] - row[8][c]) > 2 * q) return;
    for (int c = 0; c < 8; ++c) {
      int x[10];
      for (int i = 0; i < 10; ++i) x[i] = row[i][c];
      const int p0 = Abs(x[0] - x[1]) <= q ? x[0] : x[1];
      const int p9 = Abs(x[9] - x[8]) <= q ? x[9] : x[8];
      FlatMode(x, p0, p9);
      for (int i = 1; i <= 8; ++i) p[(i - 5) * stride + c] = static_cast<uint8_t>(x[i]);
    }
    return;
  }
  for (int c = 0; c < 8; ++c) {
    if (Abs(row[4][c] - row[5][c]) <= 1) continue;  // half = 0
    int x[10];
    for (int i = 0; i < 10; ++i) x[i] = row[i][c];
    DefaultMode(x, q);
    p[-stride + c] = static_cast<uint8_t>(x[4]);
    p[c] = static_cast<uint8_t>(x[5]);
  }
}

void VerticalPass(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q) {
  for (int y = 0; y < height; y += 8) {
    for (int r = 0; r < 8; ++r) std::memcpy(dst + (y + r) * stride, src + (y + r) * stride, static_cast<size_t>(width));
    for (int e = 8; e + 8 <= width; e += 8) VerticalEdge8(dst + y * stride + e, stride, q);
  }
}

void HorizontalPass(uint8_t* p, ptrdiff_t stride, int width, int height, int q) {
  for (int e = 8; e + 8 <= height; e += 8)
    for (int x = 0; x < width; x += 8) HorizontalEdge(p + e * stride + x, stride, q);
}

// Colour conversion of one pixel into B, G, R and the scaled luma L.
struct Bgrl {
  uint8_t b, g, r, l;
};
inline Bgrl ToBgr(int y, int u, int v) {
  const int ly = kLumaTable[y];
  return {Clamp255((ly + kUTable[u][0]) >> 6), Clamp255((ly + kUTable[u][1] + kVTable[v][0]) >> 6),
          Clamp255((ly + kVTable[v][1]) >> 6), Clamp255(ly >> 6)};
}

void ConvertYuy2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                 uint8_t* o1, int width) {
  for (int i = 0; i < width / 2; ++i) {
    o0[4 * i] = y0[2 * i];
    o0[4 * i + 1] = u[i];
    o0[4 * i + 2] = y0[2 * i + 1];
    o0[4 * i + 3] = v[i];
    o1[4 * i] = y1[2 * i];
    o1[4 * i + 1] = u[i];
    o1[4 * i + 2] = y1[2 * i + 1];
    o1[4 * i + 3] = v[i];
  }
}

// The same interleave with every sample range-expanded: what ConvertYuy2
// followed by the packed expansion gives, in one pass.
void ConvertYuy2Expanded(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                         uint8_t* o1, int width) {
  const uint8_t* luma = kRangeTables.luma;
  const uint8_t* chroma = kRangeTables.chroma;
  for (int i = 0; i < width / 2; ++i) {
    const uint8_t cu = chroma[u[i]], cv = chroma[v[i]];
    o0[4 * i] = luma[y0[2 * i]];
    o0[4 * i + 1] = cu;
    o0[4 * i + 2] = luma[y0[2 * i + 1]];
    o0[4 * i + 3] = cv;
    o1[4 * i] = luma[y1[2 * i]];
    o1[4 * i + 1] = cu;
    o1[4 * i + 2] = luma[y1[2 * i + 1]];
    o1[4 * i + 3] = cv;
  }
}

template <int kFormat>
inline void StorePixel(uint8_t* o, const Bgrl& p) {
  if constexpr (kFormat == 2) {
    o[0] = p.b;
    o[1] = p.g;
    o[2] = p.r;
    o[3] = p.l;
  } else if constexpr (kFormat == 3) {
    o[0] = p.b;
    o[1] = p.g;
    o[2] = p.r;
  } else if constexpr (kFormat == 4) {
    const unsigned w = ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3);
    o[0] = static_cast<uint8_t>(w);
    o[1] = static_cast<uint8_t>(w >> 8);
  } else {
    const unsigned w = ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3);
    o[0] = static_cast<uint8_t>(w);
    o[1] = static_cast<uint8_t>(w >> 8);
  }
}

template <int kFormat, int kBytes>
void ConvertRgb(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0, uint8_t* o1,
                int width) {
  for (int i = 0; i < width; ++i) {
    const int cu = u[i >> 1], cv = v[i >> 1];
    StorePixel<kFormat>(o0 + kBytes * i, ToBgr(y0[i], cu, cv));
    StorePixel<kFormat>(o1 + kBytes * i, ToBgr(y1[i], cu, cv));
  }
}

void FillYuy2(uint8_t* out, int width, uint8_t g) {
  for (int i = 0; i < width / 2; ++i) {
    out[4 * i] = g;
    out[4 * i + 1] = 128;
    out[4 * i + 2] = g;
    out[4 * i + 3] = 128;
  }
}
void FillRgb32(uint8_t* out, int width, uint8_t g) {
  for (int i = 0; i < width; ++i) {
    out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = g;
    out[4 * i + 3] = 0;
  }
}
void FillRgb24(uint8_t* out, int width, uint8_t g) { std::memset(out, g, static_cast<size_t>(3) * width); }
void Fill565(uint8_t* out, int width, uint8_t g) {
  const unsigned c = g >> 3;
  const unsigned w = (c << 11) | ((c * 2) << 5) | c;
  for (int i = 0; i < width; ++i) {
    out[2 * i] = static_cast<uint8_t>(w);
    out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
}
void Fill555(uint8_t* out, int width, uint8_t g) {
  const unsigned c = g >> 3;
  const unsigned w = (c << 10) | (c << 5) | c;
  for (int i = 0; i < width; ++i) {
    out[2 * i] = static_cast<uint8_t>(w);
    out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
}

template <int kKind>
void ExpandCopy(const uint8_t* src, uint8_t* dst, int n) {
  const uint8_t* even = kKind == kExpandChromaBytes ? kRangeTables.chroma : kRangeTables.luma;
  const uint8_t* odd = kKind == kExpandLumaBytes ? kRangeTables.luma : kRangeTables.chroma;
  int i = 0;
  for (; i + 1 < n; i += 2) {
    dst[i] = even[src[i]];
    dst[i + 1] = odd[src[i + 1]];
  }
  if (i < n) dst[i] = even[src[i]];
}

template <int kKind>
void ExpandRow(uint8_t* row, int n) {
  ExpandCopy<kKind>(row, row, n);
}

void Yuy2ToI420(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                int width) {
  for (int i = 0; i < width / 2; ++i) {
    const uint8_t* a = row0 + 4 * i;
    const uint8_t* b = row1 + 4 * i;
    y0[2 * i] = a[0];
    y0[2 * i + 1] = a[2];
    y1[2 * i] = b[0];
    y1[2 * i + 1] = b[2];
    cb[i] = static_cast<uint8_t>((a[1] + b[1]) >> 1);
    cr[i] = static_cast<uint8_t>((a[3] + b[3]) >> 1);
  }
}

// The full-range rule of dsp.h: the pair's three chroma shares, then per
// pixel its luma plus the share, clamped.
template <int kLayout>
void Yuy2Row(const uint8_t* yuy2, uint8_t* out, int width) {
  constexpr int kBytes = kLayout == kToBgrx ? 4 : kLayout == kToGray ? 1 : 3;
  constexpr int kRound = 1 << (kFullRangeShift - 1);
  for (int i = 0; i < width / 2; ++i) {
    const uint8_t* q = yuy2 + 4 * i;
    const int d = q[1] - 128, e = q[3] - 128;
    const int red = (kFullRangeCr * e + kRound) >> kFullRangeShift;
    const int green = (kFullRangeGreenCb * d + kFullRangeGreenCr * e + kRound) >> kFullRangeShift;
    const int blue = (kFullRangeCb * d + kRound) >> kFullRangeShift;
    for (int k = 0; k < 2; ++k) {
      const int y = q[2 * k];
      uint8_t* o = out + kBytes * (2 * i + k);
      if constexpr (kLayout == kToGray) {
        o[0] = static_cast<uint8_t>(y);
      } else {
        const uint8_t r = Clamp255(y + red), g = Clamp255(y - green), b = Clamp255(y + blue);
        o[0] = kLayout == kToRgb24 ? r : b;
        o[1] = g;
        o[2] = kLayout == kToRgb24 ? b : r;
        if constexpr (kLayout == kToBgrx) o[3] = 255;
      }
    }
  }
}

}  // namespace

void InitDspPortable(DspTable* t) {
  t->idctPut = IdctPut;
  t->idctAdd = IdctAdd;
  t->idctPut2 = IdctPut2;
  t->idctAdd2 = IdctAdd2;
  t->dcPut = DcPut;
  t->dcAdd = DcAdd;
  t->mc16[0] = McCopy<16>;
  t->mc16[1] = McH<16>;
  t->mc16[2] = McV<16>;
  t->mc16[3] = McHV<16>;
  t->mc8[0] = McCopy<8>;
  t->mc8[1] = McH<8>;
  t->mc8[2] = McV<8>;
  t->mc8[3] = McHV<8>;
  t->verticalEdge = VerticalEdge;
  t->verticalEdge8 = VerticalEdge8;
  t->horizontalEdge = HorizontalEdge;
  t->verticalPass = VerticalPass;
  t->horizontalPass = HorizontalPass;
  for (int i = 0; i < 8; ++i) {
    t->convertPair[i] = nullptr;
    t->fillRow[i] = nullptr;
  }
  t->convertPair[1] = ConvertYuy2;
  t->convertPair[2] = ConvertRgb<2, 4>;
  t->convertPair[3] = ConvertRgb<3, 3>;
  t->convertPair[4] = ConvertRgb<4, 2>;
  t->convertPair[5] = ConvertRgb<5, 2>;
  t->convertYuy2Expanded = ConvertYuy2Expanded;
  t->fillRow[1] = FillYuy2;
  t->fillRow[2] = FillRgb32;
  t->fillRow[3] = FillRgb24;
  t->fillRow[4] = Fill565;
  t->fillRow[5] = Fill555;
  t->expandRow[kExpandPackedBytes] = ExpandRow<kExpandPackedBytes>;
  t->expandRow[kExpandLumaBytes] = ExpandRow<kExpandLumaBytes>;
  t->expandRow[kExpandChromaBytes] = ExpandRow<kExpandChromaBytes>;
  t->expandCopy[kExpandPackedBytes] = ExpandCopy<kExpandPackedBytes>;
  t->expandCopy[kExpandLumaBytes] = ExpandCopy<kExpandLumaBytes>;
  t->expandCopy[kExpandChromaBytes] = ExpandCopy<kExpandChromaBytes>;
  t->yuy2ToI420 = Yuy2ToI420;
  t->yuy2Row[kToRgb24] = Yuy2Row<kToRgb24>;
  t->yuy2Row[kToBgr24] = Yuy2Row<kToBgr24>;
  t->yuy2Row[kToBgrx] = Yuy2Row<kToBgrx>;
  t->yuy2Row[kToGray] = Yuy2Row<kToGray>;
}

}  // namespace kz::dec
