// Choice of the kernel table per implementation.
#include "decoder/cpu.h"
#include "decoder/dsp.h"
#include "decoder/dsp_x86.h"

namespace kz::dec {
namespace {

DspTable Make(uint32_t cpuMask) {
  DspTable t{};
  InitDsp(&t, cpuMask);
  return t;
}

}  // namespace

void InitDsp(DspTable* dsp, uint32_t cpuMask) {
  InitDspPortable(dsp);
  InitDspX86(dsp, cpuMask & CpuFlags());
}

// The vectorised implementation starts from the portable entries and
// replaces those it has kernels for; entries without one stay portable.
const DspTable* GetDsp(DspVariant variant) {
  static const DspTable portable = Make(0);
  static const DspTable vectorised = Make(~0u);
  return variant == DspVariant::Vectorised ? &vectorised : &portable;
}

}  // namespace kz::dec
