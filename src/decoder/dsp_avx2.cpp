// SSSE3 and AVX2 tiers: kernels that pay on wider or byte-shuffling
// instructions; every entry they leave alone keeps the SSE2 kernel. This
// file alone is compiled for AVX2 and includes nothing but the kernel
// headers, so no AVX2 code can reach a shared inline function.
#include "decoder/cpu.h"
#include "decoder/dsp_x86.h"

#if defined(__i386__) || defined(__x86_64__)
#include "decoder/deblock_x86.h"

namespace kz::dec {
namespace {

// 16-row bands (four strips per vector), the last 8 rows with 8 lanes.
void VerticalPass(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q) {
  int row = 0;
  for (; row + 16 <= height; row += 16)
    simd::VerticalBand<simd::V256>(dst + row * stride, src + row * stride, stride, width, q);
  if (row < height) simd::VerticalBand<simd::V128>(dst + row * stride, src + row * stride, stride, width, q);
}

// Two groups of 8 columns per vector, the last 8 columns with 8 lanes.
void HorizontalPass(uint8_t* p, ptrdiff_t stride, int width, int height, int q) {
  for (int e = 8; e + 8 <= height; e += 8) {
    uint8_t* r = p + e * stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) simd::HorizontalGroups<simd::V256>(r + x, stride, q);
    if (x < width) simd::HorizontalGroups<simd::V128>(r + x, stride, q);
  }
}

}  // namespace

void InstallSsse3(DspTable*, uint32_t flags) {
  if (!(flags & kCpuSsse3)) return;
}

void InstallAvx2(DspTable* t, uint32_t flags) {
  if (!(flags & kCpuAvx2)) return;
  t->verticalPass = VerticalPass;
  t->horizontalPass = HorizontalPass;
}

}  // namespace kz::dec

#endif
