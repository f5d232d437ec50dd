#include "api/port_table.h"

#include <cstdint>

namespace kz::api {
namespace {
PortEntry g_table[kPortCount] = {};
// Constructed before the entry point runs, destroyed at unload (each closes
// what is still open on it).
PlayerPort g_players[kPortCount + 1];
}  // namespace

PortEntry* PortTable() { return g_table; }

platform::CriticalSection& TableLock() {
  static platform::CriticalSection lock;
  return lock;
}

platform::CriticalSection& SpareLock() {
  static platform::CriticalSection lock;
  return lock;
}
PlayerPort* Players() { return g_players; }

uint32_t HandleOf(int index) {
  if (sizeof(void*) == 4) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_players[index]));
  // 64-bit addresses do not fit the 32-bit handle: a fixed scheme instead.
  return 0x4B5A0000u + static_cast<uint32_t>(index) * 0x100u;
}

int ResolvePort(int32_t reference) {
  platform::LockGuard guard(TableLock());
  if (reference >= 0 && reference < kPortCount) return g_table[reference].handleOnly ? -1 : reference;
  if (reference == kPortCount) return -1;
  for (int i = 0; i < kPortCount; ++i)
    if (g_table[i].handle == static_cast<uint32_t>(reference)) return i;
  return -1;
}

void OnProcessAttach() {
  platform::LockGuard guard(TableLock());
  for (int i = 0; i < kPortCount; ++i) {
    g_players[i].portNumber = i;
    g_table[i].isFree = 1;
    g_table[i].handle = 0;
  }
  // The spare is no port: it has no display, picture state or number.
  g_players[kSpareIndex].portNumber = -1;
}

#ifndef _WIN32
// Load-time counterpart of the DLL's process attach; defined after the
// players in this file, so it runs after their construction.
namespace {
struct ProcessAttach {
  ProcessAttach() { OnProcessAttach(); }
} g_attach;
}  // namespace
#endif

}  // namespace kz::api
