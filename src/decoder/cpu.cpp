#include "decoder/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kz::dec {

uint32_t CpuFlags() {
  uint32_t flags = 0;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  if ((edx >> 26) & 1) flags |= kCpuSse2;
  if (flags && ((ecx >> 9) & 1)) flags |= kCpuSsse3;
  const bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
  if (flags && osxsave && avx) {
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if ((xcr0Low & 6) == 6 && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && ((b7 >> 5) & 1)) flags |= kCpuAvx2;
  }
#endif
  return flags;
}

}  // namespace kz::dec
