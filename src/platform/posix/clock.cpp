#include <time.h>

#include "platform/clock.h"

namespace kz::platform {

uint32_t TickMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t TimeMs() { return TickMs(); }

}  // namespace kz::platform
