// Vectorised kernel entries for x86 processors, by tier.
#pragma once
#include <cstdint>

#include "decoder/dsp.h"

namespace kz::dec {

// Replaces entries with the kernels of every tier whose CpuFlag is in
// flags, lowest tier first; a tier whose flag is missing installs nothing.
void InitDspX86(DspTable* dsp, uint32_t flags);

// The tiers, each returning early without its flag (dsp_x86.cpp,
// dsp_ssse3.cpp, dsp_avx2.cpp).
void InstallSse2(DspTable* dsp, uint32_t flags);
void InstallSsse3(DspTable* dsp, uint32_t flags);
void InstallAvx2(DspTable* dsp, uint32_t flags);

}  // namespace kz::dec
