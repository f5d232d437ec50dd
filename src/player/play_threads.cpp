// The play threads (file, stream, paced), the feed thread, and showing a frame.
#include "platform/clock.h"
#include "platform/post_message.h"
#include "platform/thread.h"
#include "player/internals.h"
#include "player/pacing.h"
#include "player/picture_step.h"
#include "player/player_port.h"
#include "player/session.h"

namespace kz {

using player::Range;
using player::Session;

namespace {

enum class Shown { Yes, No, Abandoned };

}  // namespace

void PlayerPort::PostEndMessage() {
  const KZ_HWND window = callbacks.endMsgWindow.load();
  if (window == 0) return;
  const uint32_t id = openState.openedByHandle.load() == 1 ? openState.handleValue.load() : static_cast<uint32_t>(portNumber);
  platform::PostWindowMessage((uintptr_t)(window), callbacks.endMsgId.load(), id, id);
}

// Runs the frame, display and decode callbacks in that order. False when the
// run ended (or the port was repositioned) during one of them: the caller
// then touches nothing more of this frame.
bool PlayerPort::RunFrameCallbacks(Session& s, FrameRecord& frame) {
  const uint32_t repositions = s.repositions.load();
  auto alive = [&] { return s.run.load() != 0 && s.repositions.load() == repositions; };
  const int32_t width = static_cast<int32_t>(frame.width);
  const int32_t height = static_cast<int32_t>(frame.height);
  const int32_t bytes = width * height * 2;
  if (KZ_FrameCallback cb = callbacks.frameCallback.load()) {
    cb(portNumber, bytes, frame.picture, width, height, KZ_FRAME_YUY2);
    if (!alive()) return false;
  }
  if (KZ_DisplayCallback cb = callbacks.displayCallback.load()) {
    cb(portNumber, frame.picture, bytes, width, height, static_cast<int32_t>(PlayTime()), KZ_FRAME_YUY2, 0);
    if (!alive()) return false;
  }
  KZ_DecCallback dec = callbacks.decCallback.load();
  if (dec && callbacks.decCallbackOn.load() == 1) {
    FrameInfo info{width, height, static_cast<int32_t>(PlayTime()), KZ_FRAME_YUY2, 25};
    if (callbacks.decOutputPlanar.load() == 0) {
      dec(portNumber, frame.picture, bytes, &info, callbacks.decUser1.load(), callbacks.decUser2.load());
      if (!alive()) return false;
    } else {
      const uint32_t planarBytes = frame.width * frame.height * 3 / 2;
      // The buffer grows with the picture; a failed allocation skips the call.
      if (uint8_t* planar = player::PlanarPicture(s, frame, planarBytes)) {
        info.type = KZ_FRAME_YV12;
        dec(portNumber, planar, static_cast<int32_t>(planarBytes), &info, callbacks.decUser1.load(), callbacks.decUser2.load());
        if (!alive()) return false;
      }
    }
  }
  return true;
}

namespace {

// Decode, draw, call back and present one frame; the caller holds tickLock.
Shown ShowOne(PlayerPort& port, Session& s, FrameRecord& frame, Range range, bool keepLastShown) {
  port.stats.Add(frame.headerLength, frame.payloadLength, frame.timeStamp);
  // A frame larger than the picture buffer grows it; an impossible size is
  // not decoded at all.
  if (!player::PreparePicture(s, frame)) return Shown::No;
  if (player::DecodePicture(s, frame, range) <= 0) return Shown::No;
  s.NotePictureSize(frame);
  // Closed while the picture was decoded (a large one takes a while): the
  // rest of its work is for nobody.
  if (!s.run.load()) return Shown::Abandoned;
  frame.osdCount = player::PortInternals::Clock(port).KeyOsdCount();
  player::DrawText(s, frame);
  if (!player::PortInternals::RunFrameCallbacks(port, s, frame)) return Shown::Abandoned;
  {
    platform::LockGuard guard(port.DisplayLock());
    if (!s.run.load()) return Shown::Abandoned;
    port.Output().Present(frame);
  }
  if (keepLastShown) {
    s.lastShown = frame;
    s.hasLastShown = true;
  }
  return Shown::Yes;
}

// Keeps a paused window painted (uncovered, moved). Ten times a second is
// enough for that; redrawing on every 2 ms tick kept a paused port as busy
// as a playing one.
constexpr uint32_t kPausedRedrawMs = 100;

void RedrawLast(PlayerPort& port, Session& s) {
  if (!s.hasLastShown || !s.picture) return;
  const uint32_t now = platform::TickMs();
  if (static_cast<uint32_t>(now - s.lastRedrawTick) < kPausedRedrawMs) return;
  s.lastRedrawTick = now;
  s.lastShown.picture = s.picture.get();
  platform::LockGuard guard(port.DisplayLock());
  if (s.run.load()) port.Output().Redraw(s.lastShown);
}

void ApplyKeyOsd(PlayerPort& port, const FrameRecord& frame) {
  if (frame.frameType == 0) player::PortInternals::Clock(port).NoteKeyOsd(frame.osdCount);
}

// How long a play thread may wait before its next pass. Every control call
// wakes it early, so these only bound how late a change of its own is seen.
constexpr uint32_t kIdleWaitMs = 1000;   // paused without a window, ended, not playing
constexpr uint32_t kStarvedWaitMs = 2;   // due, but the reader has no frame yet
constexpr uint32_t kMaxDueWaitMs = 50;   // a frame due later than this is looked at again

// A step is taken when its frame is chosen, before the frame's callbacks:
// a step asked for from a callback, or once the callback has run, is the
// next step and not merged into this one. The port stays paused on the frame.
bool TakeStep(PlayerPort& port) { return player::PortInternals::Clock(port).TakeStep(); }

// A frame abandoned by a reposition during its callbacks gives its step back.
void GiveBackStep(PlayerPort& port, bool step) {
  if (step) player::PortInternals::Clock(port).RequestStep();
}

bool Paused(const player::ClockSnapshot& c) { return c.isPaused && !c.stepRequest; }

// A paused port keeps a window painted; without one it only waits for a call.
uint32_t KeepPausedPicture(PlayerPort& port, Session& s) {
  if (!port.Output().ShowsInAWindow()) return kIdleWaitMs;
  RedrawLast(port, s);
  return kPausedRedrawMs;
}

// Milliseconds until a frame due at playTime is due on the play clock.
uint32_t WaitUntilDue(uint32_t now, uint32_t baseTick, uint32_t baseTime, uint32_t playTime, double rate) {
  const double elapsed = static_cast<double>(static_cast<uint32_t>(now - baseTick));
  const double due = static_cast<double>(static_cast<uint32_t>(playTime - baseTime)) / rate;
  const double left = due - elapsed;
  if (left <= 1.0) return 1;
  return left >= kMaxDueWaitMs ? kMaxDueWaitMs : static_cast<uint32_t>(left);
}

// The end of a file: the reader has nothing left to give (the input ended,
// or the reader ran dry, and every queued frame was shown). endedBefore is
// the input's end as seen before the frame was asked for: a feed that
// reaches the end meanwhile has put frames in that the ask did not see.
bool FileEndReached(StreamReader& src, bool endedBefore) {
  return src.QueuedFrames() == 0 && (endedBefore || src.Drained());
}

// A step asked for at the end finds no frame: it is dropped with the end,
// so the paused port does not meet the end again on every tick.
void EndFile(PlayerPort& port, const Session& s) {
  if (!s.run.load()) return;
  const auto& open = player::PortInternals::Open(port);
  player::PortInternals::Clock(port).EndAt(open.lastTimeStamp.load() - open.firstTimeStamp.load());
  player::PortInternals::PostEndMessage(port);
}

// One pass of the file play thread; returns how long to wait before the next.
uint32_t FileTick(PlayerPort& port, Session& s) {
  player::PlayClock& clock = player::PortInternals::Clock(port);
  if (!clock.IsPlaying() || clock.Repositioning()) return kIdleWaitMs;
  platform::LockGuard tick(s.tickLock);
  // A run that was closed (its thread left behind by a bounded stop) touches
  // nothing of the port any more: a new recording may be playing on it.
  if (!s.run.load()) return kIdleWaitMs;
  // Taken under the tick lock: a seek that began meanwhile is seen here.
  const player::ClockSnapshot c = clock.Snapshot();
  if (c.steppingBack || c.seekBusy) return kIdleWaitMs;
  if (Paused(c)) return KeepPausedPicture(port, s);
  StreamReader& src = *s.reader;
  const double rate = player::Rate(c.speedFactor, c.fastMode);
  const uint32_t now = platform::TickMs();
  if (!c.restartClock && !player::FlatOut(c.speedFactor, c.fastMode) &&
      player::FileFrameNotOver(now, c.baseTick, c.baseTimeMs, c.playTimeMs, rate))
    return WaitUntilDue(now, c.baseTick, c.baseTimeMs, c.playTimeMs, rate);
  const bool endedBefore = src.InputEnded();
  FrameRecord frame;
  if (!src.GetFrame(&frame)) {
    if (FileEndReached(src, endedBefore)) {
      EndFile(port, s);
      return kIdleWaitMs;
    }
    s.feedWake.Signal();
    return kStarvedWaitMs;
  }
  if (src.QueuedFrames() < 4 && !src.InputEnded()) {
    s.feedWake.Signal();
    return kStarvedWaitMs;
  }
  const auto& open = player::PortInternals::Open(port);
  const uint32_t playTime = frame.timeStamp - open.firstTimeStamp.load();
  const uint32_t playFrame = frame.frameNumber - open.firstFrameNumber.load();
  clock.AdvanceFileFrame(playTime, playFrame);
  ApplyKeyOsd(port, frame);
  const bool step = TakeStep(port);
  if (ShowOne(port, s, frame, Range::Expanded, true) == Shown::Abandoned) {
    GiveBackStep(port, step);
    return 0;
  }
  src.ReleaseFrame();
  s.feedWake.Signal();
  // The frame just shown was the last: the end is reached now, not one
  // frame's time later (a frame left is parsed ahead and stays queued).
  FrameRecord next;
  if (src.InputEnded() && src.QueuedFrames() == 0 && !src.GetFrame(&next) && FileEndReached(src, true)) EndFile(port, s);
  return 0;
}

// One pass of the stream play thread: live data, no pacing of its own.
uint32_t StreamTick(PlayerPort& port, Session& s) {
  player::PlayClock& clock = player::PortInternals::Clock(port);
  const player::ClockSnapshot c = clock.Snapshot();
  if (!c.isPlaying) return kIdleWaitMs;
  const uint32_t now = platform::TickMs();
  const uint32_t sinceShown = static_cast<uint32_t>(now - c.baseTick + 7);
  if (sinceShown < 40) return 40 - sinceShown;
  platform::LockGuard tick(s.tickLock);
  // A run that was closed (its thread left behind by a bounded stop) touches
  // nothing of the port any more: a new recording may be playing on it.
  if (!s.run.load()) return kIdleWaitMs;
  StreamReader& src = *s.reader;
  FrameRecord frame;
  if (!src.PeekFrame(&frame)) return clock.StreamPollMs();
  // The reader holds the newest frame back until its successor begins or
  // the input has ended.
  const uint32_t queued = src.QueuedFrames();
  clock.RebaseTick(queued >= 5 ? now - 20 : now);
  // A stop while the tick lock was awaited.
  if (!clock.IsPlaying()) return kIdleWaitMs;
  ApplyKeyOsd(port, frame);
  if (ShowOne(port, s, frame, Range::AsCoded, false) == Shown::Abandoned) return 0;
  src.ReleaseFrame();
  return 0;
}

// One pass of the paced play thread: a stream shown at its own time stamps.
uint32_t PacedTick(PlayerPort& port, Session& s) {
  player::PlayClock& clock = player::PortInternals::Clock(port);
  if (!clock.IsPlaying()) return kIdleWaitMs;
  platform::LockGuard tick(s.tickLock);
  // A run that was closed (its thread left behind by a bounded stop) touches
  // nothing of the port any more: a new recording may be playing on it.
  if (!s.run.load()) return kIdleWaitMs;
  const player::ClockSnapshot c = clock.Snapshot();
  if (Paused(c)) return KeepPausedPicture(port, s);
  auto& open = player::PortInternals::Open(port);
  StreamReader& src = *s.reader;
  const double rate = player::Rate(c.speedFactor, c.fastMode);
  const uint32_t now = platform::TickMs();
  if (!player::FlatOut(c.speedFactor, c.fastMode) &&
      player::PacedFrameNotDue(now, c.baseTick, c.baseTimeMs, c.playTimeMs, rate))
    return WaitUntilDue(now, c.baseTick, c.baseTimeMs, c.playTimeMs, rate);
  FrameRecord frame;
  if (src.PeekFrame(&frame)) {
    // The stream's first frame: its time stamp and number are the origin.
    if (c.baseTimeMs == 0 && c.playTimeMs == 0) {
      open.firstTimeStamp.store(frame.timeStamp);
      open.firstFrameNumber.store(frame.frameNumber);
      // Leading predicted frames cannot be decoded: dropped.
      if (static_cast<int32_t>(frame.frameType) > 0) {
        src.ReleaseFrame();
        return 0;
      }
    }
    const uint32_t playTime = frame.timeStamp - open.firstTimeStamp.load() + 40;
    const uint32_t playFrame = frame.frameNumber - open.firstFrameNumber.load() + 1;
    clock.AdvancePacedFrame(playTime, playFrame);
    ApplyKeyOsd(port, frame);
    const bool step = TakeStep(port);
    if (ShowOne(port, s, frame, Range::AsCoded, true) == Shown::Abandoned) {
      GiveBackStep(port, step);
      return 0;
    }
    src.ReleaseFrame();
    return 0;
  }
  // A stream has no file figures: it ends when its input ended, or (when it
  // is not endless) when its play time reaches the duration it was given.
  const uint32_t duration = open.lastTimeStamp.load() - open.firstTimeStamp.load();
  const bool timeUp = open.endlessStream.load() == 0 &&
                      static_cast<uint32_t>(c.playTimeMs + player::kEndMarginMs) >= duration;
  if (timeUp || (src.InputEnded() && src.SourceBufferRemain() < player::kEndRemainBytes)) {
    clock.Pause();
    player::PortInternals::PostEndMessage(port);
    return kIdleWaitMs;
  }
  return clock.StreamPollMs();
}

}  // namespace

bool PlayerPort::FileHasEnded(Session& s) {
  platform::LockGuard tick(s.tickLock);
  StreamReader& src = *s.reader;
  const bool endedBefore = src.InputEnded();
  FrameRecord next;
  // The frame stays queued for the tick that shows it.
  return !src.GetFrame(&next) && FileEndReached(src, endedBefore);
}

void PlayerPort::Wake() {
  wake_.Signal();
  if (std::shared_ptr<Session> s = CurrentSession()) s->feedWake.Signal();
}

void PlayerPort::StartPlayThread(const std::shared_ptr<Session>& s, int32_t mode) {
  const uint32_t generation = playGeneration.fetch_add(1) + 1;
  clock.SetStreamPoll(mode == 1 ? 2 : 5);
  std::shared_ptr<Session> held = s;
  playThread.StopWithin(playThread.IsCurrent() ? 0 : 100);
  playThread.Start([this, held, generation, mode] {
    Session& run = *held;
    while (StillRunning(run, generation) && (mode != 1 || openState.isOpen.load())) {
      uint32_t waitMs;
      if (mode == 2) waitMs = PacedTick(*this, run);
      else if (mode == 0) waitMs = FileTick(*this, run);
      else waitMs = StreamTick(*this, run);
      if (waitMs) wake_.WaitMs(waitMs);
    }
  });
}

// Feed thread: keeps the reader's buffer full, at file speed, and waits
// while it is full; the play thread wakes it when it takes frames out.
void PlayerPort::StartFeedThread(const std::shared_ptr<Session>& s) {
  std::shared_ptr<Session> held = s;
  const uint32_t generation = feedGeneration.fetch_add(1) + 1;
  feedThread.StopWithin(feedThread.IsCurrent() ? 0 : 100);
  feedThread.Start([this, held, generation] {
    Session& run = *held;
    auto running = [&] { return run.run.load() && clock.IsPlaying() && feedGeneration.load() == generation; };
    while (running()) {
      Session::Fed fed = Session::Fed::Chunk;
      // A bounded burst, so a stop or a seek never waits long for the lock.
      for (int chunks = 0; chunks < 64 && fed == Session::Fed::Chunk && running(); ++chunks) fed = run.FeedChunk();
      if (fed == Session::Fed::Chunk) continue;
      // Full: the play thread wakes it as it takes frames out; paused or at
      // the end, only a control call does.
      run.feedWake.WaitMs(clock.IsPaused() || fed != Session::Fed::Full ? kIdleWaitMs : 20);
    }
  });
}

}  // namespace kz
