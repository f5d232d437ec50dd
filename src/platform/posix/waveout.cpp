// Wave-out on ALSA: the "default" PCM, 8,000 Hz mono, opened non-blocking.
// A device thread takes written blocks in order, copies them, hands them to
// ALSA and marks them done; all PCM calls after the open happen on it, and
// it closes the PCM itself, so that a thread left running after a bounded
// stop never touches a closed PCM or a freed block.
#include "platform/waveout.h"

#if __has_include(<alsa/asoundlib.h>)
#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace kz::platform {
namespace {

constexpr unsigned kRate = 8000;
constexpr unsigned kLatencyUs = 100000;  // keeps "done" near "played"
constexpr int kWaitMs = 20;              // longest nap between abort checks
constexpr uint32_t kCloseWaitMs = 1000;

int16_t ALawToLinear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) t += 8;
  else t = (t + 0x108) << (seg - 1);
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

uint8_t LinearToALaw(int32_t v) {
  static const int32_t kSegmentEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
  uint8_t mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  int seg = 0;
  while (seg < 8 && v > kSegmentEnd[seg]) ++seg;
  if (seg == 8) return static_cast<uint8_t>(0x7F ^ mask);
  int mantissa = seg < 2 ? (v >> 4) & 0x0F : (v >> (seg + 3)) & 0x0F;
  return static_cast<uint8_t>(((seg << 4) | mantissa) ^ mask);
}

struct Job {
  WaveBlock* block = nullptr;
  std::vector<uint8_t> bytes;
};

// Owned jointly by the device object and its thread.
struct Shared {
  std::mutex m;
  std::condition_variable wake;
  std::deque<Job> queue;
  WaveBlock* current = nullptr;  // the block the thread is writing
  uint32_t generation = 0;       // changed by Reset: abandon the current block
  bool drop = false;             // Reset asked to discard what ALSA holds
  bool quit = false;
  uint32_t volume = 0xFFFFFFFFu;
  snd_pcm_t* pcm = nullptr;
  WaveFormat format = WaveFormat::ALaw8;
  bool alawAsLinear = false;  // the device refused A-law: convert here
};

// The samples as they go to ALSA: A-law passed on or widened, scaled by
// the left-channel volume unless it is full.
void Convert(const Shared& s, const Job& job, uint32_t volume, std::vector<uint8_t>& out) {
  uint32_t gain = volume & 0xFFFF;
  bool full = gain == 0xFFFF;
  auto scale = [&](int32_t v) { return full ? v : static_cast<int32_t>(static_cast<int64_t>(v) * gain / 0xFFFF); };
  const std::vector<uint8_t>& in = job.bytes;
  out.clear();
  if (s.format == WaveFormat::Pcm16) {
    out.resize(in.size() & ~size_t{1});
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
      int32_t v = static_cast<int16_t>(static_cast<uint16_t>(in[i] | in[i + 1] << 8));
      uint16_t w = static_cast<uint16_t>(scale(v));
      out[i] = static_cast<uint8_t>(w);
      out[i + 1] = static_cast<uint8_t>(w >> 8);
    }
  } else if (s.alawAsLinear) {
    out.resize(in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i) {
      uint16_t w = static_cast<uint16_t>(scale(ALawToLinear(in[i])));
      out[2 * i] = static_cast<uint8_t>(w);
      out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
  } else if (full) {
    out = in;
  } else {
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = LinearToALaw(scale(ALawToLinear(in[i])));
  }
}

void DeviceLoop(const std::shared_ptr<Shared>& s) {
  std::vector<uint8_t> frames;
  snd_pcm_t* pcm = s->pcm;
  size_t frameBytes = (s->format == WaveFormat::Pcm16 || s->alawAsLinear) ? 2 : 1;
  for (;;) {
    Job job;
    uint32_t generation;
    uint32_t volume;
    {
      std::unique_lock<std::mutex> lock(s->m);
      s->wake.wait(lock, [&] { return s->quit || s->drop || !s->queue.empty(); });
      if (s->quit) break;
      if (s->drop) {
        s->drop = false;
        lock.unlock();
        snd_pcm_drop(pcm);
        snd_pcm_prepare(pcm);
        continue;
      }
      job = std::move(s->queue.front());
      s->queue.pop_front();
      s->current = job.block;
      generation = s->generation;
      volume = s->volume;
    }
    Convert(*s, job, volume, frames);
    size_t total = frames.size() / frameBytes;
    size_t done = 0;
    while (done < total) {
      {
        std::lock_guard<std::mutex> lock(s->m);
        if (s->quit || s->drop || s->generation != generation) break;
      }
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, frames.data() + done * frameBytes, total - done);
      if (n == -EAGAIN) {
        snd_pcm_wait(pcm, kWaitMs);
      } else if (n < 0) {
        // Underrun or suspend: recover and go on; anything else loses the block.
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    std::lock_guard<std::mutex> lock(s->m);
    if (s->current == job.block && s->generation == generation) job.block->done.store(1, std::memory_order_release);
    s->current = nullptr;
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
}

bool Configure(snd_pcm_t* pcm, snd_pcm_format_t format) {
  if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, kLatencyUs) < 0) return false;
  // Start as soon as one period is in, so that a short sound plays too.
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (snd_pcm_get_params(pcm, &buffer, &period) < 0) return true;
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, period) == 0)
    snd_pcm_sw_params(pcm, sw);
  return true;
}

// ALSA writes its own complaints to stderr (a missing card, an unknown PCM in
// the configuration); a failed Open already tells the caller, who decides
// what the user hears of it.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietenAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaError); });
}

class AlsaWaveOut final : public WaveOut {
public:
  ~AlsaWaveOut() override { Close(); }

  bool Open(WaveFormat format) override {
    if (shared_) return false;
    auto s = std::make_shared<Shared>();
    s->format = format;
    QuietenAlsa();
    if (snd_pcm_open(&s->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    bool ok;
    if (format == WaveFormat::Pcm16) {
      ok = Configure(s->pcm, SND_PCM_FORMAT_S16_LE);
    } else {
      ok = Configure(s->pcm, SND_PCM_FORMAT_A_LAW);
      if (!ok) {
        ok = Configure(s->pcm, SND_PCM_FORMAT_S16_LE);
        s->alawAsLinear = ok;
      }
    }
    if (!ok || !thread_.Start([s] { DeviceLoop(s); }, ThreadPriority::AboveNormal)) {
      snd_pcm_close(s->pcm);
      return false;
    }
    shared_ = s;
    return true;
  }

  bool Prepare(WaveBlock& block) override {
    if (!shared_) return false;
    block.native = this;
    block.done.store(1, std::memory_order_release);
    return true;
  }

  void Unprepare(WaveBlock& block) override {
    if (shared_) {
      std::lock_guard<std::mutex> lock(shared_->m);
      Forget(block);
    }
    block.native = nullptr;
  }

  bool Done(const WaveBlock& block) const override { return block.done.load(std::memory_order_acquire) != 0; }

  uint32_t Write(WaveBlock& block) override {
    if (!shared_ || block.native != this) return kWaveInvalidHandle;
    std::lock_guard<std::mutex> lock(shared_->m);
    if (!block.done.load(std::memory_order_acquire)) return kWaveStillPlaying;
    block.done.store(0, std::memory_order_release);
    shared_->queue.push_back(Job{&block, std::vector<uint8_t>(block.data, block.data + block.length)});
    shared_->wake.notify_one();
    return kWaveOk;
  }

  void Reset() override {
    if (!shared_) return;
    std::lock_guard<std::mutex> lock(shared_->m);
    HandBack();
    shared_->drop = true;
    shared_->wake.notify_one();
  }

  void Close() override {
    if (!shared_) return;
    {
      std::lock_guard<std::mutex> lock(shared_->m);
      HandBack();
      shared_->quit = true;
      shared_->wake.notify_one();
    }
    thread_.StopWithin(kCloseWaitMs);
    shared_.reset();
  }

  uint32_t SetVolume(uint32_t volume) override {
    if (!shared_) return kWaveInvalidHandle;
    std::lock_guard<std::mutex> lock(shared_->m);
    shared_->volume = volume;
    return kWaveOk;
  }

  uint32_t GetVolume(uint32_t* volume) override {
    if (!shared_) return kWaveInvalidHandle;
    std::lock_guard<std::mutex> lock(shared_->m);
    if (volume) *volume = shared_->volume;
    return kWaveOk;
  }

private:
  // Every queued block and the one being written come back done (lock held).
  void HandBack() {
    for (Job& job : shared_->queue) job.block->done.store(1, std::memory_order_release);
    shared_->queue.clear();
    if (shared_->current) shared_->current->done.store(1, std::memory_order_release);
    shared_->current = nullptr;
    ++shared_->generation;
  }

  // The device lets go of one block (lock held).
  void Forget(WaveBlock& block) {
    auto& q = shared_->queue;
    q.erase(std::remove_if(q.begin(), q.end(), [&](const Job& j) { return j.block == &block; }), q.end());
    if (shared_->current == &block) shared_->current = nullptr;
    block.done.store(1, std::memory_order_release);
  }

  std::shared_ptr<Shared> shared_;
  Thread thread_;
};

}  // namespace

std::unique_ptr<WaveOut> CreateWaveOut() { return std::make_unique<AlsaWaveOut>(); }

}  // namespace kz::platform

#else  // built without ALSA: there is never a device, as on a machine without a sound card

namespace kz::platform {
namespace {

class NoWaveOut final : public WaveOut {
public:
  bool Open(WaveFormat) override { return false; }
  bool Prepare(WaveBlock&) override { return false; }
  void Unprepare(WaveBlock&) override {}
  bool Done(const WaveBlock&) const override { return true; }
  uint32_t Write(WaveBlock&) override { return kWaveInvalidHandle; }
  void Reset() override {}
  void Close() override {}
  uint32_t SetVolume(uint32_t) override { return kWaveInvalidHandle; }
  uint32_t GetVolume(uint32_t*) override { return kWaveInvalidHandle; }
};

}  // namespace

std::unique_ptr<WaveOut> CreateWaveOut() { return std::make_unique<NoWaveOut>(); }

}  // namespace kz::platform
#endif
