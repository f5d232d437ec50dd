// The play threads (file, stream, paced), the feed thread, and showing a frame.
#include <string>

#include "platform/clock.h"
#include "platform/post_message.h"
#include "platform/thread.h"
#include "player/pacing.h"
#include "player/player_port.h"
#include "player/session.h"

namespace kz {

using player::FrameView;
using player::Session;

namespace {

enum class Shown { Yes, No, Abandoned };

}  // namespace

void PlayerPort::PostEndMessage() {
  const KZ_HWND window = endMsgWindow.load();
  if (window == 0) return;
  const uint32_t id = openedByHandle == 1 ? handleValue : static_cast<uint32_t>(portNumber);
  platform::PostWindowMessage((uintptr_t)(window), endMsgId.load(), id, id);
}

// Runs the frame, display and decode callbacks in that order. False when the
// run ended (or the port was repositioned) during one of them: the caller
// then touches nothing more of this frame.
bool PlayerPort::RunFrameCallbacks(Session& s, FrameView& frame) {
  const uint32_t repositions = s.repositions.load();
  auto alive = [&] { return s.run.load() != 0 && s.repositions.load() == repositions; };
  const int32_t width = static_cast<int32_t>(frame.width);
  const int32_t height = static_cast<int32_t>(frame.height);
  const int32_t bytes = width * height * 2;
  if (KZ_FrameCallback cb = frameCallback.load()) {
    cb(portNumber, bytes, frame.picture, width, height, KZ_FRAME_YUY2);
    if (!alive()) return false;
  }
  if (KZ_DisplayCallback cb = displayCallback.load()) {
    cb(portNumber, frame.picture, bytes, width, height, static_cast<int32_t>(playTimeMs.load()), KZ_FRAME_YUY2, 0);
    if (!alive()) return false;
  }
  KZ_DecCallback dec = decCallback.load();
  if (dec && decCallbackOn.load() == 1) {
    FrameInfo info{width, height, static_cast<int32_t>(playTimeMs.load()), KZ_FRAME_YUY2, 25};
    if (decOutputPlanar.load() == 0) {
      dec(portNumber, frame.picture, bytes, &info, decUser1.load(), decUser2.load());
      if (!alive()) return false;
    } else {
      const uint32_t planarBytes = frame.width * frame.height * 3 / 2;
      // The buffer grows with the picture; a failed allocation skips the call.
      if (uint8_t* planar = s.Planar(planarBytes)) {
        s.source->PackedToPlanar(frame.picture, frame.width, frame.height, planar);
        info.type = KZ_FRAME_YV12;
        dec(portNumber, planar, static_cast<int32_t>(planarBytes), &info, decUser1.load(), decUser2.load());
        if (!alive()) return false;
      }
    }
  }
  return true;
}

namespace {

// Decode, draw, call back and present one frame; the caller holds tickLock.
Shown ShowOne(PlayerPort& port, Session& s, FrameView& frame, bool expandRange, bool keepLastShown) {
  port.stats.Add(frame.headerLength, frame.payloadLength, frame.timeStamp);
  // A frame larger than the picture buffer grows it; an impossible size is
  // not decoded at all.
  if (!s.EnsurePicture(frame.width, frame.height)) return Shown::No;
  frame.picture = s.picture.get();
  frame.pictureCapacity = s.pictureCapacity;
  if (s.source->DecodeGuarded(frame) <= 0) return Shown::No;
  if (expandRange) s.source->ExpandRange(frame.picture, frame.width, frame.height);
  frame.osdCount = port.keyOsdCount.load();
  s.source->DrawOnScreenText(frame);
  if (!port.RunFrameCallbacks(s, frame)) return Shown::Abandoned;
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

}  // namespace

void PlayerPort::ShowFrame(Session& s, FrameView& frame, bool expandRange, bool keepLastShown) {
  ShowOne(*this, s, frame, expandRange, keepLastShown);
}

namespace {

void ApplyKeyOsd(PlayerPort& port, const FrameView& frame) {
  if (frame.frameType == 0) port.keyOsdCount.store(frame.osdCount);
}

// One pass of the file play thread.
void FileTick(PlayerPort& port, Session& s) {
  if (!port.isPlaying.load() || port.steppingBack.load() || port.seekBusy.load()) return;
  platform::LockGuard tick(s.tickLock);
  if (port.steppingBack.load() || port.seekBusy.load()) return;
  if (port.isPaused.load() && !port.stepRequest.load()) {
    RedrawLast(port, s);
    return;
  }
  player::Source& src = *s.source;
  const double rate = player::Rate(port.speedFactor.load(), port.fastMode.load());
  if (!port.restartClock.load() &&
      player::FileFrameNotOver(platform::TickMs(), port.clockBaseTick.load(), port.clockBaseTimeMs.load(),
                               port.playTimeMs.load(), rate))
    return;
  FrameView frame;
  if (src.GetFrame(&frame)) {
    if (src.QueuedFrames() < 4 && !src.InputEnded()) return;
    port.prevFrameNo.store(port.playFrameNo.load());
    port.prevTimeMs.store(port.playTimeMs.load());
    const uint32_t playTime = frame.timeStamp - port.firstTimeStamp.load();
    const uint32_t playFrame = frame.frameNumber - port.firstFrameNumber.load();
    port.playTimeMs.store(playTime);
    port.playFrameNo.store(playFrame);
    if (player::IsGap(playFrame, port.prevFrameNo.load()))
      port.clockBaseTimeMs.store(port.clockBaseTimeMs.load() + (playTime - port.prevTimeMs.load()));
    ApplyKeyOsd(port, frame);
    if (port.restartClock.load()) {
      port.restartClock.store(0);
      port.RebaseClock();
    }
    if (ShowOne(port, s, frame, true, true) == Shown::Abandoned) return;
    src.ReleaseFrame();
    if (port.stepRequest.load()) {
      port.isPaused.store(1);
      port.stepRequest.store(0);
    }
  }
  const uint32_t duration = port.lastTimeStamp.load() - port.firstTimeStamp.load();
  const uint32_t span = port.lastFrameNumber.load() - port.firstFrameNumber.load();
  if (player::FileEnded(port.playTimeMs.load(), port.playFrameNo.load(), duration, span, src.InputEnded(),
                        src.Remaining(), src.QueuedFrames(), src.Drained())) {
    port.playTimeMs.store(duration);
    port.isPaused.store(1);
    port.PostEndMessage();
  }
}

// One pass of the stream play thread: live data, no pacing of its own.
void StreamTick(PlayerPort& port, Session& s) {
  if (!port.isPlaying.load()) return;
  const uint32_t now = platform::TickMs();
  if (static_cast<uint32_t>(now - port.clockBaseTick.load() + 7) < 40) return;
  platform::LockGuard tick(s.tickLock);
  player::Source& src = *s.source;
  FrameView frame;
  if (!src.PeekFrame(&frame)) return;
  const uint32_t queued = src.QueuedFrames();
  if (queued < 2) return;
  port.clockBaseTick.store(queued >= 5 ? now - 20 : now);
  if (!port.isPlaying.load()) return;
  ApplyKeyOsd(port, frame);
  if (ShowOne(port, s, frame, false, false) == Shown::Abandoned) return;
  src.ReleaseFrame();
}

// One pass of the paced play thread: a stream shown at its own time stamps.
void PacedTick(PlayerPort& port, Session& s) {
  if (!port.isPlaying.load()) return;
  platform::LockGuard tick(s.tickLock);
  if (port.isPaused.load() && !port.stepRequest.load()) {
    RedrawLast(port, s);
    return;
  }
  player::Source& src = *s.source;
  const double rate = player::Rate(port.speedFactor.load(), port.fastMode.load());
  if (player::PacedFrameNotDue(platform::TickMs(), port.clockBaseTick.load(), port.clockBaseTimeMs.load(),
                               port.playTimeMs.load(), rate))
    return;
  FrameView frame;
  if (src.PeekFrame(&frame)) {
    if (port.clockBaseTimeMs.load() == 0 && port.playTimeMs.load() == 0) {
      port.firstTimeStamp.store(frame.timeStamp);
      port.firstFrameNumber.store(frame.frameNumber);
      port.clockBaseTimeMs.store(0);
      // Leading predicted frames cannot be decoded: dropped.
      if (static_cast<int32_t>(frame.frameType) > 0) {
        src.ReleaseFrame();
        return;
      }
    }
    const uint32_t playTime = frame.timeStamp - port.firstTimeStamp.load() + 40;
    const uint32_t playFrame = frame.frameNumber - port.firstFrameNumber.load() + 1;
    port.playTimeMs.store(playTime);
    port.playFrameNo.store(playFrame);
    if (player::IsGap(playFrame, port.prevFrameNo.load()))
      port.clockBaseTimeMs.store(port.clockBaseTimeMs.load() + (playTime - port.prevTimeMs.load()));
    port.prevFrameNo.store(playFrame);
    port.prevTimeMs.store(playTime);
    ApplyKeyOsd(port, frame);
    if (ShowOne(port, s, frame, false, true) == Shown::Abandoned) return;
    if (port.stepRequest.load()) {
      port.isPaused.store(1);
      port.stepRequest.store(0);
    }
    src.ReleaseFrame();
    return;
  }
  const uint32_t playTime = port.playTimeMs.load();
  const uint32_t playFrame = port.playFrameNo.load();
  const uint32_t duration = port.lastTimeStamp.load() - port.firstTimeStamp.load();
  const uint32_t span = port.lastFrameNumber.load() - port.firstFrameNumber.load();
  const bool ended = (port.endlessStream.load() == 0 && static_cast<uint32_t>(playTime + 71) >= duration) ||
                     (playFrame != 0 && playFrame >= span) || (src.InputEnded() && src.Remaining() < 2048);
  if (ended) {
    port.isPaused.store(1);
    port.PostEndMessage();
  }
}

}  // namespace

void PlayerPort::StartPlayThread(const std::shared_ptr<Session>& s, int32_t mode) {
  const uint32_t generation = playGeneration.fetch_add(1) + 1;
  streamPollMs.store(mode == 1 ? 2 : 5);
  std::shared_ptr<Session> held = s;
  playThread.StopWithin(playThread.IsCurrent() ? 0 : 100);
  playThread.Start([this, held, generation, mode] {
    Session& run = *held;
    uint32_t passes = 0;
    while (StillRunning(run, generation) && (mode != 1 || isOpen.load())) {
      if (mode == 2) {
        platform::SleepMs(streamPollMs.load());
        PacedTick(*this, run);
      } else {
        const uint32_t ms = player::PassSleepMs(&passes, speedFactor.load(), fastMode.load());
        if (ms) platform::SleepMs(ms);
        if (mode == 0) FileTick(*this, run);
        else StreamTick(*this, run);
      }
    }
  });
}

// Feed thread: the file in 32,768-byte chunks into the reader, every 10 ms.
void PlayerPort::StartFeedThread(const std::shared_ptr<Session>& s) {
  std::shared_ptr<Session> held = s;
  const uint32_t generation = feedGeneration.fetch_add(1) + 1;
  feedThread.StopWithin(feedThread.IsCurrent() ? 0 : 100);
  std::string name(fileName);
  const uint32_t start = dataStart.load();
  feedThread.Start([this, held, name, start, generation] {
    Session& run = *held;
    {
      platform::LockGuard guard(run.feedLock);
      run.feeder.Close();
      run.feeder.Open(name.c_str());
      run.feeder.Seek(start);
    }
    while (run.run.load() && isPlaying.load() && feedGeneration.load() == generation) {
      if (run.feedLock.TryEnter()) {
        uint32_t length = 0;
        const uint8_t* chunk = run.feeder.Read(&length);
        if (chunk && length != 0) {
          run.feeder.SetTakeNext(run.source->InputData(chunk, length, 0));
        } else if (!chunk && run.feeder.AtEnd()) {
          run.source->SetInputEnd(1);
        }
        run.feedLock.Leave();
      }
      platform::SleepMs(10);
    }
  });
}

}  // namespace kz
