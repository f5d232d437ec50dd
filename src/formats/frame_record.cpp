#include "formats/frame_record.h"

namespace kz {

FrameRing::FrameRing() {
  for (auto& s : slots_) s = FrameRecord{};
}

FrameRing::~FrameRing() {
  for (auto& s : slots_) s = FrameRecord{};
  writeIndex_ = 0;
  readIndex_ = 0;
}

uint32_t FrameRing::Count() const {
  return (writeIndex_.load() + kSlots - readIndex_.load()) % kSlots;
}

bool FrameRing::Push(const FrameRecord& record) {
  // Only one thread pushes, so the count cannot grow behind our back.
  if (Count() >= kMaxQueued) return false;
  platform::LockGuard guard(lock_);
  const uint32_t w = writeIndex_.load();
  slots_[w] = record;
  writeIndex_.store((w + 1) % kSlots);
  return true;
}

void FrameRing::Pop() {
  if (Count() == 0) return;
  platform::LockGuard guard(lock_);
  const uint32_t r = readIndex_.load();
  slots_[r] = FrameRecord{};
  readIndex_.store((r + 1) % kSlots);
}

FrameRecord* FrameRing::Peek(uint32_t i) { return &slots_[(readIndex_.load() + i) % kSlots]; }

void FrameRing::Reset() {
  writeIndex_ = 0;
  readIndex_ = 0;
}

}  // namespace kz
