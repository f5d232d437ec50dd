// Millisecond clocks: TickMs behaves like GetTickCount, TimeMs like timeGetTime.
// Both wrap at 2^32 ms; compare with unsigned differences.
#pragma once
#include <cstdint>

namespace kz::platform {
uint32_t TickMs();
uint32_t TimeMs();
}  // namespace kz::platform
