// The players' wave-out ring: 8,000 bytes in 20 blocks of 400, the device
// they are queued on, and the feeding step that queues filled blocks.
// A player and its feeding thread share one ring (a feeding thread that
// outlives its bounded stop still finds it alive). `lock` guards the device
// and the ring's memory; the writer, the feeding step and the device
// operations each hold it briefly.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/lock.h"
#include "platform/waveout.h"

namespace kz {

using WaveOutFactory = std::function<std::unique_ptr<platform::WaveOut>()>;
using MillisecondClock = std::function<uint32_t()>;

constexpr uint32_t kRingBytes = 8000;
constexpr uint32_t kRingBlockBytes = 400;
constexpr int32_t kRingBlocks = 20;
constexpr int32_t kMaxBusyBlocks = 6;             // more queued: new blocks are dropped
constexpr uint32_t kDeviceResetMs = 300000;       // the device is reset every 5 minutes

class WaveRing {
public:
  WaveRing(platform::WaveFormat format, WaveOutFactory factory, MillisecondClock clock);
  ~WaveRing();
  WaveRing(const WaveRing&) = delete;
  WaveRing& operator=(const WaveRing&) = delete;

  bool Open();      // device, zero-filled ring, 20 prepared blocks; all or nothing
  void Close();     // reset, unprepare, close, free the ring
  void Restart();   // a new pass from the ring's start, the device reset, busy 0
  void ResetDevice();
  // Appends at most 8,000 bytes, wrapping at the ring's end; nothing unless
  // running with a ring.
  void Store(const uint8_t* data, uint32_t length);
  void FeedStep();
  uint16_t GetVolume();
  void SetVolume(uint32_t volume);

  platform::CriticalSection lock;
  std::atomic<int32_t> opened{0};
  std::atomic<int32_t> running{0};

  // For tests and diagnostics.
  int32_t LastQueued();
  uint32_t WriteOffset() const { return writeOffset_.load(); }
  int32_t BusyCount();
  uint32_t Steps();  // feeding steps run so far

private:
  const platform::WaveFormat format_;
  WaveOutFactory factory_;
  MillisecondClock clock_;
  std::unique_ptr<platform::WaveOut> device_;
  std::vector<uint8_t> ring_;
  platform::WaveBlock blocks_[kRingBlocks];
  int32_t prepared_ = 0;
  int32_t lastQueued_ = -1;
  std::atomic<uint32_t> writeOffset_{0};
  int32_t busyCount_ = 0;
  uint32_t lastReset_ = 0;
  uint32_t steps_ = 0;
};

}  // namespace kz
