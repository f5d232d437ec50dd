#include "player/player_port.h"

#include "player/osd_busy.h"
#include "player/reader_access.h"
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

// Closes whatever the port has open (a file or a stream) for a new open; the
// caller holds the open lock, which the close takes itself.
bool PlayerPort::CloseForReopen(platform::TryLockGuard& open) {
  if (!openState.isOpen.load()) return true;
  open.Unlock();
  if (openState.openMode.load() == 0) CloseFile();
  else CloseStream();
  return open.Relock();
}

std::shared_ptr<player::Session> PlayerPort::NewSession() {
  std::unique_ptr<player::Source> source = player::MakeSource();
  if (!source) return nullptr;
  return std::make_shared<player::Session>(std::move(source));
}

int32_t PlayerPort::OpenFile(const char* name) {
  platform::TryLockGuard open(openLock);
  if (!open.Owns()) return 0;
  openState.lastError.store(0);
  if (!name || !*name) {
    openState.lastError.store(101);
    return 0;
  }
  // A port already open is closed first: the new file replaces it.
  if (!CloseForReopen(open)) return 0;
  DropSession();
  openState.closedStreamFamily.store(0);
  // The session is made whole before it is published: a call on another
  // thread sees the old one (none) or the new one ready, never one half bound.
  std::shared_ptr<player::Session> s = NewSession();
  if (!s) return 0;
  if (!s->DetectFile(name)) {
    s->stopped = true;  // nothing was started on it
    return 0;
  }
  StreamReader& src = *s->reader;
  src.index.ready.store(0);
  const int32_t error = src.OpenFile();
  openState.lastError.store(error);
  // A recording of a known family that fails to open still tells its
  // family (KZ_PLAY_GetProductID) beside the reason (KZ_PLAY_GetLastError):
  // the session is published, bound but not open.
  if (error != 0 || !s->EnsurePicture(720, 576)) {
    SetSession(s);
    return 0;
  }
  player::ReaderSettings settings;
  settings.portNumber = portNumber;
  settings.indexUser = callbacks.indexUser.load();
  settings.indexCallback = callbacks.indexCallback.load();
  player::ApplySettings(src, settings, false);
  FileInfo info;
  src.GetFileInfo(&info);
  openState.dataStart.store(info.dataStart);
  openState.firstFrameNumber.store(info.firstFrameNumber);
  openState.lastFrameNumber.store(info.lastFrameNumber);
  openState.firstTimeStamp.store(info.firstTimeStamp);
  openState.lastTimeStamp.store(info.lastTimeStamp);
  s->SetFileName(name);
  SetSession(s);
  if (openState.indexThreadEnabled.load() == 1) {
    platform::LockGuard tick(s->tickLock);
    platform::LockGuard walk(s->walkLock);
    src.StartIndexThread();
  }
  output_->Forget();
  openState.openMode.store(0);
  openState.isOpen.store(1);
  player::ClearOsdBusyFlag();
  return 1;
}

// What every close does after its threads are stopped: the display's
// objects go, the clock and the Ex open's handle are forgotten, and the
// session goes (now, or when a thread still inside a callback lets go).
void PlayerPort::FinishClose() {
  {
    platform::LockGuard guard(displayLock_);
    output_->ReleaseSurfaces();
  }
  openState.isOpen.store(0);
  // A step asked for on this recording is not one of the next: left
  // pending, the next file would pause on its first frame.
  clock.Forget();
  openState.openedByHandle.store(0);
  openState.handleValue.store(0);
  openState.closedStreamFamily.store(0);
  DropSession();
}

int32_t PlayerPort::CloseFile() {
  platform::TryLockGuard open(openLock);
  if (!open.Owns()) return 0;
  if (openState.openMode.load() != 0 || openState.isOpen.load() == 0) return 1;
  clock.MarkStopped();
  if (std::shared_ptr<player::Session> s = CurrentSession()) s->run.store(0);
  Wake();
  StopThreads();
  FinishClose();
  return 1;
}

bool PlayerPort::StillRunning(const player::Session& s, uint32_t generation) const {
  return s.run.load() != 0 && clock.IsPlaying() && playGeneration.load() == generation;
}

}  // namespace kz
