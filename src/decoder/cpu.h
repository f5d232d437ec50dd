// Processor feature query for the implementation choice.
#pragma once

namespace kz::dec {

struct CpuFeatures {
  bool sse;    // CPUID 1, EDX bit 25
  bool sse2;   // CPUID 1, EDX bit 26
  bool ssse3;  // CPUID 1, ECX bit 9
};

CpuFeatures QueryCpu();

}  // namespace kz::dec
