// SSE2 kernels of the vectorised implementation. Each gives exactly the
// portable kernel's result: the transform keeps the same 32-bit sums and
// the same 16-bit saturation between the passes (packssdw), the half-sample
// averages are the same rounded averages (pavgb, cascaded for the
// diagonal), the YUY2 output is the same interleave, and the filter makes
// the same decisions per group of lines (every sum it forms fits in 16
// bits). The picture conversions are picture_x86.h's 128-bit kernels; the
// 3-byte RGB layouts wait for SSSE3's byte shuffle.
#include "decoder/dsp_x86.h"

#include "decoder/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include "decoder/deblock_x86.h"
#include "decoder/idct_x86.h"
#include "decoder/picture_x86.h"

namespace kz::dec {
namespace {

KZ_SSE2 void IdctPut(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  __m128i v[8];
  simd::IdctRows<simd::PackShifted<16>>(block, v);
  simd::PutBlock(dst, stride, v);
}

KZ_SSE2 void IdctAdd(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  __m128i v[8];
  simd::IdctRows<simd::PackShifted<16>>(block, v);
  simd::AddBlock(dst, stride, v);
}

KZ_SSE2 void IdctPut2(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset) {
  IdctPut(dst, stride, left);
  IdctPut(dst + rightOffset, stride, right);
}

KZ_SSE2 void IdctAdd2(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset) {
  IdctAdd(dst, stride, left);
  IdctAdd(dst + rightOffset, stride, right);
}

KZ_SSE2 void DcPut(uint8_t* dst, ptrdiff_t stride, int value) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value < 0 ? 0 : (value > 255 ? 255 : value)));
  for (int r = 0; r < 8; ++r) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), v);
}

// Adds with unsigned saturation: value up, or -value down, at most 255.
KZ_SSE2 void DcAdd(uint8_t* dst, ptrdiff_t stride, int value) {
  const int magnitude = value < 0 ? -value : value;
  const __m128i v = _mm_set1_epi8(static_cast<char>(magnitude > 255 ? 255 : magnitude));
  for (int r = 0; r < 8; ++r) {
    __m128i* d = reinterpret_cast<__m128i*>(dst + r * stride);
    const __m128i p = _mm_loadl_epi64(d);
    _mm_storel_epi64(d, value < 0 ? _mm_subs_epu8(p, v) : _mm_adds_epu8(p, v));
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

#if defined(__i386__)
// The i386 baseline has no SSE, so memcpy moves a row as 32-bit words;
// x86-64's already moves it with one vector load and store.
template <int W>
KZ_SSE2 void McCopy(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h) {
  for (int j = 0; j < h; j += 2, dst += 2 * stride, src += 2 * stride) {  // h is 16 or 8
    const __m128i a = Load<W>(src), b = Load<W>(src + stride);
    Store<W>(dst, a);
    Store<W>(dst + stride, b);
  }
}
#endif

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
  for (; i + 16 <= width; i += 16) simd::Yuy2Pixels16(y0 + i, y1 + i, u + i / 2, v + i / 2, o0 + 2 * i, o1 + 2 * i);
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

KZ_SSE2 void ConvertYuy2Expanded(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                                 uint8_t* o1, int width) {
  simd::ExpandedYuy2<simd::V128>(y0, y1, u, v, o0, o1, width);
}

KZ_SSE2 void VerticalPass(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q) {
  simd::VerticalEdges(dst, src, stride, width, height, q);
}

KZ_SSE2 void HorizontalPass(uint8_t* p, ptrdiff_t stride, int width, int height, int q) {
  simd::HorizontalEdges(p, stride, width, height, q);
}

template <int kKind>
KZ_SSE2 void ExpandRow(uint8_t* row, int n) {
  simd::ExpandRow<simd::V128, kKind>(row, n);
}

template <int kKind>
KZ_SSE2 void ExpandCopy(const uint8_t* src, uint8_t* dst, int n) {
  simd::ExpandCopy<simd::V128, kKind>(src, dst, n);
}

KZ_SSE2 void Yuy2ToI420(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                        int width) {
  simd::Yuy2ToI420<simd::V128>(row0, row1, y0, y1, cb, cr, width);
}

KZ_SSE2 void Yuy2ToBgrx(const uint8_t* in, uint8_t* out, int width) {
  simd::Yuy2Row<simd::BgrxStep<16>>(in, out, width);
}

KZ_SSE2 void Yuy2ToGray(const uint8_t* in, uint8_t* out, int width) {
  simd::Yuy2Row<simd::GrayStep<16>>(in, out, width);
}


}  // namespace

void InstallSse2(DspTable* t, uint32_t flags) {
  if (!(flags & kCpuSse2)) return;
  t->idctPut = IdctPut;
  t->idctAdd = IdctAdd;
  t->idctPut2 = IdctPut2;
  t->idctAdd2 = IdctAdd2;
  t->dcPut = DcPut;
  t->dcAdd = DcAdd;
#if defined(__i386__)
  t->mc16[0] = McCopy<16>;
  t->mc8[0] = McCopy<8>;
#endif
  t->mc16[1] = McH<16>;
  t->mc16[2] = McV<16>;
  t->mc16[3] = McHV<16>;
  t->mc8[1] = McH<8>;
  t->mc8[2] = McV<8>;
  t->mc8[3] = McHV<8>;
  t->convertPair[1] = ConvertYuy2;
  t->convertYuy2Expanded = ConvertYuy2Expanded;
  t->verticalPass = VerticalPass;
  t->horizontalPass = HorizontalPass;
  t->expandRow[kExpandPackedBytes] = ExpandRow<kExpandPackedBytes>;
  t->expandRow[kExpandLumaBytes] = ExpandRow<kExpandLumaBytes>;
  t->expandRow[kExpandChromaBytes] = ExpandRow<kExpandChromaBytes>;
  t->expandCopy[kExpandPackedBytes] = ExpandCopy<kExpandPackedBytes>;
  t->expandCopy[kExpandLumaBytes] = ExpandCopy<kExpandLumaBytes>;
  t->expandCopy[kExpandChromaBytes] = ExpandCopy<kExpandChromaBytes>;
  t->yuy2ToI420 = Yuy2ToI420;
  t->yuy2Row[kToBgrx] = Yuy2ToBgrx;
  t->yuy2Row[kToGray] = Yuy2ToGray;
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
