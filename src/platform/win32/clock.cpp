#include <windows.h>
#include <mmsystem.h>

#include "platform/clock.h"

namespace kz::platform {

uint32_t TickMs() { return GetTickCount(); }
uint32_t TimeMs() { return timeGetTime(); }

}  // namespace kz::platform
