// SSSE3 tier: the 3-byte RGB layouts, whose packing is three byte shuffles
// per 16 bytes out (SSE2 has no byte shuffle). The channels come from the
// same 128-bit kernels as the SSE2 tier's. This file alone is compiled for
// SSSE3 and includes nothing but the kernel headers.
#include "decoder/cpu.h"
#include "decoder/dsp_x86.h"

#if defined(__i386__) || defined(__x86_64__)
#include "decoder/picture_x86.h"

namespace kz::dec {
namespace {

template <bool kBlueFirst>
void Yuy2ToRgb24(const uint8_t* in, uint8_t* out, int width) {
  simd::Yuy2Row<simd::Rgb24Step<16, kBlueFirst>>(in, out, width);
}

}  // namespace

void InstallSsse3(DspTable* t, uint32_t flags) {
  if (!(flags & kCpuSsse3)) return;
  t->yuy2Row[kToRgb24] = Yuy2ToRgb24<false>;
  t->yuy2Row[kToBgr24] = Yuy2ToRgb24<true>;
}

}  // namespace kz::dec

#endif
