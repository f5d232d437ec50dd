#include "play_grid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kzplay {

uint64_t TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Speed::Text() const {
  if (level == 0) return "1x";
  return level > 0 ? std::to_string(1 << level) + "x" : "1/" + std::to_string(1 << -level) + "x";
}

bool Speed::FromRate(double rate, Speed* out) {
  if (!(rate >= 1.0 / 16 - 1e-9 && rate <= 16 + 1e-9)) return false;
  out->level = static_cast<int>(std::lround(std::log2(rate)));
  return true;
}

CameraGroup::CameraGroup(std::vector<Camera> cameras) : cameras_(std::move(cameras)) {
  bool all = !cameras_.empty();
  for (const Camera& c : cameras_) all = all && c.startWallMs != 0;
  if (all) {
    firstWall_ = cameras_[0].startWallMs;
    for (const Camera& c : cameras_) firstWall_ = std::min(firstWall_, c.startWallMs);
  }
  for (Camera& c : cameras_) c.offsetMs = all ? c.startWallMs - firstWall_ : 0;
}

int64_t CameraGroup::Span() const {
  int64_t end = 0;
  for (const Camera& c : cameras_) end = std::max(end, c.offsetMs + int64_t{c.info.durationMs});
  return end;
}

int64_t CameraGroup::CameraTime(const Camera& c) const { return c.offsetMs + KZ_PLAY_GetPlayTime(c.port); }

int64_t CameraGroup::Clock() const {
  if (paused_) return anchorTime_;
  return anchorTime_ + static_cast<int64_t>(static_cast<double>(TickMs() - anchorTick_) * speed_.Rate());
}

int64_t CameraGroup::Now() const {
  int64_t latest = -1;
  for (const Camera& c : cameras_)
    if (!c.before && Covers(c, CameraTime(c))) latest = std::max(latest, CameraTime(c));
  return latest >= 0 ? latest : std::min(Clock(), Span());
}

void CameraGroup::Anchor(int64_t t) {
  anchorTime_ = t;
  anchorTick_ = TickMs();
}

uint32_t CameraGroup::FrameAt(const Camera& c, int64_t local) const {
  if (local <= 0 || c.info.frames == 0) return 0;
  // The key frame at or before local, then whole frames from it.
  uint32_t frame = static_cast<uint32_t>(local / kFrameMs);
  for (const KeyFrameEntry& k : c.info.keyFrames) {
    if (k.timeStamp > local) break;
    frame = k.frameNumber + static_cast<uint32_t>((local - k.timeStamp) / kFrameMs);
  }
  // info.frames is the span of the frame numbers: the last frame is that number.
  return std::min(frame, c.info.frames);
}

void CameraGroup::Resume(Camera& c) {
  KZ_PLAY_Play(c.port, 0);
  if (speed_.level > 0) KZ_PLAY_SetPlaySpeed(c.port, 1 << speed_.level, 0);
  else if (speed_.level < 0) KZ_PLAY_SetPlaySpeed(c.port, 1 << -speed_.level, 1);
  c.held = false;
}

void CameraGroup::Park(Camera& c) {
  KZ_PLAY_Pause(c.port);
  KZ_PLAY_SetCurrentFrameNum(c.port, 0);
  c.before = true;
  c.held = false;
}

void CameraGroup::Start(int64_t t, bool paused, Speed speed) {
  speed_ = speed;
  // A paused port keeps its window painted only once it has shown a frame
  // of its own: let each show its first ones before they all stop (a frame
  // takes 40 ms; the rest of the bound is for a loaded host).
  for (Camera& c : cameras_) KZ_PLAY_Play(c.port, c.window);
  const uint64_t until = TickMs() + 10000;
  for (Camera& c : cameras_)
    while (KZ_PLAY_GetPlayedFrames(c.port) == 0 && c.info.frames > 1 && TickMs() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (Camera& c : cameras_) KZ_PLAY_Pause(c.port);
  paused_ = true;
  Seek(t);
  if (!paused) SetPaused(false);
}

void CameraGroup::Seek(int64_t t) {
  // The last frame lies at Span(), the play time of the last frame.
  t = std::max<int64_t>(0, std::min(t, Span()));
  // Every port holds still while the others move, then all go on together.
  for (Camera& c : cameras_) KZ_PLAY_Pause(c.port);
  for (Camera& c : cameras_) {
    int64_t local = t - c.offsetMs;
    c.held = false;
    if (local < 0) {
      Park(c);
      continue;
    }
    c.before = false;
    KZ_PLAY_SetCurrentFrameNum(c.port, FrameAt(c, local));
  }
  Anchor(t);
  if (!paused_)
    for (Camera& c : cameras_)
      if (!c.before && Covers(c, t)) Resume(c);
}

void CameraGroup::SetPaused(bool paused) {
  if (paused == paused_) return;
  if (paused) {
    int64_t now = Now();
    for (Camera& c : cameras_) KZ_PLAY_Pause(c.port), c.held = false;
    // A port whose tick came late stopped on an earlier frame: every camera
    // stops on the moment of the latest, so the grid shows one moment.
    for (Camera& c : cameras_) {
      if (c.before || !Covers(c, now)) continue;
      const uint32_t frame = FrameAt(c, now - c.offsetMs);
      if (KZ_PLAY_GetPlayedFrames(c.port) != frame) KZ_PLAY_SetCurrentFrameNum(c.port, frame);
    }
    paused_ = true;
    Anchor(now);
    return;
  }
  int64_t now = Now();
  if (now >= Span() - kFrameMs) {
    // Played to the end: start again, as mpv does with a finished file.
    Seek(0);
    now = 0;
  }
  paused_ = false;
  Anchor(now);
  for (Camera& c : cameras_)
    if (!c.before && Covers(c, CameraTime(c))) Resume(c);
}

void CameraGroup::SetSpeed(Speed speed) {
  int64_t now = Now();
  speed_ = speed;
  Anchor(now);
  if (paused_) return;
  for (Camera& c : cameras_)
    if (!c.before && !c.held && Covers(c, CameraTime(c))) Resume(c);
}

void CameraGroup::Step(int direction) {
  SetPaused(true);
  int64_t now = anchorTime_, next = now + direction * kFrameMs;
  if (next < 0 || next > Span()) return;
  for (Camera& c : cameras_) {
    bool was = !c.before && Covers(c, now), will = Covers(c, next);
    if (was && will) {
      // The exact neighbouring frame rather than the play thread's step: a
      // step it has not finished yet swallows the next one, and every port
      // must move by exactly one frame.
      const uint32_t frame = KZ_PLAY_GetPlayedFrames(c.port);
      if (direction > 0) KZ_PLAY_SetCurrentFrameNum(c.port, std::min(frame + 1, c.info.frames));
      else if (frame > 0) KZ_PLAY_SetCurrentFrameNum(c.port, frame - 1);
    } else if (will) {
      c.before = false;
      KZ_PLAY_SetCurrentFrameNum(c.port, FrameAt(c, next - c.offsetMs));
    } else if (next < c.offsetMs && !c.before) {
      Park(c);
    }
  }
  Anchor(next);
}

bool CameraGroup::Tick() {
  if (paused_) return false;
  int64_t clock = Clock();
  // The clock goes no faster than the slowest camera that is playing: a
  // port that falls behind (a loaded machine, a high speed) holds the
  // others back instead of drifting away from them.
  int64_t slowest = -1;
  for (const Camera& c : cameras_) {
    if (c.before || c.held) continue;
    int64_t t = CameraTime(c);
    if (Covers(c, t) && t < c.offsetMs + int64_t{c.info.durationMs} - kFrameMs)
      slowest = slowest < 0 ? t : std::min(slowest, t);
  }
  if (slowest >= 0 && clock > slowest + kFrameMs + kFrameMs / 2) {
    Anchor(slowest + kFrameMs);
    clock = anchorTime_;
  }
  for (Camera& c : cameras_) {
    if (c.before) {
      if (clock >= c.offsetMs) {
        // Its first frame is due: from black to its picture.
        c.before = false;
        Resume(c);
      }
      continue;
    }
    int64_t t = CameraTime(c);
    // A camera on its last frame has nothing left to hold or resume.
    if (!Covers(c, t) || t == c.offsetMs + int64_t{c.info.durationMs}) continue;
    // A picture more than half a frame ahead of the clock waits for it.
    if (!c.held && t > clock + kFrameMs / 2) {
      KZ_PLAY_Pause(c.port);
      c.held = true;
    } else if (c.held && t <= clock) {
      Resume(c);
    }
  }
  return clock >= Span();
}

}  // namespace kzplay
