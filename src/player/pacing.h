// The arithmetic of frame pacing, kept apart from the threads that use it.
#pragma once
#include <cstdint>

namespace kz::player {

// Play time advances at this many times wall time. A factor below 1 (which
// KZ_PLAY_SetPlaySpeed and KZ_PLAY_SetStreamSpeed take unchecked) plays at
// normal speed rather than standing still or running backwards.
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

// Sleep rule of the file and stream threads: milliseconds to sleep this pass
// (0: none). At 4x and more in the fast direction the thread sleeps 1 ms only
// on every (speed / 4)th pass; otherwise 2 ms.
inline uint32_t PassSleepMs(uint32_t* counter, int32_t speedFactor, int32_t fastMode) {
  if (speedFactor >= 4 && fastMode == 1) {
    ++*counter;
    const uint32_t every = static_cast<uint32_t>(speedFactor / 4);
    return *counter % every == 0 ? 1 : 0;
  }
  *counter = 0;
  return 2;
}

// A frame number more than 100 past the previous one is a gap in the recording.
inline bool IsGap(uint32_t frameNo, uint32_t prevFrameNo) { return frameNo > static_cast<uint32_t>(prevFrameNo + 100); }

// End test of the file tick (all unsigned).
// The input-ended condition waits until the queued frames are shown: the
// last few frames of a file fit in less than 2048 bytes, and ending while
// they wait in the queue would never show them.
inline bool FileEnded(uint32_t playTime, uint32_t playFrame, uint32_t duration, uint32_t frameSpan, bool inputEnded,
                      uint32_t remaining, uint32_t queued, bool drained) {
  return static_cast<uint32_t>(playTime + 71) >= duration || playFrame >= frameSpan ||
         (inputEnded && remaining < 2048 && queued == 0) || drained;
}

}  // namespace kz::player
