// Pushed streams: open and close, data blocks, the stream buffer's fill level
// and low-water callback, and single-frame decoding.
#include "player/internals.h"
#include "player/osd_busy.h"
#include "player/picture_step.h"
#include "player/player_port.h"
#include "player/reader_access.h"
#include "player/session.h"

namespace kz {

using player::Session;

namespace {

player::ReaderSettings SettingsOf(const PlayerPort& port) {
  player::ReaderSettings r;
  const auto& callbacks = player::PortInternals::Callbacks(port);
  r.portNumber = port.portNumber;
  r.indexUser = callbacks.indexUser.load();
  r.indexCallback = callbacks.indexCallback.load();
  r.sourceBufferArmed = callbacks.sourceBufferArmed.load();
  r.sourceBufferThreshold = callbacks.sourceBufferThreshold.load();
  r.sourceBufferUser1 = callbacks.sourceBufferUser1.load();
  r.sourceBufferUser2 = callbacks.sourceBufferUser2.load();
  r.sourceBufferCallback = callbacks.sourceBufferCallback.load();
  return r;
}

}  // namespace

int32_t PlayerPort::OpenStream(const uint8_t* header, uint32_t headerLength, uint32_t) {
  platform::TryLockGuard open(openLock);
  if (!open.Owns()) return 0;
  if (openState.openMode.load() == 0) openState.openMode.store(1);
  if (!header) return 1;
  // A port already open is closed first.
  if (!CloseForReopen(open)) return 0;
  DropSession();
  openState.closedStreamFamily.store(0);
  std::shared_ptr<Session> s = NewSession();
  if (!s) return 0;
  if (!s->DetectStream(header, headerLength)) return 0;
  StreamReader& src = *s->reader;
  src.OpenStream(header, headerLength);
  player::ApplySettings(src, SettingsOf(*this), true);
  src.needKeyFrame.store(1);
  stats.Reset();
  if (!s->EnsurePicture(720, 576)) return 0;
  // A stream has no file figures: none of an earlier file may end it.
  openState.dataStart.store(0);
  openState.firstFrameNumber.store(0);
  openState.lastFrameNumber.store(0);
  openState.firstTimeStamp.store(0);
  openState.lastTimeStamp.store(0);
  output_->Forget();
  s->started = false;
  SetSession(s);
  openState.isOpen.store(1);
  player::ClearOsdBusyFlag();
  return 1;
}

int32_t PlayerPort::CloseStream() {
  platform::TryLockGuard open(openLock);
  if (!open.Owns()) return 0;
  if (openState.openMode.load() == 0 || openState.isOpen.load() == 0) return 1;
  openState.isOpen.store(0);
  clock.MarkNotPlaying();
  uint32_t family = 0;
  if (std::shared_ptr<Session> s = CurrentSession()) {
    s->run.store(0);
    family = s->formatType;
  }
  Wake();
  {
    platform::LockGuard guard(threadLock);
    CloseSound();
    if (playThread.Held()) playThread.StopWithin(playThread.IsCurrent() ? 0 : 100);
  }
  // The display's objects go as at a file's close: left to the unload, their
  // release would run inside the loader's lock. The reader stops, and the
  // container goes, with the session.
  FinishClose();
  openState.closedStreamFamily.store(family);
  return 1;
}

int32_t PlayerPort::InputData(const uint8_t* data, uint32_t length, int32_t flag) {
  if (openState.openMode.load() == 0 || openState.isOpen.load() == 0) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !data) return 0;
  // A published session always has its reader bound.
  const int32_t taken = s->reader->InputData(data, length, flag);
  if (taken) wake_.Signal();
  return taken;
}

int32_t PlayerPort::EndInput() {
  if (openState.openMode.load() == 0 || openState.isOpen.load() == 0) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return 0;
  // The last chunk is whole without a successor, and the last frame shows.
  s->reader->SetInputEnd(1);
  wake_.Signal();
  return 1;
}

uint32_t PlayerPort::GetSourceBufferRemain() {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  return s ? s->reader->SourceBufferRemain() : 0;
}

void PlayerPort::ResetSourceBuffer() {
  if (!clock.IsPlaying()) return;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return;
  bool sound;
  StopSoundForReposition(&sound);
  {
    platform::LockGuard tick(s->tickLock);
    s->RestartReader();
    s->repositions.fetch_add(1);
  }
  RestartSoundAfterReposition(sound);
}

void PlayerPort::SetSourceBufferCB(uint32_t threshold, KZ_SourceBufferCallback callback, KZ_USER user1,
                                   KZ_USER user2) {
  callbacks.sourceBufferArmed.store(1);
  callbacks.sourceBufferThreshold.store(threshold < 0x10000u ? 0x10000u : threshold);
  callbacks.sourceBufferUser1.store(user1);
  callbacks.sourceBufferUser2.store(user2);
  callbacks.sourceBufferCallback.store(callback);
  std::shared_ptr<Session> s = CurrentSession();
  if (s && s->reader) {
    player::ApplySettings(*s->reader, SettingsOf(*this), true);
    s->reader->needKeyFrame.store(1);
  }
}

void PlayerPort::ResetSourceBufFlag() {
  std::shared_ptr<Session> s = CurrentSession();
  if (s && s->reader) s->reader->sourceBufferArmed.store(1);
}

int32_t PlayerPort::DecodeOneFrame(const uint8_t* data, uint32_t length) {
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !data || !s->decoder) return 0;
  platform::LockGuard tick(s->tickLock);
  player::Source& src = *s->source;
  FrameRecord frame;
  // A block shorter than the frame its header announces is refused.
  if (!src.ParseFrame(data, length, &frame)) return 0;
  if (frame.headerLength > length || frame.payloadLength > length - frame.headerLength) return 0;
  // Read only: the record's payload is writable for the readers' sake.
  frame.payload = const_cast<uint8_t*>(data + frame.headerLength);
  if (src.AnnouncedLength(frame) > frame.payloadLength) return 0;
  if (frame.frameType == 0) clock.NoteKeyOsd(frame.osdCount);
  stats.Add(frame.headerLength, frame.payloadLength, frame.timeStamp);
  if (!player::PreparePicture(*s, frame)) return 0;
  player::DecodePicture(*s, frame, player::Range::AsCoded);
  frame.osdCount = clock.KeyOsdCount();
  player::DrawText(*s, frame);
  if (!RunFrameCallbacks(*s, frame)) return 1;
  if (!clock.IsPlaying()) return 0;
  if (callbacks.decCallback.load() && callbacks.decCallbackOn.load()) return 1;
  platform::LockGuard guard(displayLock_);
  if (s->run.load()) output_->Present(frame);
  return 1;
}

}  // namespace kz
