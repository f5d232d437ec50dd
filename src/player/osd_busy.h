// The process-wide flag that serialises on-screen text drawing across ports.
#pragma once

namespace kz::player {
void ClearOsdBusyFlag();
}  // namespace kz::player
