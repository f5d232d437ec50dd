// Tests that need a window system skip without one on a developer's
// machine, but fail in CI (CI=true), which always provides one (Xvfb): a
// missing display there is a broken set-up, not a reason to pass.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kztest {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace kztest

// Use at the top of a test body, after finding out whether a display is there.
#define KZ_NEED_DISPLAY(available)                                                              \
  do {                                                                                          \
    if (!(available)) {                                                                         \
      if (::kztest::InCi()) FAIL() << "no display, and CI must provide one (Xvfb, DISPLAY)";    \
      GTEST_SKIP() << "no display";                                                             \
    }                                                                                           \
  } while (0)
