// The tests' view into a port's private state: what the engine did, read
// without a verb of its own (the clock as the play tick sees it, open flags,
// armed thresholds). Tests change a port only through its public calls.
#pragma once
#include <cstdint>

#include "player/player_port.h"

namespace kz {

struct PlayerPortAccess {
  static player::ClockSnapshot Clock(const PlayerPort& p) { return p.clock.Snapshot(); }
  static bool SoundOn(const PlayerPort& p) { return p.clock.SoundOn(); }
  static uint32_t StreamPollMs(const PlayerPort& p) { return p.clock.StreamPollMs(); }
  static int32_t IsOpen(const PlayerPort& p) { return p.openState.isOpen.load(); }
  static int32_t OpenedByHandle(const PlayerPort& p) { return p.openState.openedByHandle.load(); }
  static uint32_t HandleValue(const PlayerPort& p) { return p.openState.handleValue.load(); }
  static uint32_t SourceBufferThreshold(const PlayerPort& p) { return p.callbacks.sourceBufferThreshold.load(); }
};

}  // namespace kz
