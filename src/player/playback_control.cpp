// Start, resume, pause, stop, speed and single steps.
#include "platform/clock.h"
#include "player/pacing.h"
#include "player/player_port.h"
#include "player/session.h"

namespace kz {

void PlayerPort::RebaseClock() {
  clock.clockBaseTimeMs.store(clock.playTimeMs.load());
  clock.clockBaseTick.store(platform::TickMs());
}

void PlayerPort::ResumeNormal() {
  clock.isPaused.store(0);
  clock.fastMode.store(0);
  clock.slowMode.store(0);
  clock.stepRequest.store(0);
  clock.steppingBack.store(0);
  clock.isPlaying.store(1);
  clock.speedFactor.store(1);
  RebaseClock();
  Wake();
}

void PlayerPort::StartReader(player::Session& s, int32_t mode) {
  // Threads of an earlier run on this session end with clock.isPlaying 0; wait for
  // them before the reader is started again under them.
  Wake();
  feedThread.StopWithin(feedThread.IsCurrent() ? 0 : 100);
  playThread.StopWithin(playThread.IsCurrent() ? 0 : 100);
  // A restart frees the reader's buffers: never under a seek or a walk.
  platform::LockGuard tick(s.tickLock);
  if (s.started) {
    s.RestartReader();
  } else {
    platform::LockGuard walk(s.walkLock);
    s.reader->Start(static_cast<uint32_t>(mode));
  }
  s.started = true;
}

// The start shared by Play and PlayEx: the display window, the reader, the
// feed thread of a file, and a clock at zero. Returns the open mode.
int32_t PlayerPort::StartPlayback(const std::shared_ptr<player::Session>& s, KZ_HWND window) {
  output_->SetMainWindow(window);
  const int32_t mode = openState.openMode.load();
  StartReader(*s, mode);
  clock.isPlaying.store(1);
  clock.speedFactor.store(1);
  clock.isPaused.store(0);
  stats.Reset();
  // The feed position is set here, before any seek can move it; the feed
  // thread then only reads on from wherever the last seek left it.
  if (mode == 0 && s->reader->UsesStreamBuffer()) {
    s->OpenFeed(openState.dataStart.load());
    StartFeedThread(s);
  }
  clock.clockBaseTick.store(platform::TickMs());
  clock.clockBaseTimeMs.store(0);
  clock.playTimeMs.store(0);
  clock.playFrameNo.store(0);
  clock.prevTimeMs.store(0);
  clock.prevFrameNo.store(0);
  if (mode == 2) {
    openState.firstTimeStamp.store(0);
    openState.firstFrameNumber.store(0);
  }
  return mode;
}

void PlayerPort::Play(KZ_HWND window) {
  if (!openState.isOpen.load()) return;
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->run.load()) return;
  // Lock order: a session's tick lock before the thread lock, as a callback
  // that calls back in holds the tick lock when it reaches the thread lock.
  platform::LockGuard tick(s->tickLock);
  platform::LockGuard guard(threadLock);
  if (clock.isPlaying.load()) {
    if (window != 0) output_->SetMainWindow(window);
    ResumeNormal();
    return;
  }
  const int32_t mode = StartPlayback(s, window);
  if (mode >= 0 && mode <= 2) StartPlayThread(s, mode);
}

int32_t PlayerPort::PlayEx(KZ_HWND window) {
  if (!openState.isOpen.load()) return 0;
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->run.load()) return 0;
  platform::LockGuard tick(s->tickLock);  // before the thread lock, as in Play
  platform::LockGuard guard(threadLock);
  if (clock.isPlaying.load()) {
    ResumeNormal();
    return 1;
  }
  s->source->ClearOsdItems();
  StartPlayback(s, window);
  return 1;
}

void PlayerPort::Pause() {
  if (!openState.isOpen.load()) return;
  clock.isPaused.store(1);
  Wake();
}

void PlayerPort::Stop() {
  if (!openState.isOpen.load()) return;
  CloseSound();
  clock.isPlaying.store(0);
  clock.isPaused.store(0);
  Wake();
}

// Fast and Slow are mirror images: leaving the other direction starts at 1,
// then each call doubles the factor through 2, 4, 8 and 16 and back to 2.
// Returns the new factor.
int32_t PlayerPort::StepSpeed(std::atomic<int32_t>& direction, std::atomic<int32_t>& other) {
  if (other.load() == 1) {
    other.store(0);
    clock.speedFactor.store(1);
  }
  clock.steppingBack.store(0);
  clock.stepRequest.store(0);
  clock.isPaused.store(0);
  // Doubled in 64 bits: any factor SetPlaySpeed took may be in the word.
  const int64_t doubled = int64_t{clock.speedFactor.load()} * 2;
  const int32_t speed = doubled > 16 ? 2 : static_cast<int32_t>(doubled);
  clock.speedFactor.store(speed);
  direction.store(1);
  RebaseClock();
  return speed;
}

void PlayerPort::Fast() {
  if (!openState.isOpen.load()) return;
  const int32_t speed = StepSpeed(clock.fastMode, clock.slowMode);
  if (speed > 2) clock.streamPollMs.store(2);
  if (speed > 4) clock.streamPollMs.store(1);
  Wake();
}

void PlayerPort::Slow() {
  if (!openState.isOpen.load()) return;
  StepSpeed(clock.slowMode, clock.fastMode);
  Wake();
}

void PlayerPort::SetPlaySpeed(int32_t speed, int32_t slowFlag) {
  if (!openState.isOpen.load()) return;
  clock.slowMode.store(slowFlag);
  clock.fastMode.store(slowFlag == 0 ? 1 : 0);
  clock.speedFactor.store(speed);
  RebaseClock();
  Wake();
}

void PlayerPort::SetStreamSpeed(int32_t speed, int32_t fastFlag) {
  clock.speedFactor.store(speed);
  clock.fastMode.store(fastFlag);
  clock.slowMode.store(fastFlag == 0 ? 1 : 0);
  Wake();
}

void PlayerPort::OneByOne() {
  if (!openState.isOpen.load()) return;
  // A step past the end of a file does nothing. The end is the tick's own
  // (the reader has nothing left): after a seek nothing is queued, and a
  // last frame still in the reader's buffer is a frame to step onto. A
  // port that does not play has no end yet (its reader is not started).
  std::shared_ptr<player::Session> s = CurrentSession();
  const bool ended = openState.openMode.load() == 0 && clock.isPlaying.load() && s && FileHasEnded(*s);
  if (!ended) clock.stepRequest.store(1);
  Wake();
}

void PlayerPort::SetFileEndMsg(KZ_HWND window, uint32_t message) {
  callbacks.endMsgWindow.store(window);
  callbacks.endMsgId.store(message);
}

}  // namespace kz
