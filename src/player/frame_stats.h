// Bit-rate and frame-rate meter of a port. Fed by the thread that shows
// frames, read by queries from any thread: every member is an atomic word.
#pragma once
#include <atomic>
#include <cstdint>

namespace kz {

class FrameStats {
public:
  FrameStats();
  virtual ~FrameStats();
  FrameStats(const FrameStats&) = delete;
  FrameStats& operator=(const FrameStats&) = delete;

  // Back to the empty meter; frameRate keeps its value.
  void Reset();
  // One frame about to be decoded for showing: its header plus payload bytes
  // and its time stamp.
  void Add(uint32_t headerLength, uint32_t payloadLength, uint32_t timeStamp);

  int32_t ByteRate() const { return byteRate.load(std::memory_order_relaxed); }
  int32_t FrameRate() const { return frameRate.load(std::memory_order_relaxed); }
  // totalBytes x 8 / (lastTime - firstTime + 320), low 32 bits; 0 when the
  // span is 0 or negative (the play position went back).
  uint32_t AverageBitsPerMs() const;

  std::atomic<int64_t> totalBytes{0};
  std::atomic<int32_t> windowBytes{0};
  std::atomic<int32_t> firstTime{-1};
  std::atomic<int32_t> lastTime{0};
  std::atomic<int32_t> windowStart{-1};
  std::atomic<int32_t> windowEnd{0};
  std::atomic<int32_t> windowFrames{0};
  std::atomic<int32_t> byteRate{0};
  std::atomic<int32_t> rateFrames{-1};
  std::atomic<int32_t> rateStart{-1};
  std::atomic<int32_t> frameRate{0};
};

}  // namespace kz
