// Several recordings played in step: one port each, aligned by their
// recorded wall-clock time, driven by one clock. One recording is the
// simplest case of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "recording.h"

namespace kzplay {

struct Camera {
  std::string path;
  KZ_PORT port = 0;
  KZ_HWND window = 0;
  RecordingInfo info;
  int64_t startWallMs = 0;  // the recording's start time; 0 when it has none
  int64_t offsetMs = 0;     // where it starts on the group's time line
  bool before = false;      // the group's time is before its start: hidden, held at its first frame
  bool held = false;        // paused by the group: its picture is ahead of the group's time
};

// The library's speed factors, 1/16 to 16, as a level: 0 normal, +n 2^n
// faster, -n 2^n slower.
struct Speed {
  int level = 0;
  double Rate() const { return level >= 0 ? double(1 << level) : 1.0 / double(1 << -level); }
  std::string Text() const;
  // The level whose factor is nearest to rate; false for a rate outside 1/16..16.
  static bool FromRate(double rate, Speed* out);
};

class CameraGroup {
public:
  static constexpr int64_t kFrameMs = 40;

  // Offsets from the start times (all present), else all 0.
  explicit CameraGroup(std::vector<Camera> cameras);
  std::vector<Camera>& cameras() { return cameras_; }
  const std::vector<Camera>& cameras() const { return cameras_; }

  // The group's time line: 0 is the earliest start; it ends with the
  // latest end.
  int64_t Span() const;
  int64_t FirstWallMs() const { return firstWall_; }
  bool HasWallClock() const { return firstWall_ != 0; }
  // Where the pictures are now: the latest picture of a camera that is
  // playing its part, else the group's clock.
  int64_t Now() const;

  bool paused() const { return paused_; }
  const Speed& speed() const { return speed_; }

  // Starts every port in its window and goes to t (paused or not).
  void Start(int64_t t, bool paused, Speed speed);
  // Every camera to the frame at t on the time line (exact: from the key
  // frame before, at most one group decoded per port).
  void Seek(int64_t t);
  void SetPaused(bool paused);
  void SetSpeed(Speed speed);
  // One frame on (+1) or back (-1) on every camera; pauses.
  void Step(int direction);
  // Keeps the cameras in step; call often while playing. True when the
  // whole time line has been played.
  bool Tick();
  // The camera's picture on the time line.
  int64_t CameraTime(const Camera& c) const;
  // Its frames lie from its offset to its last frame's time, both included.
  bool Covers(const Camera& c, int64_t t) const { return t >= c.offsetMs && t <= c.offsetMs + c.info.durationMs; }

private:
  uint32_t FrameAt(const Camera& c, int64_t local) const;
  void Resume(Camera& c);
  void Anchor(int64_t t);
  int64_t Clock() const;
  void Park(Camera& c);

  std::vector<Camera> cameras_;
  int64_t firstWall_ = 0;
  bool paused_ = true;
  Speed speed_;
  int64_t anchorTime_ = 0;
  uint64_t anchorTick_ = 0;
};

uint64_t TickMs();

}  // namespace kzplay
