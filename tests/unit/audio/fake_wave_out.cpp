#include "fake_wave_out.h"

#include <algorithm>

namespace kz::test {
namespace {

class FakeWaveOut final : public platform::WaveOut {
public:
  explicit FakeWaveOut(std::shared_ptr<FakeWaveLog> log) : log_(std::move(log)) {}

  bool Open(platform::WaveFormat format) override {
    std::lock_guard<std::mutex> lock(log_->m);
    if (log_->failOpen) return false;
    ++log_->opens;
    log_->format = format;
    log_->preparedOrder.clear();
    open_ = true;
    return true;
  }
  bool Prepare(platform::WaveBlock& block) override {
    std::lock_guard<std::mutex> lock(log_->m);
    if (!open_ || static_cast<int>(log_->preparedOrder.size()) == log_->failPrepareAt) return false;
    ++log_->prepares;
    log_->preparedOrder.push_back(&block);
    block.native = this;
    block.done.store(1);
    return true;
  }
  void Unprepare(platform::WaveBlock& block) override {
    std::lock_guard<std::mutex> lock(log_->m);
    ++log_->unprepares;
    block.native = nullptr;
  }
  bool Done(const platform::WaveBlock& block) const override { return block.done.load() != 0; }
  uint32_t Write(platform::WaveBlock& block) override {
    std::lock_guard<std::mutex> lock(log_->m);
    if (!open_ || block.native != this) return platform::kWaveInvalidHandle;
    if (!block.done.load()) return platform::kWaveStillPlaying;
    auto& order = log_->preparedOrder;
    log_->writes.push_back(static_cast<int>(std::find(order.begin(), order.end(), &block) - order.begin()));
    log_->writtenData.emplace_back(block.data, block.data + block.length);
    ++log_->totalWrites;
    if (!log_->autoComplete) {
      block.done.store(0);
      log_->queue.push_back(&block);
    }
    return platform::kWaveOk;
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(log_->m);
    ++log_->resets;
    for (platform::WaveBlock* b : log_->queue) b->done.store(1);
    log_->queue.clear();
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(log_->m);
    if (!open_) return;
    ++log_->closes;
    open_ = false;
  }
  uint32_t SetVolume(uint32_t volume) override {
    std::lock_guard<std::mutex> lock(log_->m);
    log_->volume = volume;
    log_->volumeCalls.push_back(volume);
    return platform::kWaveOk;
  }
  uint32_t GetVolume(uint32_t* volume) override {
    std::lock_guard<std::mutex> lock(log_->m);
    *volume = log_->volume;
    return platform::kWaveOk;
  }

private:
  std::shared_ptr<FakeWaveLog> log_;
  bool open_ = false;
};

}  // namespace

std::vector<int> FakeWaveLog::TakeWrites() {
  std::lock_guard<std::mutex> lock(m);
  std::vector<int> out;
  out.swap(writes);
  return out;
}

std::vector<std::vector<uint8_t>> FakeWaveLog::TakeWrittenData() {
  std::lock_guard<std::mutex> lock(m);
  std::vector<std::vector<uint8_t>> out;
  out.swap(writtenData);
  return out;
}

std::vector<std::vector<uint8_t>> FakeWaveLog::PlayingBytes() {
  std::lock_guard<std::mutex> lock(m);
  std::vector<std::vector<uint8_t>> out;
  for (const platform::WaveBlock* b : queue) out.emplace_back(b->data, b->data + b->length);
  return out;
}

void FakeWaveLog::Finish(size_t count) {
  std::lock_guard<std::mutex> lock(m);
  while (count-- > 0 && !queue.empty()) {
    queue.front()->done.store(1);
    queue.pop_front();
  }
}

size_t FakeWaveLog::Queued() {
  std::lock_guard<std::mutex> lock(m);
  return queue.size();
}

int FakeWaveLog::Resets() {
  std::lock_guard<std::mutex> lock(m);
  return resets;
}

int FakeWaveLog::WriteCount() {
  std::lock_guard<std::mutex> lock(m);
  return totalWrites;
}

WaveOutFactory FakeWaveOutFactory(std::shared_ptr<FakeWaveLog> log) {
  return [log] { return std::unique_ptr<platform::WaveOut>(new FakeWaveOut(log)); };
}

}  // namespace kz::test
