// Seeks, single steps back, key-frame lookups and index exchange.
#include <atomic>

#include "platform/thread.h"
#include "player/internals.h"
#include "player/picture_step.h"
#include "player/player_port.h"
#include "player/reader_access.h"
#include "player/session.h"

namespace kz {

using player::Session;

namespace {

uint32_t Field(const KeyFrameEntry& e, bool byFrame) { return byFrame ? e.frameNumber : e.timeStamp; }

// Index of the entry before the first whose field exceeds key. -1 when the key
// lies before the first entry (no prior entry); count when no entry exceeds it.
int32_t PriorEntry(const KeyFrameEntry* entries, int32_t count, uint32_t key, bool byFrame, bool* reachedEnd) {
  int32_t i = 0;
  while (i < count && Field(entries[i], byFrame) <= key) ++i;
  *reachedEnd = i == count;
  return i - 1;
}

int32_t NextEntry(const KeyFrameEntry* entries, int32_t count, uint32_t key, bool byFrame) {
  for (int32_t i = 0; i < count; ++i)
    if (Field(entries[i], byFrame) >= key) return i;
  return -1;
}

}  // namespace

bool PlayerPort::TakeIndex(Session& s) {
  player::IndexView index = player::IndexOf(*s.reader);
  if (!index.ready) return false;
  // The view follows the reader's table: an index handed in later replaces it.
  s.keyIndex = index.entries;
  s.keyIndexCount = index.count;
  return s.keyIndex != nullptr && s.keyIndexCount > 0;
}

void PlayerPort::StopSoundForReposition(bool* wasOn) {
  *wasOn = clock.SoundOn();
  if (*wasOn) CloseSound();
}

void PlayerPort::RestartSoundAfterReposition(bool wasOn) {
  if (wasOn) OpenSound();
}

namespace {

// Pauses and silences a port while it is repositioned, and gives back the
// pause state (or a pause, for a step) and the sound on every way out.
class RepositionPause {
public:
  explicit RepositionPause(PlayerPort& port)
      : port_(port), clock_(player::PortInternals::Clock(port)), paused_(clock_.IsPaused()) {
    player::PortInternals::StopSoundForReposition(port_, &sound_);
    clock_.Pause();
  }
  ~RepositionPause() {
    clock_.RestorePause(paused_);
    player::PortInternals::RestartSoundAfterReposition(port_, sound_);
    player::PortInternals::Wake(port_);
  }
  RepositionPause(const RepositionPause&) = delete;
  RepositionPause& operator=(const RepositionPause&) = delete;
  void StayPaused() { paused_ = 1; }

private:
  PlayerPort& port_;
  player::PlayClock& clock_;
  bool sound_ = false;
  int32_t paused_;
};

// Marks the port busy with a seek: one seek at a time, and the play tick
// stays out meanwhile.
class SeekBusy {
public:
  explicit SeekBusy(player::PlayClock& clock) : clock_(clock), held_(clock.BeginSeek()) {}
  ~SeekBusy() {
    if (held_) clock_.EndSeek();
  }
  SeekBusy(const SeekBusy&) = delete;
  SeekBusy& operator=(const SeekBusy&) = delete;
  bool Held() const { return held_; }

private:
  player::PlayClock& clock_;
  bool held_ = false;
};

}  // namespace

void PlayerPort::Reposition(Session& s, const KeyFrameEntry& entry) {
  s.RestartAt(entry.fileOffset);
  s.repositions.fetch_add(1);
  s.feedWake.Signal();
}

// Parse steps a seek takes after the reader refused a chunk before it feeds
// again: the buffer is full of bytes not parsed yet (sound, skipped damage),
// and each refusal costs the reader a short sleep.
constexpr int kParseBurst = 256;
// Refused chunks in a row without a frame after which the reader is stuck:
// each burst parses at least one chunk id, so this is many times the buffer.
constexpr uint32_t kStuckRefusals = 4096;

// One pass from the key frame at entry to target; the caller holds tickLock.
// Frames before the target only advance the decoder's pictures (no picture
// is written for them); the target, or the last frame when the input ends
// first, is decoded into the picture. When the reader runs dry, the seek
// feeds it itself at file speed rather than waiting for the feed thread, and
// reads on until it meets the target or the end of the file: however much
// sound or damage lies between, the time it takes is that of the reading.
PlayerPort::SkipResult PlayerPort::SkipPass(Session& s, const KeyFrameEntry& entry, uint32_t target) {
  Reposition(s, entry);
  StreamReader& src = *s.reader;
  SkipResult result;
  uint32_t idleMs = 0;
  uint32_t refusals = 0;
  int burst = 0;
  for (;;) {
    FrameRecord frame;
    if (!src.GetFrame(&frame)) {
      if (!s.run.load()) break;
      if (burst > 0) {
        --burst;
        continue;
      }
      if (src.UsesStreamBuffer()) {
        const Session::Fed fed = s.FeedChunk();
        if (fed == Session::Fed::Chunk) {
          refusals = 0;
          continue;
        }
        if (fed == Session::Fed::Full) {
          if (++refusals >= kStuckRefusals) break;
          burst = kParseBurst;
          continue;
        }
        // The end of the file, or no file to read.
        result.inputEnded = fed == Session::Fed::Ended;
        if (!result.inputEnded || !src.GetFrame(&frame)) break;
      } else if (src.InputEnded()) {
        // A reader that reads its own file and is through it.
        result.inputEnded = true;
        if (!src.GetFrame(&frame)) break;
      } else {
        // A reader that reads its own file is waited for until it says it
        // is through (its thread may be slow to run on a loaded host: giving
        // up early would land on the wrong frame).
        if (idleMs >= 10000u) break;
        platform::SleepMs(1);
        ++idleMs;
        continue;
      }
    }
    refusals = 0;
    const uint32_t number = frame.frameNumber - openState.firstFrameNumber.load();
    clock.PassFrame(frame.timeStamp - openState.firstTimeStamp.load(), number);
    if (frame.frameType == 0) clock.NoteKeyOsd(frame.osdCount);
    const bool reached = number >= target;
    if (!reached) {
      player::CatchUp(s, frame);
    } else if (player::PreparePicture(s, frame)) {
      // Expanded as a played frame is, so the frame looks the same however
      // it was reached.
      result.decoded = player::DecodePicture(s, frame, player::Range::Expanded) > 0;
    }
    frame.osdCount = clock.KeyOsdCount();
    result.last = frame;
    result.any = true;
    result.pictured = reached;
    result.lastNumber = number;
    src.ReleaseFrame();
    if (reached) break;
  }
  return result;
}

// Decodes from the key frame at entry up to target and shows the frame it
// lands on. A target past the last frame lands on the last frame: a second
// pass, now knowing where the frames end, decodes that one's picture.
int32_t PlayerPort::SkipTo(Session& s, const KeyFrameEntry& entry, uint32_t target) {
  SkipResult result = SkipPass(s, entry, target);
  // Only the end of the input says where the frames end: a pass that
  // stopped short of its target for any other reason fails the seek.
  if (result.any && !result.pictured && result.inputEnded && s.run.load())
    result = SkipPass(s, entry, result.lastNumber);
  if (!result.pictured) return 0;
  FrameRecord& last = result.last;
  // A frame that was not decoded (refused: damaged, or too short for the
  // size it claims) leaves the picture shown before.
  if (s.picture && result.decoded) {
    last.picture = s.picture.get();
    s.NotePictureSize(last);
    // Finished and presented as a played frame is (text, colour); a
    // snapshot takes it.
    player::DrawText(s, last);
    s.lastShown = last;
    s.hasLastShown = true;
    platform::LockGuard guard(displayLock_);
    if (s.run.load()) output_->Present(last);
  }
  return 1;
}

int32_t PlayerPort::SetPlayTime(uint32_t ms) {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !player::IndexOf(*s->reader).ready) return 0;
  SeekBusy busy(clock);
  if (!busy.Held()) return 0;
  RepositionPause pause(*this);
  bool moved = false;
  {
    platform::LockGuard tick(s->tickLock);
    bool reachedEnd = true;
    int32_t i = -1;
    if (TakeIndex(*s)) i = PriorEntry(s->keyIndex, s->keyIndexCount, ms, false, &reachedEnd);
    // A time before the first key frame seeks to the first key frame.
    if (!reachedEnd && i < 0) i = 0;
    if (!reachedEnd && i >= 0) {
      const KeyFrameEntry entry = s->keyIndex[i];
      clock.SetPosition(ms, entry.frameNumber);
      moved = SkipTo(*s, entry, entry.frameNumber) == 1;
    }
    clock.RestartOnNextFrame();
  }
  return moved ? 1 : 0;
}

int32_t PlayerPort::SetPlayPos(float position) {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0;
  const uint32_t duration = openState.lastTimeStamp.load() - openState.firstTimeStamp.load();
  const double wanted = static_cast<double>(duration) * static_cast<double>(position);
  // Out-of-range positions do not move (a negative or huge value has no
  // meaningful low 32 bits).
  if (!(wanted >= 0.0) || wanted >= 4294967296.0) return 0;
  const uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(wanted));
  if (static_cast<uint32_t>(t + 40) < duration) return SetPlayTime(t);
  return 0;
}

int32_t PlayerPort::SetCurrentFrameNum(uint32_t frame) {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !player::IndexOf(*s->reader).ready) return 0;
  RepositionPause pause(*this);
  platform::LockGuard tick(s->tickLock);
  if (!TakeIndex(*s)) return 0;
  bool reachedEnd;
  int32_t i = PriorEntry(s->keyIndex, s->keyIndexCount, frame, true, &reachedEnd);
  if (i < 0) i = 0;  // before the first key frame: from the first one
  const KeyFrameEntry entry = s->keyIndex[i];
  clock.SetPosition(entry.timeStamp, frame);
  const int32_t landed = SkipTo(*s, entry, frame);
  clock.ResumeAfterSeek(clock.IsPaused());
  Wake();
  return landed;
}

int32_t PlayerPort::OneByOneBack() {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return 0;
  {
    RepositionPause pause(*this);
    if (!player::IndexOf(*s->reader).ready) return 0;
    platform::LockGuard tick(s->tickLock);
    if (!TakeIndex(*s)) return 0;
    const player::ClockSnapshot c = clock.Snapshot();
    const uint32_t current = c.playFrameNo;
    const uint32_t previous = c.prevFrameNo;
    uint32_t target = previous == current ? current - 1 : previous;
    // At the first frame there is nothing before it: it is shown again.
    if (previous == current && current == 0) target = 0;
    clock.BeginStepBack(target);
    bool reachedEnd;
    int32_t i = PriorEntry(s->keyIndex, s->keyIndexCount, target, true, &reachedEnd);
    if (i < 0) i = 0;
    SkipTo(*s, s->keyIndex[i], target);
    // Ready to step either way: the next forward step re-bases the clock
    // on the frame shown now instead of a due time from before the step.
    pause.StayPaused();
    clock.EndStepBack();
  }
  platform::SleepMs(40);
  return 1;
}

float PlayerPort::GetPlayPos() const {
  if (!openState.isOpen.load()) return 0.0f;
  const uint32_t duration = openState.lastTimeStamp.load() - openState.firstTimeStamp.load();
  // A recording of a single instant has no position within it.
  if (duration == 0) return 0.0f;
  return static_cast<float>(PlayTime()) / static_cast<float>(duration);
}

int32_t PlayerPort::GetKeyFramePos(uint32_t value, int32_t mode, KeyFrameEntry* position) {
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !openState.isOpen.load() || !position) return 0;
  const player::IndexView index = player::IndexOf(*s->reader);
  if (!index.ready || !index.entries || index.count <= 0) return 0;
  bool reachedEnd;
  const int32_t i = PriorEntry(index.entries, index.count, value, mode == 1, &reachedEnd);
  // No prior entry before the first one, and none past the last (as the seeks).
  if (reachedEnd || i < 0) return 0;
  *position = index.entries[i];
  return 1;
}

int32_t PlayerPort::GetNextKeyFramePos(uint32_t value, int32_t mode, KeyFrameEntry* position) {
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !openState.isOpen.load() || !position) return 0;
  const player::IndexView index = player::IndexOf(*s->reader);
  if (!index.ready || !index.entries || index.count <= 0) return 0;
  const int32_t i = NextEntry(index.entries, index.count, value, mode == 1);
  if (i < 0) return 0;
  *position = index.entries[i];
  return 1;
}

// The walks share the reader's walk handle with each other and with the
// restarts of seeks and starts, one at a time; none of them waits for a tick.
int32_t PlayerPort::GetKeyFramePosJD(uint32_t target, uint32_t* position, uint32_t* size) {
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return 0;
  platform::LockGuard walk(s->walkLock);
  if (!s->reader) return 0;
  return s->reader->FindKeyFrame(target, position, size);
}

int32_t PlayerPort::GetNextFramePosJD(uint32_t* position, uint32_t* size, uint32_t* kind) {
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return 0;
  platform::LockGuard walk(s->walkLock);
  if (!s->reader) return 0;
  return s->reader->NextChunk(position, size, kind);
}

void PlayerPort::GetIndexInfo(KeyFrameEntry* buffer, uint32_t* length) {
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return;
  platform::LockGuard walk(s->walkLock);
  if (s->reader) s->reader->GetIndex(buffer, length);
}

// A count larger than any table a caller can hold in a 32-bit address space.
constexpr uint32_t kMaxIndexEntries = 0xFFFFFFFFu / sizeof(KeyFrameEntry);

int32_t PlayerPort::SetIndexInfo(const KeyFrameEntry* entries, uint32_t count) {
  // Refused, not reported as done: no caller can hold that many entries.
  if (count > kMaxIndexEntries) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return 1;
  // Seeks read the index under the tick lock, copies under the walk lock.
  platform::LockGuard tick(s->tickLock);
  platform::LockGuard walk(s->walkLock);
  if (!s->reader) return 1;
  s->reader->SetIndex(entries, count);
  s->keyIndex = nullptr;
  s->keyIndexCount = 0;
  return 1;
}

}  // namespace kz
