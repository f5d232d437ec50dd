#include "api/port_open.h"

namespace kz::api {

namespace {

// Claims the free entry i for an Ex open being tried on it.
bool Claim(int i) {
  platform::LockGuard guard(TableLock());
  PortEntry& entry = PortTable()[i];
  if (!entry.isFree) return false;
  entry.isFree = 0;
  return true;
}

void Unclaim(int i) {
  platform::LockGuard guard(TableLock());
  PortTable()[i].isFree = 1;
}

}  // namespace

int32_t OpenOnFreePort(const std::function<bool(PlayerPort&)>& open, int32_t failure) {
  for (int i = 0; i < kPortCount; ++i) {
    if (!Claim(i)) continue;
    PlayerPort& port = Players()[i];
    bool opened = false;
    try {
      opened = open(port);
    } catch (...) {
      Unclaim(i);
      throw;
    }
    if (!opened) {
      Unclaim(i);
      continue;
    }
    const uint32_t handle = HandleOf(i);
    port.TakenByHandle(handle);
    platform::LockGuard guard(TableLock());
    PortTable()[i] = PortEntry{handle, 0, 1};
    return static_cast<int32_t>(handle);
  }
  return failure;
}

void TakeByNumber(int index) {
  platform::LockGuard guard(TableLock());
  PortTable()[index] = PortEntry{HandleOf(index), 0, 0};
}

int32_t TakeByNumber(int index, const std::function<bool(PlayerPort&)>& open) {
  PlayerPort& port = Players()[index];
  if (!open(port)) return 0;
  // Opened by number: end messages carry the number, not an old handle.
  port.TakenByHandle(0);
  TakeByNumber(index);
  return 1;
}

void FreeAfterClose(int index) {
  if (index < 0 || index >= kPortCount) return;
  platform::LockGuard guard(TableLock());
  PortEntry& entry = PortTable()[index];
  if (entry.handle != 0) {
    entry.handle = 0;
    entry.isFree = 1;
  }
}

int32_t CloseAndFree(int32_t reference, const std::function<void(PlayerPort&)>& close) {
  const int index = ResolvePort(reference);
  if (index < 0) return 0;
  close(Players()[index]);
  FreeAfterClose(index);
  return 1;
}

}  // namespace kz::api
