// Start, resume, pause, stop, speed and single steps.
#include "platform/clock.h"
#include "player/pacing.h"
#include "player/player_port.h"
#include "player/session.h"

namespace kz {

void PlayerPort::RebaseClock() {
  clockBaseTimeMs.store(playTimeMs.load());
  clockBaseTick.store(platform::TickMs());
}

void PlayerPort::ResumeNormal() {
  isPaused.store(0);
  fastMode.store(0);
  slowMode.store(0);
  stepRequest.store(0);
  steppingBack.store(0);
  isPlaying.store(1);
  speedFactor.store(1);
  RebaseClock();
  Wake();
}

void PlayerPort::StartReader(player::Session& s, int32_t mode) {
  // Threads of an earlier run on this session end with isPlaying 0; wait for
  // them before the reader is started again under them.
  Wake();
  feedThread.StopWithin(feedThread.IsCurrent() ? 0 : 100);
  playThread.StopWithin(playThread.IsCurrent() ? 0 : 100);
  // A restart frees the reader's buffers: never under a seek or a walk.
  platform::LockGuard tick(s.tickLock);
  if (s.started) s.source->Restart();
  else s.source->Start(mode);
  s.started = true;
}

// The start shared by Play and PlayEx: the display window, the reader, the
// feed thread of a file, and a clock at zero. Returns the open mode.
int32_t PlayerPort::StartPlayback(const std::shared_ptr<player::Session>& s, KZ_HWND window) {
  output_->SetMainWindow(window);
  const int32_t mode = openMode.load();
  StartReader(*s, mode);
  isPlaying.store(1);
  speedFactor.store(1);
  isPaused.store(0);
  stats.Reset();
  // The feed position is set here, before any seek can move it; the feed
  // thread then only reads on from wherever the last seek left it.
  if (mode == 0 && s->source->UsesFeed()) {
    s->OpenFeed(fileName, dataStart.load());
    StartFeedThread(s);
  }
  clockBaseTick.store(platform::TickMs());
  clockBaseTimeMs.store(0);
  playTimeMs.store(0);
  playFrameNo.store(0);
  prevTimeMs.store(0);
  prevFrameNo.store(0);
  if (mode == 2) {
    firstTimeStamp.store(0);
    firstFrameNumber.store(0);
  }
  return mode;
}

void PlayerPort::Play(KZ_HWND window) {
  if (!isOpen.load()) return;
  platform::LockGuard guard(threadLock);
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->run.load()) return;
  if (isPlaying.load()) {
    if (window != 0) output_->SetMainWindow(window);
    ResumeNormal();
    return;
  }
  const int32_t mode = StartPlayback(s, window);
  if (mode >= 0 && mode <= 2) StartPlayThread(s, mode);
}

int32_t PlayerPort::PlayEx(KZ_HWND window) {
  if (!isOpen.load()) return 0;
  platform::LockGuard guard(threadLock);
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->run.load()) return 0;
  if (isPlaying.load()) {
    ResumeNormal();
    return 1;
  }
  {
    platform::LockGuard tick(s->tickLock);
    s->source->ClearOsdItems();
  }
  StartPlayback(s, window);
  return 1;
}

void PlayerPort::Pause() {
  if (!isOpen.load()) return;
  isPaused.store(1);
  Wake();
}

void PlayerPort::Stop() {
  if (!isOpen.load()) return;
  CloseSound();
  isPlaying.store(0);
  isPaused.store(0);
  Wake();
}

void PlayerPort::Fast() {
  if (!isOpen.load()) return;
  if (slowMode.load() == 1) {
    slowMode.store(0);
    speedFactor.store(1);
  }
  steppingBack.store(0);
  stepRequest.store(0);
  isPaused.store(0);
  int32_t speed = speedFactor.load() * 2;
  if (speed > 16) speed = 2;
  speedFactor.store(speed);
  fastMode.store(1);
  RebaseClock();
  if (speed > 2) streamPollMs.store(2);
  if (speed > 4) streamPollMs.store(1);
  Wake();
}

void PlayerPort::Slow() {
  if (!isOpen.load()) return;
  if (fastMode.load() == 1) {
    fastMode.store(0);
    speedFactor.store(1);
  }
  steppingBack.store(0);
  stepRequest.store(0);
  isPaused.store(0);
  int32_t speed = speedFactor.load() * 2;
  if (speed > 16) speed = 2;
  speedFactor.store(speed);
  slowMode.store(1);
  RebaseClock();
  Wake();
}

void PlayerPort::SetPlaySpeed(int32_t speed, int32_t slowFlag) {
  if (!isOpen.load()) return;
  slowMode.store(slowFlag);
  fastMode.store(slowFlag == 0 ? 1 : 0);
  speedFactor.store(speed);
  RebaseClock();
  Wake();
}

void PlayerPort::SetStreamSpeed(int32_t speed, int32_t fastFlag) {
  speedFactor.store(speed);
  fastMode.store(fastFlag);
  slowMode.store(fastFlag == 0 ? 1 : 0);
  Wake();
}

void PlayerPort::OneByOne() {
  if (!isOpen.load()) return;
  // The end test without its drained condition: a step past the end does nothing.
  std::shared_ptr<player::Session> s = CurrentSession();
  const uint32_t duration = lastTimeStamp.load() - firstTimeStamp.load();
  const uint32_t span = lastFrameNumber.load() - firstFrameNumber.load();
  bool ended = player::AtLastFrame(playTimeMs.load(), playFrameNo.load(), duration, span);
  if (s && s->source->InputEnded() && s->source->QueuedFrames() == 0 &&
      s->source->Remaining() < player::kEndRemainBytes)
    ended = true;
  if (openMode.load() != 0) ended = false;
  if (!ended) stepRequest.store(1);
  Wake();
}

void PlayerPort::SetFileEndMsg(KZ_HWND window, uint32_t message) {
  endMsgWindow.store(window);
  endMsgId.store(message);
}

}  // namespace kz
