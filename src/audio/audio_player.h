// Sound output of a port: an 8,000-byte ring of wave-out blocks and a
// feeding thread that polls every 2 ms and queues the blocks the writer has
// filled. ALawPlayer passes A-law bytes to an A-law device; G722Player
// decodes G.722 into 16-bit samples first. Start and stop come from the
// application's threads, writes from the port's sound thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/g722.h"
#include "audio/sound_output.h"
#include "audio/wave_ring.h"
#include "platform/thread.h"

namespace kz {

struct AudioPlayerOptions {
  WaveOutFactory device;       // empty: this platform's wave-out
  MillisecondClock clock;      // empty: timeGetTime
  bool feedingThread = true;   // false: the owner calls FeedStep itself
};

class AudioPlayer : public SoundOutput {
public:
  ~AudioPlayer() override;
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Opens the device and prepares the ring; 1, or 0 with nothing kept.
  virtual int32_t OpenDevice();
  // Resets, unprepares, closes and frees the ring; always 1.
  virtual int32_t CloseDevice();
  // Ends the feeding thread (waiting at most 50 ms), then CloseDevice.
  void StopOutput() override;
  // Opens if needed, starts a new pass over the ring and the feeding thread.
  // A device that does not open leaves the player closed and silent.
  void StartOutput() override;
  void WriteAudio(const uint8_t* data, uint32_t length) override = 0;
  virtual void ResetDevice();
  uint16_t GetVolume() override;          // left channel
  void SetVolume(uint32_t volume) override;  // low 16 bits to both channels

  // One step of the feeding thread.
  void FeedStep() { ring_->FeedStep(); }

  bool Opened() const { return ring_->opened.load() != 0; }
  bool Running() const { return ring_->running.load() != 0; }
  int32_t LastQueued() const { return ring_->LastQueued(); }
  uint32_t WriteOffset() const { return ring_->WriteOffset(); }
  int32_t BusyCount() const { return ring_->BusyCount(); }
  uint32_t FeedSteps() const { return ring_->Steps(); }

protected:
  AudioPlayer(platform::WaveFormat format, platform::ThreadPriority priority, AudioPlayerOptions options);

  std::shared_ptr<WaveRing> ring_;

private:
  const platform::ThreadPriority priority_;
  const bool feedingThread_;
  platform::Thread pumpThread_;
  std::shared_ptr<std::atomic<int32_t>> pumpRun_;  // this feeding thread's own run flag
};

// Families 0x1501 and 0x1801: A-law bytes straight to the device.
class ALawPlayer final : public AudioPlayer {
public:
  ALawPlayer() : ALawPlayer(AudioPlayerOptions{}) {}
  explicit ALawPlayer(AudioPlayerOptions options);
  ~ALawPlayer() override;
  void WriteAudio(const uint8_t* data, uint32_t length) override;
};

// Family 0x1802: G.722 chunks decoded to 16-bit samples. The decoder state
// lives as long as the player and runs on across stops and recordings.
class G722Player final : public AudioPlayer {
public:
  G722Player() : G722Player(AudioPlayerOptions{}) {}
  explicit G722Player(AudioPlayerOptions options);
  ~G722Player() override;
  int32_t CloseDevice() override;
  void WriteAudio(const uint8_t* data, uint32_t length) override;

  static constexpr uint32_t kDecodeBufferBytes = 16384;

private:
  G722State state_;
  std::vector<int16_t> decodeBuffer_;  // allocated at the first write after an open
};

}  // namespace kz
