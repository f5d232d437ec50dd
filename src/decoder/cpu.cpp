#include "decoder/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kz::dec {

CpuFeatures QueryCpu() {
  CpuFeatures f{false, false, false};
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.sse = (edx >> 25) & 1;
    f.sse2 = (edx >> 26) & 1;
    f.ssse3 = (ecx >> 9) & 1;
  }
#endif
  return f;
}

}  // namespace kz::dec
