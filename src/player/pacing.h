// The arithmetic of frame pacing, kept apart from the threads that use it.
#pragma once
#include <cstdint>

namespace kz::player {

// The top of the speed ladder (KZ_PLAY_Fast and KZ_PLAY_Slow go up to it).
// A fast factor past it plays flat out: every frame is decoded, shown and
// called back as soon as the one before is done, without asking the clock.
constexpr int32_t kLadderTop = 16;

inline bool FlatOut(int32_t speedFactor, int32_t fastMode) { return fastMode == 1 && speedFactor > kLadderTop; }

// Play time advances at this many times wall time. A factor below 1 (which
// KZ_PLAY_SetPlaySpeed and KZ_PLAY_SetStreamSpeed take unchecked) plays at
// normal speed rather than standing still or running backwards. A slow
// factor paces as asked, however large.
inline double Rate(int32_t speedFactor, int32_t fastMode) {
  if (speedFactor < 1) return 1.0;
  if (fastMode == 1) return static_cast<double>(speedFactor);
  return 1.0 / static_cast<double>(speedFactor);
}

// File tick: the frame last shown is not yet over.
inline bool FileFrameNotOver(uint32_t now, uint32_t baseTick, uint32_t baseTime, uint32_t playTime, double rate) {
  const double elapsed = static_cast<double>(static_cast<int64_t>(static_cast<uint32_t>(now - baseTick)));
  const double due = static_cast<double>(static_cast<uint32_t>(playTime - baseTime));
  return due > elapsed * rate;
}

// Paced tick: elapsed x rate truncated to an integer, compared on 32 bits.
inline bool PacedFrameNotDue(uint32_t now, uint32_t baseTick, uint32_t baseTime, uint32_t playTime, double rate) {
  const double elapsed = static_cast<double>(static_cast<int64_t>(static_cast<uint32_t>(now - baseTick)));
  const uint32_t scaled = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(elapsed * rate)));
  return scaled < static_cast<uint32_t>(playTime - baseTime);
}

// A frame number more than 100 past the previous one is a gap in the recording.
inline bool IsGap(uint32_t frameNo, uint32_t prevFrameNo) { return frameNo > static_cast<uint32_t>(prevFrameNo + 100); }

// End of a stream whose play time nears its duration (a stream is told its
// duration only when it is not endless), and the fill level below which the
// bytes left after the input ended cannot hold another frame.
constexpr uint32_t kEndMarginMs = 71;
constexpr uint32_t kEndRemainBytes = 2048;

}  // namespace kz::player
