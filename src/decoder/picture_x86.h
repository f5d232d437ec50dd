// Vector kernels of the picture conversions (range expansion, the YUY2
// output with expansion, YUY2 to 4:2:0, YUY2 to RGB and grey), written once for 128-bit (SSE2, SSSE3) and
// 256-bit (AVX2) vectors. Every step works on 16-bit lanes and gives the
// portable kernel's bytes exactly:
// - range expansion computes the tables: luma min(255, (2x * 38155) >> 16)
//   with x = max(0, i - 16), which is (i - 16) * 255 / 219 truncated on
//   0..239; chroma 128 + f(i - 128) - f(128 - i), each term 0 when negative,
//   f(a) = (2a * 37157) >> 16 = a * 127 / 112 truncated on 0..128, clamped,
//   and 0 up to 16 (static_asserts below check every byte);
// - the 4:2:0 chroma is (a + b) >> 1 on 16-bit lanes;
// - each RGB share is one multiply-add of the pair (Cb - 128, Cr - 128)
//   with its two constants, plus the rounding term, shifted, exactly the
//   portable 32-bit sums; the channel sums saturate to bytes (packuswb),
//   which is the clamp.
// A row's last partial step runs on a zero-padded copy, so kernels never
// read or write beyond the row and have no scalar tail of their own.
// 256-bit operations act on each 128-bit half; PackUs16 puts the halves
// back in order.
#pragma once
#if defined(__i386__) || defined(__x86_64__)
#include <cstring>

#include "decoder/dsp.h"
#include "decoder/simd_x86.h"

namespace kz::dec::simd {

constexpr int kLumaScale = 38155, kChromaScale = 37157;

constexpr bool LumaScaleExact() {
  for (int i = 0; i < 256; ++i) {
    const int x = i < 16 ? 0 : i - 16;
    const int v = (2 * x * kLumaScale) >> 16;
    if ((v > 255 ? 255 : v) != ExpandedLuma(i)) return false;
  }
  return true;
}
constexpr bool ChromaScaleExact() {
  for (int i = 0; i < 256; ++i) {
    const int up = i > 128 ? i - 128 : 0, down = i < 128 ? 128 - i : 0;
    int v = 128 + ((2 * up * kChromaScale) >> 16) - ((2 * down * kChromaScale) >> 16);
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    if ((i <= 16 ? 0 : v) != ExpandedChroma(i)) return false;
  }
  return true;
}

template <class V> KZ_INLINE V LoadV(const uint8_t* p);
template <> KZ_INLINE V128 LoadV<V128>(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V128*>(p)); }
KZ_INLINE void StoreV(uint8_t* p, V128 v) { _mm_storeu_si128(reinterpret_cast<V128*>(p), v); }
KZ_INLINE V128 SubsU16(V128 a, V128 b) { return _mm_subs_epu16(a, b); }
KZ_INLINE V128 MulhiU16(V128 a, V128 b) { return _mm_mulhi_epu16(a, b); }
KZ_INLINE V128 Lo8(V128 a, V128 b) { return _mm_unpacklo_epi8(a, b); }
KZ_INLINE V128 Hi8(V128 a, V128 b) { return _mm_unpackhi_epi8(a, b); }
KZ_INLINE V128 Lo16(V128 a, V128 b) { return _mm_unpacklo_epi16(a, b); }
KZ_INLINE V128 Hi16(V128 a, V128 b) { return _mm_unpackhi_epi16(a, b); }
// The 16-bit lanes of a, then of b, narrowed to bytes with unsigned saturation.
KZ_INLINE V128 PackUs16(V128 a, V128 b) { return _mm_packus_epi16(a, b); }
// Four vectors of 4-byte pixels, each half in the unpacks' order (q0: the
// first 4 pixels of each half, q1 the next 4, q2 and q3 those of the second
// 8 of each half), to 16 (V128) or 32 pixels at o.
KZ_INLINE void StoreQuarters(uint8_t* o, V128 q0, V128 q1, V128 q2, V128 q3) {
  StoreV(o, q0);
  StoreV(o + 16, q1);
  StoreV(o + 32, q2);
  StoreV(o + 48, q3);
}

#ifdef __AVX2__
template <> KZ_INLINE V256 LoadV<V256>(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const V256*>(p));
}
KZ_INLINE void StoreV(uint8_t* p, V256 v) { _mm256_storeu_si256(reinterpret_cast<V256*>(p), v); }
KZ_INLINE V256 SubsU16(V256 a, V256 b) { return _mm256_subs_epu16(a, b); }
KZ_INLINE V256 MulhiU16(V256 a, V256 b) { return _mm256_mulhi_epu16(a, b); }
KZ_INLINE V256 Lo8(V256 a, V256 b) { return _mm256_unpacklo_epi8(a, b); }
KZ_INLINE V256 Hi8(V256 a, V256 b) { return _mm256_unpackhi_epi8(a, b); }
KZ_INLINE V256 Lo16(V256 a, V256 b) { return _mm256_unpacklo_epi16(a, b); }
KZ_INLINE V256 Hi16(V256 a, V256 b) { return _mm256_unpackhi_epi16(a, b); }
KZ_INLINE V256 PackUs16(V256 a, V256 b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
KZ_INLINE void StoreQuarters(uint8_t* o, V256 q0, V256 q1, V256 q2, V256 q3) {
  StoreV(o, _mm256_permute2x128_si256(q0, q1, 0x20));
  StoreV(o + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
  StoreV(o + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
  StoreV(o + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
}
#endif

// ---- Range expansion ----

static_assert(LumaScaleExact() && ChromaScaleExact(), "the range kernels must compute the range tables");

template <class V>
KZ_INLINE V ExpandLuma(V w) {
  const V x = SubsU16(w, Splat16<V>(16));
  return Min16(MulhiU16(Sll16<1>(x), Splat16<V>(kLumaScale)), Splat16<V>(255));
}

template <class V>
KZ_INLINE V ExpandChroma(V w) {
  const V mid = Splat16<V>(128), scale = Splat16<V>(kChromaScale);
  const V up = MulhiU16(Sll16<1>(SubsU16(w, mid)), scale);
  const V down = MulhiU16(Sll16<1>(SubsU16(mid, w)), scale);
  const V v = Min16(Max16(Sub16(Add16(mid, up), down), Zero<V>()), Splat16<V>(255));
  return And(v, Gt16(w, Splat16<V>(16)));
}

template <class V, int kKind>
KZ_INLINE V ExpandBytes(V v) {
  const V even = And(v, Splat16<V>(0xFF)), odd = Srl16<8>(v);
  V e, o;
  if constexpr (kKind == kExpandChromaBytes) e = ExpandChroma(even);
  else e = ExpandLuma(even);
  if constexpr (kKind == kExpandLumaBytes) o = ExpandLuma(odd);
  else o = ExpandChroma(odd);
  return Or(e, Sll16<8>(o));
}

// ---- YUY2 output with range expansion ----

// The Cb Cr pairs of sizeof(V) pixels (u and v each sizeof(V) / 2 samples),
// interleaved per 128-bit half as the byte unpacks with the luma take them.
template <class V> KZ_INLINE V ChromaPairs(const uint8_t* u, const uint8_t* v);
template <> KZ_INLINE V128 ChromaPairs<V128>(const uint8_t* u, const uint8_t* v) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V128*>(u)),
                           _mm_loadl_epi64(reinterpret_cast<const V128*>(v)));
}
// sizeof(V) pixels of luma y and their chroma pairs uv to 2 x sizeof(V) bytes at o.
KZ_INLINE void StoreYuy2(uint8_t* o, V128 y, V128 uv) {
  StoreV(o, _mm_unpacklo_epi8(y, uv));
  StoreV(o + 16, _mm_unpackhi_epi8(y, uv));
}
#ifdef __AVX2__
template <> KZ_INLINE V256 ChromaPairs<V256>(const uint8_t* u, const uint8_t* v) {
  const V128 cu = _mm_loadu_si128(reinterpret_cast<const V128*>(u));
  const V128 cv = _mm_loadu_si128(reinterpret_cast<const V128*>(v));
  return _mm256_set_m128i(_mm_unpackhi_epi8(cu, cv), _mm_unpacklo_epi8(cu, cv));
}
// Stored by halves, as the plain AVX2 conversion does: a cross-lane permute
// costs more than the extra stores on processors that split 256-bit work.
KZ_INLINE void StoreYuy2(uint8_t* o, V256 y, V256 uv) {
  const V256 lo = _mm256_unpacklo_epi8(y, uv), hi = _mm256_unpackhi_epi8(y, uv);
  StoreV(o, _mm256_castsi256_si128(lo));
  StoreV(o + 16, _mm256_castsi256_si128(hi));
  StoreV(o + 32, _mm256_extracti128_si256(lo, 1));
  StoreV(o + 48, _mm256_extracti128_si256(hi, 1));
}
#endif

// A vector of bytes of one kind expanded: its bytes widened to 16-bit lanes
// by the unpacks and narrowed back in place by packuswb (in-lane, as the
// unpacks are), whose saturation to 0..255 is the clamp of ExpandLuma and
// ExpandChroma: the same values without their min and max.
KZ_INLINE V128 PackUsInLane(V128 a, V128 b) { return _mm_packus_epi16(a, b); }
#ifdef __AVX2__
KZ_INLINE V256 PackUsInLane(V256 a, V256 b) { return _mm256_packus_epi16(a, b); }
#endif

template <class V>
KZ_INLINE V LumaUnclamped(V w) {
  return MulhiU16(Sll16<1>(SubsU16(w, Splat16<V>(16))), Splat16<V>(kLumaScale));
}

template <class V>
KZ_INLINE V ChromaUnclamped(V w) {
  const V mid = Splat16<V>(128), scale = Splat16<V>(kChromaScale);
  const V up = MulhiU16(Sll16<1>(SubsU16(w, mid)), scale);
  const V down = MulhiU16(Sll16<1>(SubsU16(mid, w)), scale);
  return And(Sub16(Add16(mid, up), down), Gt16(w, Splat16<V>(16)));
}

template <class V>
KZ_INLINE V ExpandLumaBytes(V b) {
  const V zero = Zero<V>();
  return PackUsInLane(LumaUnclamped(Lo8(b, zero)), LumaUnclamped(Hi8(b, zero)));
}

template <class V>
KZ_INLINE V ExpandChromaBytes(V b) {
  const V zero = Zero<V>();
  return PackUsInLane(ChromaUnclamped(Lo8(b, zero)), ChromaUnclamped(Hi8(b, zero)));
}

// A vector of bytes of one kind expanded: bytes of one kind alone take the
// unpacks and packuswb, mixed ones the even and odd lanes.
template <class V, int kKind>
KZ_INLINE V ExpandOfKind(V v) {
  if constexpr (kKind == kExpandLumaBytes) return ExpandLumaBytes(v);
  else if constexpr (kKind == kExpandChromaBytes) return ExpandChromaBytes(v);
  else return ExpandBytes<V, kKind>(v);
}

// Each vector is loaded before it is stored: src may be dst.
template <class V, int kKind>
KZ_INLINE void ExpandCopy(const uint8_t* src, uint8_t* dst, int n) {
  constexpr int kStep = sizeof(V);
  int i = 0;
  for (; i + kStep <= n; i += kStep) StoreV(dst + i, ExpandOfKind<V, kKind>(LoadV<V>(src + i)));
  if (i < n) {  // i is even, so the packed kind keeps its byte order
    uint8_t tail[kStep] = {};
    std::memcpy(tail, src + i, static_cast<size_t>(n - i));
    StoreV(tail, ExpandOfKind<V, kKind>(LoadV<V>(tail)));
    std::memcpy(dst + i, tail, static_cast<size_t>(n - i));
  }
}

template <class V, int kKind>
KZ_INLINE void ExpandRow(uint8_t* row, int n) {
  ExpandCopy<V, kKind>(row, row, n);
}

// sizeof(V) pixels of a row pair: the shared chroma expanded once, each
// row's luma expanded, then interleaved (row 0 first, as the plain
// conversion writes them).
template <class V>
KZ_INLINE void ExpandedYuy2Step(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                                uint8_t* o1) {
  const V uv = ExpandChromaBytes(ChromaPairs<V>(u, v));
  StoreYuy2(o0, ExpandLumaBytes(LoadV<V>(y0)), uv);
  StoreYuy2(o1, ExpandLumaBytes(LoadV<V>(y1)), uv);
}

template <class V>
KZ_INLINE void ExpandedYuy2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                            uint8_t* o1, int width) {
  constexpr int kPixels = sizeof(V);
  int i = 0;
  for (; i + kPixels <= width; i += kPixels)
    ExpandedYuy2Step<V>(y0 + i, y1 + i, u + i / 2, v + i / 2, o0 + 2 * i, o1 + 2 * i);
  if (i < width) {  // whole pixel pairs only, as the portable kernel
    const size_t pairs = static_cast<size_t>(width - i) / 2;
    uint8_t l0[kPixels] = {}, l1[kPixels] = {}, cu[kPixels / 2] = {}, cv[kPixels / 2] = {};
    uint8_t p0[2 * kPixels], p1[2 * kPixels];
    std::memcpy(l0, y0 + i, 2 * pairs);
    std::memcpy(l1, y1 + i, 2 * pairs);
    std::memcpy(cu, u + i / 2, pairs);
    std::memcpy(cv, v + i / 2, pairs);
    ExpandedYuy2Step<V>(l0, l1, cu, cv, p0, p1);
    std::memcpy(o0 + 2 * i, p0, 4 * pairs);
    std::memcpy(o1 + 2 * i, p1, 4 * pairs);
  }
}

// ---- YUY2 to 4:2:0 ----

// 2 x sizeof(V) pixels of a row pair: luma of both rows, then the floor of
// the mean of their chroma, split into Cb and Cr.
template <class V>
KZ_INLINE void I420Step(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
  constexpr int kW = sizeof(V);
  const V low = Splat16<V>(0xFF);
  V a[4], b[4], mean[4];
  for (int k = 0; k < 4; ++k) {
    a[k] = LoadV<V>(r0 + k * kW);
    b[k] = LoadV<V>(r1 + k * kW);
    mean[k] = Srl16<1>(Add16(Srl16<8>(a[k]), Srl16<8>(b[k])));
  }
  StoreV(y0, PackUs16(And(a[0], low), And(a[1], low)));
  StoreV(y0 + kW, PackUs16(And(a[2], low), And(a[3], low)));
  StoreV(y1, PackUs16(And(b[0], low), And(b[1], low)));
  StoreV(y1 + kW, PackUs16(And(b[2], low), And(b[3], low)));
  const V c0 = PackUs16(mean[0], mean[1]), c1 = PackUs16(mean[2], mean[3]);  // Cb Cr Cb Cr ..
  StoreV(cb, PackUs16(And(c0, low), And(c1, low)));
  StoreV(cr, PackUs16(Srl16<8>(c0), Srl16<8>(c1)));
}

template <class V>
KZ_INLINE void Yuy2ToI420(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                          int width) {
  constexpr int kPixels = 2 * sizeof(V);
  int i = 0;
  for (; i + kPixels <= width; i += kPixels) I420Step<V>(r0 + 2 * i, r1 + 2 * i, y0 + i, y1 + i, cb + i / 2, cr + i / 2);
  if (i < width) {
    const size_t n = static_cast<size_t>(width - i);
    uint8_t in0[2 * kPixels] = {}, in1[2 * kPixels] = {}, l0[kPixels], l1[kPixels], u[kPixels / 2], v[kPixels / 2];
    std::memcpy(in0, r0 + 2 * i, 2 * n);
    std::memcpy(in1, r1 + 2 * i, 2 * n);
    I420Step<V>(in0, in1, l0, l1, u, v);
    std::memcpy(y0 + i, l0, n);
    std::memcpy(y1 + i, l1, n);  // after y0: a last odd row passes y1 == y0
    std::memcpy(cb + i / 2, u, n / 2);
    std::memcpy(cr + i / 2, v, n / 2);
  }
}

// ---- YUY2 to RGB and grey ----

// One share for both halves of a step: the multiply-add of each pair with
// (kCb, kCr), rounded and shifted, doubled into the lanes of its two pixels.
template <class V>
KZ_INLINE void Share(V c0, V c1, int kCb, int kCr, V* lo, V* hi) {
  const V k = Splat32<V>(static_cast<int32_t>((static_cast<uint32_t>(kCr) << 16) | static_cast<uint32_t>(kCb)));
  const V round = Splat32<V>(1 << (kFullRangeShift - 1));
  const V s = Packs32(Sra32<kFullRangeShift>(Add32(Madd16(c0, k), round)),
                      Sra32<kFullRangeShift>(Add32(Madd16(c1, k), round)));
  *lo = Lo16(s, s);
  *hi = Hi16(s, s);
}

// The channels of sizeof(V) pixels, in pixel order.
template <class V>
KZ_INLINE void RgbPlanes(const uint8_t* in, V* r, V* g, V* b) {
  const V low = Splat16<V>(0xFF), mid = Splat16<V>(128);
  const V first = LoadV<V>(in), second = LoadV<V>(in + sizeof(V));
  const V y0 = And(first, low), y1 = And(second, low);
  const V c0 = Sub16(Srl16<8>(first), mid), c1 = Sub16(Srl16<8>(second), mid);  // (d, e) per pair
  V rLo, rHi, gLo, gHi, bLo, bHi;
  Share(c0, c1, 0, kFullRangeCr, &rLo, &rHi);
  Share(c0, c1, kFullRangeGreenCb, kFullRangeGreenCr, &gLo, &gHi);
  Share(c0, c1, kFullRangeCb, 0, &bLo, &bHi);
  *r = PackUs16(Add16(y0, rLo), Add16(y1, rHi));
  *g = PackUs16(Sub16(y0, gLo), Sub16(y1, gHi));
  *b = PackUs16(Add16(y0, bLo), Add16(y1, bHi));
}

// The vector of kWidth bytes (the step types take the width: a vector type
// as a class template argument loses its attributes).
template <int kWidth>
struct VectorOf;
template <>
struct VectorOf<16> {
  using T = V128;
};
#ifdef __AVX2__
template <>
struct VectorOf<32> {
  using T = V256;
};
#endif

template <int kWidth>
struct GrayStep {
  using V = typename VectorOf<kWidth>::T;
  static constexpr int kBytes = 1;
  static KZ_INLINE void Run(const uint8_t* in, uint8_t* out) {
    const V low = Splat16<V>(0xFF);
    StoreV(out, PackUs16(And(LoadV<V>(in), low), And(LoadV<V>(in + sizeof(V)), low)));
  }
};

template <int kWidth>
struct BgrxStep {
  using V = typename VectorOf<kWidth>::T;
  static constexpr int kBytes = 4;
  static KZ_INLINE void Run(const uint8_t* in, uint8_t* out) {
    V r, g, b;
    RgbPlanes(in, &r, &g, &b);
    const V opaque = Splat16<V>(-1);
    const V bgLo = Lo8(b, g), bgHi = Hi8(b, g), raLo = Lo8(r, opaque), raHi = Hi8(r, opaque);
    StoreQuarters(out, Lo16(bgLo, raLo), Hi16(bgLo, raLo), Lo16(bgHi, raHi), Hi16(bgHi, raHi));
  }
};

// One row, a vector's width of pixels a step; the last partial step on a
// padded copy.
template <class Step>
KZ_INLINE void Yuy2Row(const uint8_t* in, uint8_t* out, int width) {
  constexpr int kPixels = sizeof(typename Step::V), kBytes = Step::kBytes;
  int i = 0;
  for (; i + kPixels <= width; i += kPixels) Step::Run(in + 2 * i, out + kBytes * i);
  if (i < width) {
    const size_t n = static_cast<size_t>(width - i);
    uint8_t src[2 * kPixels] = {}, dst[kBytes * kPixels];
    std::memcpy(src, in + 2 * i, 2 * n);
    Step::Run(src, dst);
    std::memcpy(out + kBytes * i, dst, kBytes * n);
  }
}

#ifdef __SSSE3__
// Byte shuffles that put three planes of 16 pixels into 48 bytes of 3-byte
// pixels: output vector j takes from plane k the pixels whose channel k
// lands in it (-128 leaves a byte for the other planes).
struct Interleave3Masks {
  int8_t m[3][3][16];
};
constexpr Interleave3Masks BuildInterleave3() {
  Interleave3Masks t{};
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < 16; ++b) {
        const int at = 16 * j + b;
        t.m[j][k][b] = static_cast<int8_t>(at % 3 == k ? at / 3 : -128);
      }
  return t;
}
constexpr Interleave3Masks kInterleave3 = BuildInterleave3();

KZ_INLINE V128 Interleave3Mask(int j, int k) {
  return _mm_loadu_si128(reinterpret_cast<const V128*>(kInterleave3.m[j][k]));
}
KZ_INLINE V128 Interleaved(V128 p0, V128 p1, V128 p2, int j) {
  return Or(Or(_mm_shuffle_epi8(p0, Interleave3Mask(j, 0)), _mm_shuffle_epi8(p1, Interleave3Mask(j, 1))),
            _mm_shuffle_epi8(p2, Interleave3Mask(j, 2)));
}
KZ_INLINE void StoreInterleaved3(uint8_t* o, V128 p0, V128 p1, V128 p2) {
  for (int j = 0; j < 3; ++j) StoreV(o + 16 * j, Interleaved(p0, p1, p2, j));
}
#ifdef __AVX2__
KZ_INLINE V256 Interleaved(V256 p0, V256 p1, V256 p2, int j) {
  const V256 m0 = _mm256_broadcastsi128_si256(Interleave3Mask(j, 0));
  const V256 m1 = _mm256_broadcastsi128_si256(Interleave3Mask(j, 1));
  const V256 m2 = _mm256_broadcastsi128_si256(Interleave3Mask(j, 2));
  return Or(Or(_mm256_shuffle_epi8(p0, m0), _mm256_shuffle_epi8(p1, m1)), _mm256_shuffle_epi8(p2, m2));
}
// Each half makes 48 bytes: the low halves of the three results, then the
// high ones.
KZ_INLINE void StoreInterleaved3(uint8_t* o, V256 p0, V256 p1, V256 p2) {
  const V256 v0 = Interleaved(p0, p1, p2, 0), v1 = Interleaved(p0, p1, p2, 1), v2 = Interleaved(p0, p1, p2, 2);
  StoreV(o, _mm256_permute2x128_si256(v0, v1, 0x20));
  StoreV(o + 32, _mm256_permute2x128_si256(v2, v0, 0x30));
  StoreV(o + 64, _mm256_permute2x128_si256(v1, v2, 0x31));
}
#endif

// R G B, or B G R with kBlueFirst.
template <int kWidth, bool kBlueFirst>
struct Rgb24Step {
  using V = typename VectorOf<kWidth>::T;
  static constexpr int kBytes = 3;
  static KZ_INLINE void Run(const uint8_t* in, uint8_t* out) {
    V r, g, b;
    RgbPlanes(in, &r, &g, &b);
    if constexpr (kBlueFirst) StoreInterleaved3(out, b, g, r);
    else StoreInterleaved3(out, r, g, b);
  }
};
#endif

}  // namespace kz::dec::simd

#endif
