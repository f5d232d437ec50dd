// SSSE3 and AVX2 tiers: kernels that pay on wider or byte-shuffling
// instructions; every entry they leave alone keeps the SSE2 kernel.
#include "decoder/cpu.h"
#include "decoder/dsp_x86.h"

#if defined(__i386__) || defined(__x86_64__)

namespace kz::dec {

void InstallSsse3(DspTable*, uint32_t flags) {
  if (!(flags & kCpuSsse3)) return;
}

void InstallAvx2(DspTable*, uint32_t flags) {
  if (!(flags & kCpuAvx2)) return;
}

}  // namespace kz::dec

#endif
