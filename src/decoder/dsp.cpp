// Choice of the kernel table per implementation.
#include "decoder/cpu.h"
#include "decoder/dsp.h"
#include "decoder/dsp_x86.h"

namespace kz::dec {
namespace {

DspTable MakePortable() {
  DspTable t{};
  InitDspPortable(&t);
  return t;
}

// The vectorised implementation starts from the portable entries and
// replaces those it has kernels for; entries without one stay portable.
DspTable MakeVectorised() {
  DspTable t = MakePortable();
  if (QueryCpu().sse2) InstallSse2(&t);
  return t;
}

}  // namespace

const DspTable* GetDsp(DspVariant variant) {
  static const DspTable portable = MakePortable();
  static const DspTable vectorised = MakeVectorised();
  return variant == DspVariant::Vectorised ? &vectorised : &portable;
}

}  // namespace kz::dec
