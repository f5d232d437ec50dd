// Wave-out: the sound device the audio players and the wave player queue
// blocks on. One object is one open device (a waveOut handle on Windows, an
// ALSA "default" PCM on Linux). Formats are 8,000 Hz mono, A-law or 16-bit.
//
// Blocks are the caller's memory. A prepared block is done until it is
// written; it is done again once the device has played it or a Reset handed
// it back. The caller must not touch a block's data while it is not done,
// and must unprepare every block before Close.
//
// On Linux the volume is kept in software: the backend scales the samples
// it passes to ALSA by the left-channel volume (full volume, 0xFFFF, passes
// them unchanged); GetVolume returns what SetVolume stored (initially
// 0xFFFFFFFF). The device thread copies each written block when it is
// written, so a block is done once its sound is in ALSA's buffer (which is
// kept near 100 ms).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace kz::platform {

enum class WaveFormat {
  ALaw8,   // 8-bit A-law, 8,000 bytes per second
  Pcm16,   // signed 16-bit little-endian, 16,000 bytes per second
};

struct WaveBlock {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  void* native = nullptr;          // the backend's header while prepared
  std::atomic<int32_t> done{0};    // used by backends without a native header
};

// Result codes as winmm gives them; 0 is success.
constexpr uint32_t kWaveOk = 0;
constexpr uint32_t kWaveError = 1;          // MMSYSERR_ERROR
constexpr uint32_t kWaveInvalidHandle = 5;  // MMSYSERR_INVALHANDLE
constexpr uint32_t kWaveStillPlaying = 33;  // WAVERR_STILLPLAYING

class WaveOut {
public:
  virtual ~WaveOut() = default;
  // Opens the default device. False when there is no usable device.
  virtual bool Open(WaveFormat format) = 0;
  // Makes the block known to the device and marks it done.
  virtual bool Prepare(WaveBlock& block) = 0;
  virtual void Unprepare(WaveBlock& block) = 0;
  virtual bool Done(const WaveBlock& block) const = 0;
  // Queues a done block behind the others; its length may have changed
  // since it was prepared. kWaveStillPlaying when the block is not done.
  virtual uint32_t Write(WaveBlock& block) = 0;
  // Stops playback; every queued block comes back done.
  virtual void Reset() = 0;
  virtual void Close() = 0;
  // Left channel in the low 16 bits, right in the high 16 bits.
  virtual uint32_t SetVolume(uint32_t volume) = 0;
  virtual uint32_t GetVolume(uint32_t* volume) = 0;
};

// A device object of this platform's backend, not yet open.
std::unique_ptr<WaveOut> CreateWaveOut();

}  // namespace kz::platform
