// SSE2 kernels of the vectorised implementation. Each gives exactly the
// portable kernel's result: the transform keeps the same 32-bit sums and
// the same 16-bit saturation between the passes (packssdw), the half-sample
// averages are the same rounded averages (pavgb, cascaded for the
// diagonal), the YUY2 output is the same interleave, and the filter makes
// the same decisions per group of lines with 16-bit lanes (every sum it
// forms fits in 16 bits).
#include "decoder/dsp_x86.h"

#include "decoder/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#define KZ_SSE2 __attribute__((target("sse2")))

namespace kz::dec {
namespace {

KZ_SSE2 inline void Transpose8(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

KZ_SSE2 inline __m128i Pair(int16_t a, int16_t b) {
  return _mm_set_epi16(b, a, b, a, b, a, b, a);
}

// One pass over eight lines at once: x[j] holds input j of every line
// (one line per lane); the results y[k] are shifted, saturated to 16 bits.
template <int kShift>
KZ_SSE2 inline void Pass(const __m128i* x, int32_t round, __m128i* y) {
  const __m128i r = _mm_set1_epi32(round);
  __m128i out[8][2];
  for (int half = 0; half < 2; ++half) {
    const __m128i p04 = half ? _mm_unpackhi_epi16(x[0], x[4]) : _mm_unpacklo_epi16(x[0], x[4]);
    const __m128i p26 = half ? _mm_unpackhi_epi16(x[2], x[6]) : _mm_unpacklo_epi16(x[2], x[6]);
    const __m128i p13 = half ? _mm_unpackhi_epi16(x[1], x[3]) : _mm_unpacklo_epi16(x[1], x[3]);
    const __m128i p57 = half ? _mm_unpackhi_epi16(x[5], x[7]) : _mm_unpacklo_epi16(x[5], x[7]);
    const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(2048, 2048)), r);
    const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(2048, -2048)), r);
    const __m128i b0 = _mm_madd_epi16(p26, Pair(2676, 1108));
    const __m128i b1 = _mm_madd_epi16(p26, Pair(1108, -2676));
    const __m128i e0 = _mm_add_epi32(a0, b0), e3 = _mm_sub_epi32(a0, b0);
    const __m128i e1 = _mm_add_epi32(a1, b1), e2 = _mm_sub_epi32(a1, b1);
    const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(2841, 2408)), _mm_madd_epi16(p57, Pair(1609, 565)));
    const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(2408, -565)), _mm_madd_epi16(p57, Pair(-2841, -1609)));
    const __m128i o2 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(1609, -2841)), _mm_madd_epi16(p57, Pair(565, 2408)));
    const __m128i o3 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(565, -1609)), _mm_madd_epi16(p57, Pair(2408, -2841)));
    out[0][half] = _mm_srai_epi32(_mm_add_epi32(e0, o0), kShift);
    out[1][half] = _mm_srai_epi32(_mm_add_epi32(e1, o1), kShift);
    out[2][half] = _mm_srai_epi32(_mm_add_epi32(e2, o2), kShift);
    out[3][half] = _mm_srai_epi32(_mm_add_epi32(e3, o3), kShift);
    out[4][half] = _mm_srai_epi32(_mm_sub_epi32(e3, o3), kShift);
    out[5][half] = _mm_srai_epi32(_mm_sub_epi32(e2, o2), kShift);
    out[6][half] = _mm_srai_epi32(_mm_sub_epi32(e1, o1), kShift);
    out[7][half] = _mm_srai_epi32(_mm_sub_epi32(e0, o0), kShift);
  }
  for (int k = 0; k < 8; ++k) y[k] = _mm_packs_epi32(out[k][0], out[k][1]);
}

// Rows of the result (row m in v[m]).
KZ_SSE2 inline void Idct(const int16_t* block, __m128i* v) {
  __m128i x[8];
  for (int r = 0; r < 8; ++r) x[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
  Transpose8(x);  // x[j]: input j of every row
  __m128i s[8];
  Pass<9>(x, 256, s);  // s[k]: scratch row k (row pass output k of every row)
  Transpose8(s);       // s[j]: input j of every scratch row
  Pass<16>(s, 32768, v);
}

KZ_SSE2 void IdctPut(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  __m128i v[8];
  Idct(block, v);
  for (int m = 0; m < 8; m += 2) {
    const __m128i p = _mm_packus_epi16(v[m], v[m + 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + m * stride), p);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (m + 1) * stride), _mm_srli_si128(p, 8));
  }
}

KZ_SSE2 void IdctAdd(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  __m128i v[8];
  Idct(block, v);
  const __m128i zero = _mm_setzero_si128();
  for (int m = 0; m < 8; ++m) {
    uint8_t* d = dst + m * stride;
    const __m128i pred = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
    const __m128i sum = _mm_adds_epi16(pred, v[m]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(sum, sum));
  }
}

template <int W>
KZ_SSE2 inline __m128i Load(const uint8_t* p) {
  return W == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int W>
KZ_SSE2 inline void Store(uint8_t* p, __m128i v) {
  if (W == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

template <int W>
KZ_SSE2 void McH(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; ++j, dst += stride, src += stride) Store<W>(dst, _mm_avg_epu8(Load<W>(src), Load<W>(src + 1)));
}
template <int W>
KZ_SSE2 void McV(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; ++j, dst += stride, src += stride)
    Store<W>(dst, _mm_avg_epu8(Load<W>(src), Load<W>(src + stride)));
}
template <int W>
KZ_SSE2 void McHV(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  __m128i above = _mm_avg_epu8(Load<W>(src), Load<W>(src + 1));
  for (int j = 0; j < h; ++j, dst += stride, src += stride) {
    const __m128i below = _mm_avg_epu8(Load<W>(src + stride), Load<W>(src + stride + 1));
    Store<W>(dst, _mm_avg_epu8(above, below));
    above = below;
  }
}

KZ_SSE2 void ConvertYuy2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                         uint8_t* o1, int width) {
  int i = 0;
  for (; i + 16 <= width; i += 16) {
    const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i / 2)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i / 2)));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 2 * i), _mm_unpacklo_epi8(a, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 2 * i + 16), _mm_unpackhi_epi8(a, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + 2 * i), _mm_unpacklo_epi8(b, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + 2 * i + 16), _mm_unpackhi_epi8(b, uv));
  }
  for (; i < width; i += 2) {  // widths are multiples of 16; kept for safety
    o0[2 * i] = y0[i];
    o0[2 * i + 1] = u[i / 2];
    o0[2 * i + 2] = y0[i + 1];
    o0[2 * i + 3] = v[i / 2];
    o1[2 * i] = y1[i];
    o1[2 * i + 1] = u[i / 2];
    o1[2 * i + 2] = y1[i + 1];
    o1[2 * i + 3] = v[i / 2];
  }
}


KZ_SSE2 inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
KZ_SSE2 inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
// 2a - 5b + 5c - 2d
KZ_SSE2 inline __m128i Lin(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i cb = _mm_sub_epi16(c, b);
  return _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(a, d), 1), _mm_add_epi16(_mm_slli_epi16(cb, 2), cb));
}

// The default mode on every lane: the moved x4 and x5 in *x4out, *x5out
// (unchanged where the mode stops); returns the lanes that moved.
KZ_SSE2 inline __m128i DefaultModeLanes(const __m128i* x, int q, __m128i* x4out, __m128i* x5out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i diff = _mm_sub_epi16(x[4], x[5]);
  const __m128i half = _mm_srai_epi16(_mm_add_epi16(diff, _mm_srli_epi16(diff, 15)), 1);  // toward zero
  const __m128i a0 = Lin(x[3], x[4], x[5], x[6]);
  const __m128i a1 = Lin(x[1], x[2], x[3], x[4]);
  const __m128i a2 = Lin(x[5], x[6], x[7], x[8]);
  const __m128i absA0 = Abs16(a0);
  const __m128i dd = _mm_sub_epi16(absA0, _mm_min_epi16(Abs16(a1), Abs16(a2)));
  __m128i go = _mm_cmpeq_epi16(_mm_cmpeq_epi16(half, zero), zero);                          // half != 0
  go = _mm_and_si128(go, _mm_cmpeq_epi16(_mm_cmpeq_epi16(a0, zero), zero));                  // A0 != 0
  go = _mm_and_si128(go, _mm_cmplt_epi16(_mm_xor_si128(a0, half), zero));                    // opposite signs
  go = _mm_and_si128(go, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(8 * q)), absA0));  // |A0| < 8Q
  go = _mm_and_si128(go, _mm_cmpgt_epi16(dd, _mm_set1_epi16(6)));                            // D > 6
  __m128i d = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(dd, 2), dd), _mm_set1_epi16(32)), 6);
  d = _mm_and_si128(_mm_min_epi16(d, Abs16(half)), go);
  // x4 moves toward x5 by d, x5 toward x4: +d where half > 0, else -d.
  const __m128i notPositive = _mm_xor_si128(_mm_cmpgt_epi16(half, zero), _mm_set1_epi16(-1));
  const __m128i signedD = _mm_sub_epi16(_mm_xor_si128(d, notPositive), notPositive);
  *x4out = _mm_sub_epi16(x[4], signedD);
  *x5out = _mm_add_epi16(x[5], signedD);
  return go;
}

// Low-pass of the flat-area mode on every lane: f[1..8] from x[1..8] and
// the padded ends p0, p9 (weights 1 1 2 2 4 2 2 1 1, rounded, over 16).
KZ_SSE2 inline void FlatLanes(const __m128i* x, __m128i p0, __m128i p9, __m128i* f) {
  __m128i s[17];  // s[m + 4] = s(m), m = -4..12
  for (int m = 0; m <= 4; ++m) s[m] = p0;
  for (int m = 1; m <= 8; ++m) s[m + 4] = x[m];
  for (int m = 13; m < 17; ++m) s[m] = p9;
  const __m128i eight = _mm_set1_epi16(8);
  for (int n = 1; n <= 8; ++n) {
    const __m128i* t = s + n;
    __m128i sum = _mm_add_epi16(_mm_add_epi16(t[0], t[1]), _mm_add_epi16(t[7], t[8]));
    const __m128i twos = _mm_add_epi16(_mm_add_epi16(t[2], t[3]), _mm_add_epi16(t[5], t[6]));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_slli_epi16(twos, 1), _mm_slli_epi16(t[4], 2)));
    f[n] = _mm_srai_epi16(_mm_add_epi16(sum, eight), 4);
  }
}

KZ_SSE2 inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Deblocking of one group of lines, one line per 16-bit lane: x[0..9] are
// the ten samples across the edge. lanes: 4 for a vertical edge (the rows of
// a strip), 8 for a horizontal one (8 columns). Returns 0 when nothing
// changes, 1 when x1..x8 were replaced (flat-area mode), 2 when only x4 and
// x5 moved (default mode).
template <bool kVertical>
KZ_SSE2 int FilterLines(__m128i* x, int q) {
  const int laneBits = kVertical ? 0x00FF : 0xFFFF;  // movemask bits of the lanes in use
  const __m128i one = _mm_set1_epi16(1);
  __m128i nearLanes = _mm_setzero_si128();  // per line: pairs differing by at most 1
  for (int i = 1; i < 8; ++i) {
    const __m128i d = _mm_sub_epi16(_mm_max_epi16(x[i], x[i + 1]), _mm_min_epi16(x[i], x[i + 1]));
    nearLanes = _mm_add_epi16(nearLanes, _mm_andnot_si128(_mm_cmpgt_epi16(d, one), one));
  }
  if (kVertical) nearLanes = _mm_unpacklo_epi64(nearLanes, _mm_setzero_si128());  // rows 0..3 only
  __m128i total = _mm_madd_epi16(nearLanes, one);
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
  const int near = _mm_cvtsi128_si32(total);
  const __m128i vq = _mm_set1_epi16(static_cast<int16_t>(q));
  if (kVertical ? near >= 16 : near > 32) {
    const __m128i d18 = AbsDiff(x[1], x[8]);
    if (kVertical) {
      if (!(_mm_extract_epi16(d18, 0) < 2 * q)) return 0;
    } else {
      const __m128i over = _mm_cmpgt_epi16(d18, _mm_set1_epi16(static_cast<int16_t>(2 * q)));
      if (_mm_movemask_epi8(over)) return 0;
    }
    // p0 = x0 where |x0 - x1| < Q (vertical) or <= Q (horizontal), else x1.
    const __m128i d01 = AbsDiff(x[0], x[1]), d98 = AbsDiff(x[9], x[8]);
    const __m128i take0 = kVertical ? _mm_cmpgt_epi16(vq, d01) : _mm_cmpeq_epi16(_mm_cmpgt_epi16(d01, vq), _mm_setzero_si128());
    const __m128i take9 = kVertical ? _mm_cmpgt_epi16(vq, d98) : _mm_cmpeq_epi16(_mm_cmpgt_epi16(d98, vq), _mm_setzero_si128());
    __m128i f[9];
    FlatLanes(x, Select(take0, x[0], x[1]), Select(take9, x[9], x[8]), f);
    for (int n = 1; n <= 8; ++n) x[n] = f[n];
    return 1;
  }
  // Default mode, every line at once.
  __m128i d4 = x[4], d5 = x[5];
  const __m128i go = DefaultModeLanes(x, q, &d4, &d5);
  if (!(_mm_movemask_epi8(go) & laneBits)) return 0;
  x[4] = d4;
  x[5] = d5;
  return 2;
}

// Vertical edge over strips of 4 rows, one row per lane, x[0..9] the ten
// samples across the edge; each strip (64 bits of lanes) chooses its mode
// on its own, without branches: y[1..8] get the filtered samples (x's
// where the strip's mode leaves them).
KZ_SSE2 inline void FilterStrips(const __m128i* x, int q, __m128i* y) {
  const __m128i one = _mm_set1_epi16(1);
  __m128i nearLanes = _mm_setzero_si128();
  for (int i = 1; i < 8; ++i)
    nearLanes = _mm_add_epi16(nearLanes, _mm_andnot_si128(_mm_cmpgt_epi16(AbsDiff(x[i], x[i + 1]), one), one));
  __m128i sums = _mm_madd_epi16(nearLanes, one);             // row pairs
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));  // each strip's count in both of its halves
  const __m128i flat = _mm_cmpgt_epi32(sums, _mm_set1_epi32(15));
  // |x1 - x8| < 2Q on the first row of the strip.
  __m128i d18 = AbsDiff(x[1], x[8]);
  d18 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d18, 0), 0);
  const __m128i bound = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(2 * q)), d18);
  const __m128i flatMask = _mm_and_si128(flat, bound);

  const __m128i vq = _mm_set1_epi16(static_cast<int16_t>(q));
  const __m128i take0 = _mm_cmpgt_epi16(vq, AbsDiff(x[0], x[1]));
  const __m128i take9 = _mm_cmpgt_epi16(vq, AbsDiff(x[9], x[8]));
  __m128i f[9];
  FlatLanes(x, Select(take0, x[0], x[1]), Select(take9, x[9], x[8]), f);
  for (int n = 1; n <= 8; ++n) y[n] = Select(flatMask, f[n], x[n]);
  __m128i d4 = x[4], d5 = x[5];
  const __m128i go = _mm_andnot_si128(flat, DefaultModeLanes(x, q, &d4, &d5));
  y[4] = Select(go, d4, y[4]);
  y[5] = Select(go, d5, y[5]);
}

// Vertical edge over two strips (rows 0..3 and 4..7, one row per lane).
KZ_SSE2 void VerticalEdge8(uint8_t* p, ptrdiff_t stride, int q) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[8], hi[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * stride - 8));
    lo[r] = _mm_unpacklo_epi8(row, zero);
    hi[r] = _mm_unpackhi_epi8(row, zero);
  }
  Transpose8(lo);
  Transpose8(hi);
  __m128i x[10], y[9];
  for (int i = 0; i < 5; ++i) x[i] = lo[i + 3];
  for (int i = 5; i < 10; ++i) x[i] = hi[i - 5];
  FilterStrips(x, q, y);
  for (int i = 1; i < 5; ++i) lo[i + 3] = y[i];
  for (int i = 5; i < 9; ++i) hi[i - 5] = y[i];
  Transpose8(lo);
  Transpose8(hi);
  for (int r = 0; r < 8; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + r * stride - 8), _mm_packus_epi16(lo[r], hi[r]));
}

KZ_SSE2 void HorizontalEdge(uint8_t* p, ptrdiff_t stride, int q) {
  const __m128i zero = _mm_setzero_si128();
  __m128i x[10];
  for (int i = 0; i < 10; ++i)
    x[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (i - 5) * stride)), zero);
  const int mode = FilterLines<false>(x, q);
  const int first = mode == 1 ? 1 : 4, last = mode == 1 ? 8 : 5;
  if (mode)
    for (int i = first; i <= last; ++i)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (i - 5) * stride), _mm_packus_epi16(x[i], x[i]));
}

KZ_SSE2 void VerticalEdge(uint8_t* p, ptrdiff_t stride, int q) {
  // Rows of 16 samples from e - 8, widened and transposed: lo[j], hi[j]
  // hold sample e - 8 + j (hi: + 8) of rows 0..3 in lanes 0..3.
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[8], hi[8];
  for (int r = 0; r < 4; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * stride - 8));
    lo[r] = _mm_unpacklo_epi8(row, zero);
    hi[r] = _mm_unpackhi_epi8(row, zero);
  }
  for (int r = 4; r < 8; ++r) lo[r] = hi[r] = zero;
  Transpose8(lo);
  Transpose8(hi);
  __m128i x[10];
  for (int i = 0; i < 5; ++i) x[i] = lo[i + 3];
  for (int i = 5; i < 10; ++i) x[i] = hi[i - 5];
  const int mode = FilterLines<true>(x, q);
  if (!mode) return;
  if (mode == 2) {  // only the two samples at the edge moved
    for (int r = 0; r < 4; ++r) {
      p[r * stride - 1] = static_cast<uint8_t>(_mm_extract_epi16(x[4], 0));
      p[r * stride] = static_cast<uint8_t>(_mm_extract_epi16(x[5], 0));
      x[4] = _mm_srli_si128(x[4], 2);
      x[5] = _mm_srli_si128(x[5], 2);
    }
    return;
  }
  for (int i = 0; i < 5; ++i) lo[i + 3] = x[i];
  for (int i = 5; i < 10; ++i) hi[i - 5] = x[i];
  Transpose8(lo);
  Transpose8(hi);
  for (int r = 0; r < 4; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + r * stride - 8), _mm_packus_epi16(lo[r], hi[r]));
}

// Eight rows of 8 samples from p, widened and transposed: g[j] holds
// column j of rows 0..7, one row per lane.
KZ_SSE2 inline void LoadColumns(const uint8_t* p, ptrdiff_t stride, __m128i* g) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) g[r] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + r * stride)), zero);
  Transpose8(g);
}
KZ_SSE2 inline void StoreColumns(uint8_t* p, ptrdiff_t stride, __m128i* g) {
  Transpose8(g);
  for (int r = 0; r < 8; r += 2) {
    const __m128i two = _mm_packus_epi16(g[r], g[r + 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + r * stride), two);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (r + 1) * stride), _mm_srli_si128(two, 8));
  }
}

// Every vertical edge of a plane, 8 rows at a time, left to right: each
// group of 8 columns is read from src once, transposed, filtered at its
// left and right edges and written to dst once it is final (the copy is
// this pass).
KZ_SSE2 void VerticalPass(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q) {
  for (int row = 0; row < height; row += 8) {
    const uint8_t* s = src + row * stride;
    uint8_t* d = dst + row * stride;
    __m128i a[8], b[8], x[10], y[9];
    LoadColumns(s, stride, a);
    for (int c = 8; c < width; c += 8) {
      LoadColumns(s + c, stride, b);
      for (int i = 0; i < 5; ++i) x[i] = a[i + 3];
      for (int i = 5; i < 10; ++i) x[i] = b[i - 5];
      FilterStrips(x, q, y);
      for (int i = 1; i < 5; ++i) a[i + 3] = y[i];
      for (int i = 5; i < 9; ++i) b[i - 5] = y[i];
      StoreColumns(d + c - 8, stride, a);
      for (int i = 0; i < 8; ++i) a[i] = b[i];
    }
    StoreColumns(d + width - 8, stride, a);
  }
}

KZ_SSE2 void HorizontalPass(uint8_t* p, ptrdiff_t stride, int width, int height, int q) {
  for (int e = 8; e + 8 <= height; e += 8)
    for (int x = 0; x < width; x += 8) HorizontalEdge(p + e * stride + x, stride, q);
}

}  // namespace

void InstallSse2(DspTable* t, uint32_t flags) {
  if (!(flags & kCpuSse2)) return;
  t->idctPut = IdctPut;
  t->idctAdd = IdctAdd;
  t->mc16[1] = McH<16>;
  t->mc16[2] = McV<16>;
  t->mc16[3] = McHV<16>;
  t->mc8[1] = McH<8>;
  t->mc8[2] = McV<8>;
  t->mc8[3] = McHV<8>;
  t->convertPair[1] = ConvertYuy2;
  t->verticalEdge = VerticalEdge;
  t->verticalEdge8 = VerticalEdge8;
  t->horizontalEdge = HorizontalEdge;
  t->verticalPass = VerticalPass;
  t->horizontalPass = HorizontalPass;
}

void InitDspX86(DspTable* t, uint32_t flags) {
  InstallSse2(t, flags);
  InstallSsse3(t, flags);
  InstallAvx2(t, flags);
}

}  // namespace kz::dec

#else

namespace kz::dec {
void InitDspX86(DspTable*, uint32_t) {}
}  // namespace kz::dec

#endif
