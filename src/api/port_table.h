// The 129 players (128 ports and the spare) and the table that maps port
// references to them. Every read and change of the table holds its lock, so
// each change is one step to every other thread; the opens themselves run
// outside it (a port's own open lock keeps two opens of one port apart).
#pragma once
#include <cstdint>

#include "platform/lock.h"
#include "player/player_port.h"

namespace kz::api {

constexpr int kPortCount = 128;
constexpr int kSpareIndex = 128;

struct PortEntry {
  uint32_t handle;
  uint32_t isFree;
  uint32_t handleOnly;
};

PortEntry* PortTable();        // kPortCount entries
PlayerPort* Players();         // kPortCount + 1 objects; the last is the spare
uint32_t HandleOf(int index);  // distinct, non-zero, outside 0..128

platform::CriticalSection& TableLock();
// Held by KZ_PLAY_SearchPicture while it uses the spare.
platform::CriticalSection& SpareLock();

// Index 0..127 of the port the reference names, or -1.
int ResolvePort(int32_t reference);

// Writes each port's number and frees every entry (process attach).
void OnProcessAttach();

}  // namespace kz::api
