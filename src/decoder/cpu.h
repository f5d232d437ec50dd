// Processor feature query for the kernel tiers (SSE2, SSSE3, AVX2). Each
// flag means the tier's kernels may run: the instructions exist and, for
// AVX2, the operating system saves the YMM registers (XGETBV). SSSE3 pays
// only where its byte shuffle does (packing 3-byte pixels); the decoder's
// own kernels gain nothing from it over SSE2.
#pragma once
#include <cstdint>

namespace kz::dec {

enum CpuFlag : uint32_t {
  kCpuSse2 = 1u << 0,   // CPUID 1, EDX bit 26
  kCpuSsse3 = 1u << 1,  // CPUID 1, ECX bit 9
  kCpuAvx2 = 1u << 2,   // CPUID 7, EBX bit 5, with AVX, OSXSAVE and XCR0 bits 1..2
};

// The flags of this processor.
uint32_t CpuFlags();

}  // namespace kz::dec
