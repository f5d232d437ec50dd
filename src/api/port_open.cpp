#include "api/port_open.h"

namespace kz::api {

int32_t OpenOnFreePort(const std::function<bool(PlayerPort&)>& open, int32_t failure) {
  PortEntry* table = PortTable();
  for (int i = 0; i < kPortCount; ++i) {
    if (!table[i].isFree) continue;
    PlayerPort& port = Players()[i];
    if (!open(port)) continue;
    uint32_t handle = HandleOf(i);
    port.openedByHandle = 1;
    port.handleValue = handle;
    table[i] = PortEntry{handle, 0, 1};
    return static_cast<int32_t>(handle);
  }
  return failure;
}

void TakeByNumber(int index) { PortTable()[index] = PortEntry{HandleOf(index), 0, 0}; }

void FreeAfterClose(int index) {
  if (index < 0 || index >= kPortCount) return;
  PortEntry& entry = PortTable()[index];
  if (entry.handle != 0) {
    entry.handle = 0;
    entry.isFree = 1;
  }
}

}  // namespace kz::api
