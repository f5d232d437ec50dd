// Vectorised kernel entries for x86 processors.
#pragma once
#include "decoder/dsp.h"

namespace kz::dec {

// Replaces the entries that have SSE2 kernels (processor must have SSE2).
void InstallSse2(DspTable* dsp);

}  // namespace kz::dec
