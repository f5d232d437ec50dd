// Usage: checkasm [--bench] [--seed=N] [--cpumask=HEX]
// Runs every checker for every tier the processor (and the mask) allows,
// lowest first; exit status 1 on any mismatch.
#include "checkasm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoder/cpu.h"

namespace kz::checkasm {

void Context::FillNear(uint8_t* p, size_t n, int spread) {
  const int base = Range(0, 255);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(std::clamp(base + Range(-spread, spread), 0, 255));
}

}  // namespace kz::checkasm

int main(int argc, char** argv) {
  using namespace kz;
  bool bench = false;
  uint32_t seed = 20261218, mask = ~0u;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--bench")) bench = true;
    else if (!std::strncmp(argv[i], "--seed=", 7)) seed = static_cast<uint32_t>(std::strtoul(argv[i] + 7, nullptr, 0));
    else if (!std::strncmp(argv[i], "--cpumask=", 10)) mask = static_cast<uint32_t>(std::strtoul(argv[i] + 10, nullptr, 16));
    else {
      std::fprintf(stderr, "usage: %s [--bench] [--seed=N] [--cpumask=HEX]\n", argv[0]);
      return 2;
    }
  }
  struct Tier {
    const char* name;
    uint32_t flag;
  };
  const Tier tiers[] = {{"sse2", dec::kCpuSse2}, {"ssse3", dec::kCpuSsse3}, {"avx2", dec::kCpuAvx2}};
  const uint32_t have = dec::CpuFlags() & mask;
  std::printf("checkasm: seed %u, processor flags 0x%x, mask 0x%x\n", seed, dec::CpuFlags(), mask);

  dec::DspTable ref{}, prev{}, cur{};
  dec::InitDsp(&ref, 0);
  prev = ref;
  uint32_t upTo = 0;
  int checked = 1, failed = checkasm::CheckBitReader(seed);
  for (const Tier& t : tiers) {
    upTo |= t.flag;
    if (!(have & t.flag)) {
      std::printf("--   %s not available\n", t.name);
      continue;
    }
    // The table with every tier up to this one, as the decoder builds it:
    // a kernel of a lower tier stays where this tier has none.
    dec::InitDsp(&cur, have & upTo);
    checkasm::Context c(ref, cur, prev, t.name, seed, bench);
    checkasm::CheckTransform(c);
    checkasm::CheckPrediction(c);
    checkasm::CheckDeblock(c);
    checkasm::CheckOutput(c);
    checkasm::CheckPicture(c);
    checked += c.checked();
    failed += c.failed();
    prev = cur;
  }
  std::printf("checkasm: %d kernels checked, %d failed\n", checked, failed);
  return failed ? 1 : 0;
}
