// Kernel checker: every vectorised entry of the decoder's kernel table,
// tier by tier, against the portable entry on random and edge inputs, and
// an optional timing of each (ns per call, tier against portable).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "decoder/dsp.h"

namespace kz::checkasm {

class Context {
public:
  Context(const dec::DspTable& ref, const dec::DspTable& cur, const dec::DspTable& prev, const char* tier,
          uint32_t seed, bool bench)
      : ref(ref), cur(cur), prev(prev), rng(seed), tier_(tier), bench_(bench) {}

  const dec::DspTable& ref;   // portable entries
  const dec::DspTable& cur;   // the tier under test
  const dec::DspTable& prev;  // the tier below it (an entry equal to it was checked there)
  std::mt19937 rng;

  // Starts a kernel: false (skip it) when this tier brings no kernel of its own.
  template <class Fn>
  bool Begin(const char* name, Fn curFn, Fn prevFn) {
    if (curFn == prevFn) return false;
    name_ = name;
    failedHere_ = false;
    ++checked_;
    return true;
  }
  // Checks the entry `entry` of this tier when it brings one:
  // check(portable kernel, tier kernel).
  template <class Fn, class Check>
  void Run(const char* name, Fn dec::DspTable::*entry, Check check) {
    if (!Begin(name, cur.*entry, prev.*entry)) return;
    check(ref.*entry, cur.*entry);
    End();
  }

  // Reports a mismatch (once per kernel; the first one is shown).
  template <class... A>
  void Fail(const char* what, A... args) {
    if (!failedHere_) {
      std::printf("FAIL %-24s %-6s ", name_, tier_);
      std::printf(what, args...);
      std::printf("\n");
      ++failed_;
    }
    failedHere_ = true;
  }
  bool Failed() const { return failedHere_; }
  void End() {
    if (!failedHere_) std::printf("ok   %-24s %s\n", name_, tier_);
  }

  // Times refCall and curCall (each one kernel call) when benchmarking.
  template <class R, class C>
  void Bench(R refCall, C curCall) {
    if (!bench_ || failedHere_) return;
    const double r = NsPerCall(refCall), c = NsPerCall(curCall);
    std::printf("     %-24s %-6s %9.1f ns  portable %9.1f ns  x%.2f\n", name_, tier_, c, r, r / c);
  }

  uint8_t Byte() { return static_cast<uint8_t>(rng()); }
  int Range(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); }
  // n samples around a random level, at most spread away from it (0..255).
  void FillNear(uint8_t* p, size_t n, int spread);

  int checked() const { return checked_; }
  int failed() const { return failed_; }

private:
  template <class F>
  static double NsPerCall(F call) {
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
      const int n = 2000;
      const auto t0 = Clock::now();
      for (int i = 0; i < n; ++i) call();
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
      if (ns < best) best = ns;
    }
    return best;
  }

  const char* tier_;
  const char* name_ = "";
  bool bench_;
  bool failedHere_ = false;
  int checked_ = 0, failed_ = 0;
};

// One checker per kernel family.
void CheckTransform(Context& c);
void CheckPrediction(Context& c);
void CheckDeblock(Context& c);
void CheckOutput(Context& c);
void CheckPicture(Context& c);
// The bit reader (once, not per tier); 1 on a mismatch.
int CheckBitReader(uint32_t seed);

}  // namespace kz::checkasm
