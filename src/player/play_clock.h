// The play clock of one port: where playback stands (play time, frame), the
// wall-clock base it is paced from, speed, pause, steps and the flags that
// keep the play tick out during a seek or a step back.
//
// One owner: every change is one of the verbs below. The control calls, the
// seeks and the play ticks call them; nothing else writes these words.
//
// Words that must be read together are published together: a writer (under
// a small lock of its own, never held across a call out) bumps a sequence
// word to odd, stores, and bumps it back to even; Snapshot() reads until it
// saw the same even sequence before and after. A play tick takes one
// Snapshot and decides from it, so it never sees a new base tick with an old
// base time. Every word is itself atomic, so a query that needs one value
// (play time, frame, playing) reads it without the lock or the sequence.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/lock.h"

namespace kz::player {

// What a tick reads, consistent as of one moment.
struct ClockSnapshot {
  int32_t isPlaying = 0;
  int32_t isPaused = 0;
  int32_t stepRequest = 0;
  int32_t steppingBack = 0;
  int32_t seekBusy = 0;
  int32_t restartClock = 0;  // the next frame shown re-bases the clock on itself
  int32_t speedFactor = 1;
  int32_t fastMode = 0;
  int32_t slowMode = 0;
  uint32_t baseTick = 0;    // wall tick at which play time was baseTimeMs
  uint32_t baseTimeMs = 0;
  uint32_t playTimeMs = 0;  // of the frame last shown
  uint32_t playFrameNo = 0;
  uint32_t prevTimeMs = 0;  // of the frame shown before it
  uint32_t prevFrameNo = 0;
};

class PlayClock {
public:
  PlayClock() = default;
  PlayClock(const PlayClock&) = delete;
  PlayClock& operator=(const PlayClock&) = delete;

  ClockSnapshot Snapshot() const;

  // ---- Single values, lock-free ----
  bool IsPlaying() const { return playing_.load() != 0; }
  int32_t IsPaused() const { return paused_.load(); }
  uint32_t PlayTimeMs() const { return playTime_.load(); }
  uint32_t PlayFrameNo() const { return playFrame_.load(); }
  // A seek or a step back holds the port: the play tick stays out.
  bool Repositioning() const { return steppingBack_.load() != 0 || seekBusy_.load() != 0; }
  bool SoundOn() const { return soundOn_.load() != 0; }
  uint32_t KeyOsdCount() const { return keyOsdCount_.load(); }
  uint32_t StreamPollMs() const { return streamPollMs_.load(); }

  // ---- Start, stop, pause ----
  // A start: playing at normal speed, not paused.
  void MarkPlaying();
  // The clock of a start: everything at zero, based on now.
  void StartFromZero();
  void MarkStopped();     // not playing, not paused
  void MarkNotPlaying();  // not playing; the pause stays as it is
  // Back to playing at normal speed from wherever the clock stands.
  void Resume();
  // Resume after a seek by frame: the next frame re-bases the clock, and the
  // pause the seek found is given back.
  void ResumeAfterSeek(int32_t paused);
  void Pause();
  void RestorePause(int32_t paused);
  // A close: no position and no pending step are left for the next open.
  void Forget();

  // ---- Speed ----
  // One rung up the fast or the slow ladder; returns the new factor.
  int32_t Faster();
  int32_t Slower();
  // Speed taken as given; a rebase restarts pacing from the frame shown.
  void SetSpeed(int32_t speed, int32_t fastMode, int32_t slowMode, bool rebase);

  // ---- Pacing ----
  // Play time now is the play time of the frame shown: paced from here on.
  void Rebase();
  // The stream tick paces from the tick it last showed a frame at.
  void RebaseTick(uint32_t tick);
  void SetStreamPoll(uint32_t ms);

  // ---- Steps ----
  void RequestStep();
  // Takes a pending step: true when there was one; the port then pauses.
  bool TakeStep();

  // ---- Frames shown and landed on ----
  // The file tick shows a frame: the one before becomes the previous, a gap
  // in the numbers moves the base over it, and a pending restart re-bases.
  void AdvanceFileFrame(uint32_t playTimeMs, uint32_t playFrameNo);
  // The paced tick shows a frame of a stream at its own time stamp.
  void AdvancePacedFrame(uint32_t playTimeMs, uint32_t playFrameNo);
  // The end of a file: play time at its duration, paused, no step pending.
  void EndAt(uint32_t playTimeMs);
  void NoteKeyOsd(uint32_t count) { keyOsdCount_.store(count); }

  // ---- Seeks and steps back ----
  // One seek at a time: false while another holds the port.
  bool BeginSeek();
  void EndSeek();
  void SetPosition(uint32_t playTimeMs, uint32_t playFrameNo);
  // A frame a seek decodes on its way to the target.
  void PassFrame(uint32_t playTimeMs, uint32_t playFrameNo);
  void BeginStepBack(uint32_t targetFrameNo);
  // The step back landed: the next forward frame re-bases the clock.
  void EndStepBack();
  void RestartOnNextFrame();

  // ---- Sound ----
  void MarkSoundOn() { soundOn_.store(1); }
  void MarkSoundOff() { soundOn_.store(0); }

private:
  class Publish;
  int32_t StepSpeed(std::atomic<int32_t>& direction, std::atomic<int32_t>& other);
  void RebaseLocked();
  void ResumeLocked();

  platform::CriticalSection writeLock_;
  std::atomic<uint32_t> sequence_{0};  // odd while a writer stores
  // Published together (written under writeLock_ with the sequence bumped).
  std::atomic<int32_t> playing_{0};
  std::atomic<int32_t> paused_{0};
  std::atomic<int32_t> stepRequest_{0};
  std::atomic<int32_t> steppingBack_{0};
  std::atomic<int32_t> seekBusy_{0};
  std::atomic<int32_t> restart_{1};
  std::atomic<int32_t> speed_{1};
  std::atomic<int32_t> fast_{0};
  std::atomic<int32_t> slow_{0};
  std::atomic<uint32_t> baseTick_{0};
  std::atomic<uint32_t> baseTime_{0};
  std::atomic<uint32_t> playTime_{0};
  std::atomic<uint32_t> playFrame_{0};
  std::atomic<uint32_t> prevTime_{0};
  std::atomic<uint32_t> prevFrame_{0};
  // Single words, read alone.
  std::atomic<int32_t> soundOn_{0};
  std::atomic<uint32_t> keyOsdCount_{0};
  std::atomic<uint32_t> streamPollMs_{0};
};

}  // namespace kz::player
