#include "audio/wave_ring.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace kz {

WaveRing::WaveRing(platform::WaveFormat format, WaveOutFactory factory, MillisecondClock clock)
    : format_(format), factory_(std::move(factory)), clock_(std::move(clock)) {
  if (!factory_) factory_ = [] { return platform::CreateWaveOut(); };
  if (!clock_) clock_ = [] { return platform::TimeMs(); };
}

WaveRing::~WaveRing() { Close(); }

bool WaveRing::Open() {
  platform::LockGuard guard(lock);
  if (opened.load()) return true;
  std::unique_ptr<platform::WaveOut> device = factory_();
  if (!device || !device->Open(format_)) return false;
  device_ = std::move(device);
  ring_.assign(kRingBytes, 0);
  for (int32_t k = 0; k < kRingBlocks; ++k) {
    blocks_[k].data = ring_.data() + kRingBlockBytes * static_cast<uint32_t>(k);
    blocks_[k].length = kRingBlockBytes;
    if (!device_->Prepare(blocks_[k])) {
      Close();
      return false;
    }
    prepared_ = k + 1;
  }
  writeOffset_.store(0);
  lastQueued_ = -1;
  opened.store(1);
  return true;
}

void WaveRing::Close() {
  platform::LockGuard guard(lock);
  if (device_) {
    device_->Reset();
    for (int32_t k = 0; k < prepared_; ++k) {
      device_->Unprepare(blocks_[k]);
      blocks_[k].data = nullptr;
    }
    prepared_ = 0;
    device_->Close();
    device_.reset();
  }
  ring_.clear();
  ring_.shrink_to_fit();
  lastQueued_ = -1;
  writeOffset_.store(0);
  opened.store(0);
}

void WaveRing::Restart() {
  platform::LockGuard guard(lock);
  writeOffset_.store(0);
  lastQueued_ = -1;
  if (device_) device_->Reset();
  busyCount_ = 0;
  lastReset_ = clock_();
}

void WaveRing::ResetDevice() {
  platform::LockGuard guard(lock);
  if (device_) device_->Reset();
}

void WaveRing::Store(const uint8_t* data, uint32_t length) {
  platform::LockGuard guard(lock);
  if (!running.load() || ring_.empty() || !data || length == 0) return;
  uint32_t n = std::min(length, kRingBytes);
  uint32_t offset = writeOffset_.load();
  if (offset + n > kRingBytes) {
    uint32_t tail = kRingBytes - offset;
    std::memcpy(ring_.data() + offset, data, tail);
    std::memcpy(ring_.data(), data + tail, n - tail);
    offset = n - tail;
  } else {
    std::memcpy(ring_.data() + offset, data, n);
    offset += n;
    if (offset == kRingBytes) offset = 0;
  }
  writeOffset_.store(offset);
}

void WaveRing::FeedStep() {
  platform::LockGuard guard(lock);
  ++steps_;
  if (!device_ || ring_.empty()) return;

  busyCount_ = 0;
  for (const platform::WaveBlock& b : blocks_)
    if (!device_->Done(b)) ++busyCount_;

  uint32_t now = clock_();
  if (now - lastReset_ >= kDeviceResetMs) {
    device_->Reset();
    lastReset_ = now;
  }

  uint32_t offset = writeOffset_.load();
  if (lastQueued_ == -1) {
    if (offset <= kRingBlockBytes) return;
    // The first block of a pass goes out whatever is still playing.
    lastQueued_ = 0;
    device_->Write(blocks_[0]);
  }

  int32_t filled = static_cast<int32_t>(offset / kRingBlockBytes);
  if (lastQueued_ + 1 < filled) {
    for (int32_t k = lastQueued_ + 1; k < filled; ++k)
      if (busyCount_ < kMaxBusyBlocks) device_->Write(blocks_[k]);
    lastQueued_ = filled - 1;
  } else if (filled < lastQueued_) {
    // The writer has wrapped: finish the pass.
    for (int32_t k = lastQueued_ + 1; k < kRingBlocks; ++k)
      if (busyCount_ < kMaxBusyBlocks) device_->Write(blocks_[k]);
    lastQueued_ = -1;
  }
}

uint16_t WaveRing::GetVolume() {
  platform::LockGuard guard(lock);
  uint32_t v = 0;
  if (device_) device_->GetVolume(&v);
  return static_cast<uint16_t>(v & 0xFFFF);
}

void WaveRing::SetVolume(uint32_t volume) {
  platform::LockGuard guard(lock);
  uint32_t v = volume & 0xFFFF;
  if (device_) device_->SetVolume(v << 16 | v);
}

int32_t WaveRing::LastQueued() {
  platform::LockGuard guard(lock);
  return lastQueued_;
}

uint32_t WaveRing::Steps() {
  platform::LockGuard guard(lock);
  return steps_;
}

int32_t WaveRing::BusyCount() {
  platform::LockGuard guard(lock);
  return busyCount_;
}

}  // namespace kz
