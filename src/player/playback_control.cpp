// Start, resume, pause, stop, speed and single steps.
#include "player/player_port.h"
#include "player/session.h"

namespace kz {

void PlayerPort::ResumeNormal() {
  clock.Resume();
  Wake();
}

void PlayerPort::StartReader(player::Session& s, int32_t mode) {
  // Threads of an earlier run on this session end when it is not playing; wait for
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
  clock.MarkPlaying();
  stats.Reset();
  // The feed position is set here, before any seek can move it; the feed
  // thread then only reads on from wherever the last seek left it.
  if (mode == 0 && s->reader->UsesStreamBuffer()) {
    s->OpenFeed(openState.dataStart.load());
    StartFeedThread(s);
  }
  clock.StartFromZero();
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
  if (clock.IsPlaying()) {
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
  if (clock.IsPlaying()) {
    ResumeNormal();
    return 1;
  }
  s->source->ClearOsdItems();
  StartPlayback(s, window);
  return 1;
}

void PlayerPort::Pause() {
  if (!openState.isOpen.load()) return;
  clock.Pause();
  Wake();
}

void PlayerPort::Stop() {
  if (!openState.isOpen.load()) return;
  CloseSound();
  clock.MarkStopped();
  Wake();
}

void PlayerPort::Fast() {
  if (!openState.isOpen.load()) return;
  clock.Faster();
  Wake();
}

void PlayerPort::Slow() {
  if (!openState.isOpen.load()) return;
  clock.Slower();
  Wake();
}

void PlayerPort::SetPlaySpeed(int32_t speed, int32_t slowFlag) {
  if (!openState.isOpen.load()) return;
  clock.SetSpeed(speed, slowFlag == 0 ? 1 : 0, slowFlag, true);
  Wake();
}

void PlayerPort::SetStreamSpeed(int32_t speed, int32_t fastFlag) {
  clock.SetSpeed(speed, fastFlag, fastFlag == 0 ? 1 : 0, false);
  Wake();
}

void PlayerPort::OneByOne() {
  if (!openState.isOpen.load()) return;
  // A step past the end of a file does nothing. The end is the tick's own
  // (the reader has nothing left): after a seek nothing is queued, and a
  // last frame still in the reader's buffer is a frame to step onto. A
  // port that does not play has no end yet (its reader is not started).
  std::shared_ptr<player::Session> s = CurrentSession();
  const bool ended = openState.openMode.load() == 0 && clock.IsPlaying() && s && FileHasEnded(*s);
  if (!ended) clock.RequestStep();
  Wake();
}

void PlayerPort::SetFileEndMsg(KZ_HWND window, uint32_t message) {
  callbacks.endMsgWindow.store(window);
  callbacks.endMsgId.store(message);
}

}  // namespace kz
