#include "player/frame_stats.h"

namespace kz {
namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
// Wrapping 32-bit arithmetic on signed values, as the counters are kept.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
}  // namespace

FrameStats::FrameStats() { Reset(); }
FrameStats::~FrameStats() = default;

void FrameStats::Reset() {
  totalBytes.store(0, kRelaxed);
  windowBytes.store(0, kRelaxed);
  firstTime.store(-1, kRelaxed);
  lastTime.store(0, kRelaxed);
  windowStart.store(-1, kRelaxed);
  windowEnd.store(0, kRelaxed);
  windowFrames.store(0, kRelaxed);
  byteRate.store(0, kRelaxed);
  rateFrames.store(-1, kRelaxed);
  rateStart.store(-1, kRelaxed);
}

void FrameStats::Add(uint32_t headerLength, uint32_t payloadLength, uint32_t timeStamp) {
  const int32_t size = static_cast<int32_t>(headerLength + payloadLength);
  const int32_t stamp = static_cast<int32_t>(timeStamp);
  totalBytes.store(totalBytes.load(kRelaxed) + size, kRelaxed);
  if (firstTime.load(kRelaxed) < 0) firstTime.store(stamp, kRelaxed);
  lastTime.store(stamp, kRelaxed);
  if (windowFrames.load(kRelaxed) == 100) {
    const int32_t bytes = windowBytes.load(kRelaxed);
    // A window whose span wraps to 0 would divide by zero: it keeps the old
    // rate. One that ends before it starts (the play position went back)
    // has no rate: 0, never a negative that reads as 4 billion unsigned.
    const int32_t span = Wrap(int64_t{windowEnd.load(kRelaxed)} - windowStart.load(kRelaxed) + 1);
    if (span < 0) byteRate.store(0, kRelaxed);
    else if (bytes != 0 && span != 0) byteRate.store(bytes / span, kRelaxed);
    windowBytes.store(size, kRelaxed);
    windowStart.store(stamp, kRelaxed);
    windowEnd.store(stamp, kRelaxed);
    const int32_t start = rateStart.load(kRelaxed);
    if (start >= 0) {
      const int32_t rateSpan = Wrap(int64_t{stamp} - start + 1);
      if (rateSpan < 0) frameRate.store(0, kRelaxed);
      else if (rateSpan != 0) frameRate.store(Wrap(int64_t{rateFrames.load(kRelaxed)} * 1000) / rateSpan, kRelaxed);
    }
    rateStart.store(stamp, kRelaxed);
    windowFrames.store(1, kRelaxed);
    rateFrames.store(1, kRelaxed);
  } else {
    windowBytes.store(Wrap(int64_t{windowBytes.load(kRelaxed)} + size), kRelaxed);
    windowEnd.store(stamp, kRelaxed);
    rateFrames.store(rateFrames.load(kRelaxed) + 1, kRelaxed);
    windowFrames.store(windowFrames.load(kRelaxed) + 1, kRelaxed);
  }
}

uint32_t FrameStats::AverageBitsPerMs() const {
  const int64_t span = Wrap(int64_t{lastTime.load(kRelaxed)} - firstTime.load(kRelaxed) + 320);
  if (span <= 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(totalBytes.load(kRelaxed) * 8 / span));
}

}  // namespace kz
