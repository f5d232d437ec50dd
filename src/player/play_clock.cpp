#include "player/play_clock.h"

#include "platform/clock.h"
#include "platform/thread.h"
#include "player/pacing.h"

namespace kz::player {

// One writer's stores, seen by Snapshot as all or none. Every access is
// sequentially consistent: a reader that saw the same even sequence before
// and after its loads saw no store of a writer in between.
class PlayClock::Publish {
public:
  explicit Publish(PlayClock& c) : clock_(c), guard_(c.writeLock_) { clock_.sequence_.fetch_add(1); }
  ~Publish() { clock_.sequence_.fetch_add(1); }
  Publish(const Publish&) = delete;
  Publish& operator=(const Publish&) = delete;

private:
  PlayClock& clock_;
  platform::LockGuard guard_;
};

ClockSnapshot PlayClock::Snapshot() const {
  for (;;) {
    const uint32_t before = sequence_.load();
    if ((before & 1u) == 0) {
      ClockSnapshot c;
      c.isPlaying = playing_.load();
      c.isPaused = paused_.load();
      c.stepRequest = stepRequest_.load();
      c.steppingBack = steppingBack_.load();
      c.seekBusy = seekBusy_.load();
      c.restartClock = restart_.load();
      c.speedFactor = speed_.load();
      c.fastMode = fast_.load();
      c.slowMode = slow_.load();
      c.baseTick = baseTick_.load();
      c.baseTimeMs = baseTime_.load();
      c.playTimeMs = playTime_.load();
      c.playFrameNo = playFrame_.load();
      c.prevTimeMs = prevTime_.load();
      c.prevFrameNo = prevFrame_.load();
      if (sequence_.load() == before) return c;
    }
    // A writer is between its stores (a handful of them): let it finish.
    platform::YieldThread();
  }
}

void PlayClock::RebaseLocked() {
  baseTime_.store(playTime_.load());
  baseTick_.store(platform::TickMs());
}

void PlayClock::ResumeLocked() {
  paused_.store(0);
  fast_.store(0);
  slow_.store(0);
  stepRequest_.store(0);
  steppingBack_.store(0);
  playing_.store(1);
  speed_.store(1);
  RebaseLocked();
}

void PlayClock::MarkPlaying() {
  Publish p(*this);
  playing_.store(1);
  speed_.store(1);
  paused_.store(0);
}

void PlayClock::StartFromZero() {
  Publish p(*this);
  baseTick_.store(platform::TickMs());
  baseTime_.store(0);
  playTime_.store(0);
  playFrame_.store(0);
  prevTime_.store(0);
  prevFrame_.store(0);
}

void PlayClock::MarkStopped() {
  Publish p(*this);
  playing_.store(0);
  paused_.store(0);
}

void PlayClock::MarkNotPlaying() {
  Publish p(*this);
  playing_.store(0);
}

void PlayClock::Resume() {
  Publish p(*this);
  ResumeLocked();
}

void PlayClock::ResumeAfterSeek(int32_t paused) {
  Publish p(*this);
  ResumeLocked();
  restart_.store(1);
  paused_.store(paused);
}

void PlayClock::Pause() {
  Publish p(*this);
  paused_.store(1);
}

void PlayClock::RestorePause(int32_t paused) {
  Publish p(*this);
  paused_.store(paused);
}

void PlayClock::Forget() {
  Publish p(*this);
  baseTick_.store(0);
  baseTime_.store(0);
  playTime_.store(0);
  playFrame_.store(0);
  stepRequest_.store(0);
}

// Fast and Slow are mirror images: leaving the other direction starts at 1,
// then each call doubles the factor through 2, 4, 8 and 16 and back to 2.
int32_t PlayClock::StepSpeed(std::atomic<int32_t>& direction, std::atomic<int32_t>& other) {
  Publish p(*this);
  if (other.load() == 1) {
    other.store(0);
    speed_.store(1);
  }
  steppingBack_.store(0);
  stepRequest_.store(0);
  paused_.store(0);
  // Doubled in 64 bits: any factor SetPlaySpeed took may be in the word.
  const int64_t doubled = int64_t{speed_.load()} * 2;
  const int32_t speed = doubled > 16 ? 2 : static_cast<int32_t>(doubled);
  speed_.store(speed);
  direction.store(1);
  RebaseLocked();
  return speed;
}

int32_t PlayClock::Faster() {
  const int32_t speed = StepSpeed(fast_, slow_);
  if (speed > 2) streamPollMs_.store(2);
  if (speed > 4) streamPollMs_.store(1);
  return speed;
}

int32_t PlayClock::Slower() { return StepSpeed(slow_, fast_); }

void PlayClock::SetSpeed(int32_t speed, int32_t fastMode, int32_t slowMode, bool rebase) {
  Publish p(*this);
  speed_.store(speed);
  fast_.store(fastMode);
  slow_.store(slowMode);
  if (rebase) RebaseLocked();
}

void PlayClock::Rebase() {
  Publish p(*this);
  RebaseLocked();
}

void PlayClock::RebaseTick(uint32_t tick) {
  Publish p(*this);
  baseTick_.store(tick);
}

void PlayClock::SetStreamPoll(uint32_t ms) { streamPollMs_.store(ms); }

void PlayClock::RequestStep() {
  Publish p(*this);
  stepRequest_.store(1);
}

bool PlayClock::TakeStep() {
  Publish p(*this);
  if (stepRequest_.load() == 0) return false;
  stepRequest_.store(0);
  paused_.store(1);
  return true;
}

void PlayClock::AdvanceFileFrame(uint32_t playTimeMs, uint32_t playFrameNo) {
  Publish p(*this);
  prevFrame_.store(playFrame_.load());
  prevTime_.store(playTime_.load());
  playTime_.store(playTimeMs);
  playFrame_.store(playFrameNo);
  if (IsGap(playFrameNo, prevFrame_.load())) baseTime_.store(baseTime_.load() + (playTimeMs - prevTime_.load()));
  if (restart_.load()) {
    restart_.store(0);
    RebaseLocked();
  }
}

void PlayClock::AdvancePacedFrame(uint32_t playTimeMs, uint32_t playFrameNo) {
  Publish p(*this);
  playTime_.store(playTimeMs);
  playFrame_.store(playFrameNo);
  if (IsGap(playFrameNo, prevFrame_.load())) baseTime_.store(baseTime_.load() + (playTimeMs - prevTime_.load()));
  prevFrame_.store(playFrameNo);
  prevTime_.store(playTimeMs);
}

void PlayClock::EndAt(uint32_t playTimeMs) {
  Publish p(*this);
  playTime_.store(playTimeMs);
  paused_.store(1);
  stepRequest_.store(0);
}

bool PlayClock::BeginSeek() {
  Publish p(*this);
  if (seekBusy_.load() != 0) return false;
  seekBusy_.store(1);
  return true;
}

void PlayClock::EndSeek() {
  Publish p(*this);
  seekBusy_.store(0);
}

void PlayClock::SetPosition(uint32_t playTimeMs, uint32_t playFrameNo) {
  Publish p(*this);
  playTime_.store(playTimeMs);
  playFrame_.store(playFrameNo);
}

void PlayClock::PassFrame(uint32_t playTimeMs, uint32_t playFrameNo) {
  Publish p(*this);
  playTime_.store(playTimeMs);
  prevFrame_.store(playFrame_.load());
  playFrame_.store(playFrameNo);
}

void PlayClock::BeginStepBack(uint32_t targetFrameNo) {
  Publish p(*this);
  playFrame_.store(targetFrameNo);
  steppingBack_.store(1);
}

void PlayClock::EndStepBack() {
  Publish p(*this);
  restart_.store(1);
  steppingBack_.store(0);
}

void PlayClock::RestartOnNextFrame() {
  Publish p(*this);
  restart_.store(1);
}

}  // namespace kz::player
