#include "player/player_port.h"

#include <cstring>

#include "player/osd_busy.h"
#include "player/session.h"

namespace kz {

namespace {
// A thread that has not ended after this long is left to finish on its own.
constexpr uint32_t kStopWaitMs = 100;

void StopThread(platform::Thread& thread) {
  if (!thread.Held()) return;
  // A callback may close its own port: the thread cannot wait for itself.
  thread.StopWithin(thread.IsCurrent() ? 0 : kStopWaitMs);
}
}  // namespace

PlayerPort::PlayerPort() : output_(player::MakePictureOutput(*this)) {}

PlayerPort::~PlayerPort() {
  CloseFile();
  CloseStream();
  DropSession();
}

std::shared_ptr<player::Session> PlayerPort::CurrentSession() const {
  platform::LockGuard guard(sessionLock_);
  return session_;
}

void PlayerPort::SetSession(std::shared_ptr<player::Session> s) {
  std::shared_ptr<player::Session> old;
  {
    platform::LockGuard guard(sessionLock_);
    old = std::move(session_);
    session_ = std::move(s);
  }
  if (old) old->run.store(0);
  // old is released here; when no thread holds it, its reader stops now.
}

void PlayerPort::DropSession() { SetSession(nullptr); }

void PlayerPort::StopThreads() {
  platform::LockGuard guard(threadLock);
  CloseSound();
  StopThread(feedThread);
  StopThread(playThread);
}

int32_t PlayerPort::OpenFile(const char* name) {
  if (!openLock.TryEnter()) return 0;
  lastError.store(0);
  if (!name || !*name) {
    lastError.store(101);
    openLock.Leave();
    return 0;
  }
  // A port already open is closed first: the new file replaces it.
  if (isOpen.load()) {
    openLock.Leave();
    if (openMode.load() == 0) CloseFile();
    else CloseStream();
    if (!openLock.TryEnter()) return 0;
  }
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->run.load()) {
    std::unique_ptr<player::Source> source = player::MakeSource();
    if (!source) {
      isOpen.store(0);
      openLock.Leave();
      return 0;
    }
    s = std::make_shared<player::Session>(std::move(source));
    SetSession(s);
  }
  player::Source& src = *s->source;
  if (!src.DetectFile(name)) {
    isOpen.store(0);
    s->stopped = true;  // nothing was started on it
    DropSession();
    openLock.Leave();
    return 0;
  }
  src.ClearIndexReady();
  const int32_t error = src.OpenFile();
  lastError.store(error);
  if (error != 0) {
    openLock.Leave();
    return 0;
  }
  player::ReaderSettings settings;
  settings.portNumber = portNumber;
  settings.indexUser = indexUser.load();
  settings.indexCallback = indexCallback.load();
  src.ApplySettings(settings, false);
  if (indexThreadEnabled.load() == 1) src.StartIndexThread();
  if (!s->EnsurePicture(720, 576)) {
    openLock.Leave();
    return 0;
  }
  player::SourceFileInfo info{};
  src.GetFileInfo(&info);
  dataStart.store(info.dataStart);
  firstFrameNumber.store(info.firstFrameNumber);
  lastFrameNumber.store(info.lastFrameNumber);
  firstTimeStamp.store(info.firstTimeStamp);
  lastTimeStamp.store(info.lastTimeStamp);
  // Names of 256 characters or more are cut to 255.
  std::strncpy(fileName, name, sizeof(fileName) - 1);
  fileName[sizeof(fileName) - 1] = 0;
  output_->Forget();
  openMode.store(0);
  isOpen.store(1);
  player::ClearOsdBusyFlag();
  openLock.Leave();
  return 1;
}

int32_t PlayerPort::CloseFile() {
  if (!openLock.TryEnter()) return 0;
  if (openMode.load() != 0 || isOpen.load() == 0) {
    openLock.Leave();
    return 1;
  }
  isPlaying.store(0);
  isPaused.store(0);
  std::shared_ptr<player::Session> s = CurrentSession();
  if (s) s->run.store(0);
  StopThreads();
  {
    platform::LockGuard guard(displayLock_);
    output_->ReleaseSurfaces();
  }
  isOpen.store(0);
  clockBaseTick.store(0);
  clockBaseTimeMs.store(0);
  playTimeMs.store(0);
  playFrameNo.store(0);
  // The reader, decoder adapter and buffers go with the session: now, or when
  // a thread still inside a callback lets go of it.
  s.reset();
  DropSession();
  openLock.Leave();
  return 1;
}

bool PlayerPort::StillRunning(const player::Session& s, uint32_t generation) const {
  return s.run.load() != 0 && isPlaying.load() != 0 && playGeneration.load() == generation;
}

}  // namespace kz
