// The narrow way in for the player's own free functions (the play ticks,
// the seek helpers): the port's private clock, state and steps. Neither the
// export layer nor the tests include it.
#pragma once
#include "player/player_port.h"

namespace kz::player {

struct PortInternals {
  static PlayClock& Clock(PlayerPort& p) { return p.clock; }
  static const PlayClock& Clock(const PlayerPort& p) { return p.clock; }
  static const auto& Open(const PlayerPort& p) { return p.openState; }
  static auto& Open(PlayerPort& p) { return p.openState; }
  static const auto& Callbacks(const PlayerPort& p) { return p.callbacks; }
  static bool RunFrameCallbacks(PlayerPort& p, Session& s, FrameRecord& frame) { return p.RunFrameCallbacks(s, frame); }
  static void PostEndMessage(PlayerPort& p) { p.PostEndMessage(); }
  static void StopSoundForReposition(PlayerPort& p, bool* wasOn) { p.StopSoundForReposition(wasOn); }
  static void RestartSoundAfterReposition(PlayerPort& p, bool wasOn) { p.RestartSoundAfterReposition(wasOn); }
  static void Wake(PlayerPort& p) { p.Wake(); }
};

}  // namespace kz::player
