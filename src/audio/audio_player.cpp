#include "audio/audio_player.h"

#include <algorithm>

namespace kz {
namespace {
constexpr uint32_t kPumpPollMs = 2;
constexpr uint32_t kPumpStopWaitMs = 50;
}  // namespace

AudioPlayer::AudioPlayer(platform::WaveFormat format, platform::ThreadPriority priority, AudioPlayerOptions options)
    : ring_(std::make_shared<WaveRing>(format, std::move(options.device), std::move(options.clock))),
      priority_(priority),
      feedingThread_(options.feedingThread) {}

AudioPlayer::~AudioPlayer() { AudioPlayer::StopOutput(); }

int32_t AudioPlayer::OpenDevice() { return ring_->Open() ? 1 : 0; }

int32_t AudioPlayer::CloseDevice() {
  ring_->Close();
  return 1;
}

void AudioPlayer::StopOutput() {
  ring_->running.store(0);
  if (pumpRun_) pumpRun_->store(0);
  // A thread that does not end in time runs on detached; it holds the ring
  // and its own run flag, and touches the device only under the ring's lock.
  pumpThread_.StopWithin(kPumpStopWaitMs);
  pumpRun_.reset();
  CloseDevice();
}

void AudioPlayer::StartOutput() {
  if (ring_->running.load()) return;
  if (!ring_->opened.load()) OpenDevice();
  ring_->Restart();
  ring_->running.store(ring_->opened.load());
  if (!feedingThread_) return;
  // A feeding thread that ended because an earlier open failed is replaced,
  // or the device that has now opened would never be fed.
  if (pumpThread_.Held() && pumpThread_.Finished()) {
    pumpThread_.StopWithin(0);
    pumpRun_.reset();
  }
  if (pumpThread_.Held()) return;
  auto ring = ring_;
  auto run = std::make_shared<std::atomic<int32_t>>(1);
  bool started = pumpThread_.Start(
      [ring, run] {
        while (run->load() && ring->running.load()) {
          platform::SleepMs(kPumpPollMs);
          if (!run->load()) break;
          ring->FeedStep();
        }
      },
      priority_);
  if (started) pumpRun_ = run;
}

void AudioPlayer::ResetDevice() { ring_->ResetDevice(); }

uint16_t AudioPlayer::GetVolume() { return ring_->GetVolume(); }

void AudioPlayer::SetVolume(uint32_t volume) { ring_->SetVolume(volume); }

ALawPlayer::ALawPlayer(AudioPlayerOptions options)
    : AudioPlayer(platform::WaveFormat::ALaw8, platform::ThreadPriority::AboveNormal, std::move(options)) {}

ALawPlayer::~ALawPlayer() { StopOutput(); }

void ALawPlayer::WriteAudio(const uint8_t* data, uint32_t length) { ring_->Store(data, length); }

G722Player::G722Player(AudioPlayerOptions options)
    : AudioPlayer(platform::WaveFormat::Pcm16, platform::ThreadPriority::Normal, std::move(options)) {}

G722Player::~G722Player() { StopOutput(); }

int32_t G722Player::CloseDevice() {
  platform::LockGuard guard(ring_->lock);
  AudioPlayer::CloseDevice();
  decodeBuffer_.clear();
  decodeBuffer_.shrink_to_fit();
  return 1;
}

void G722Player::WriteAudio(const uint8_t* data, uint32_t length) {
  // The lock keeps a concurrent stop from freeing the buffers mid-write.
  platform::LockGuard guard(ring_->lock);
  if (!ring_->running.load() || !ring_->opened.load() || !data) return;
  if (decodeBuffer_.empty()) decodeBuffer_.assign(kDecodeBufferBytes / 2, 0);
  uint32_t n = std::min(length, kG722MaxInputPerCall);
  uint32_t bytes = G722Decode(state_, decodeBuffer_.data(), data, n);
  // Samples go out in host byte order, which is the device's little-endian.
  ring_->Store(reinterpret_cast<const uint8_t*>(decodeBuffer_.data()), bytes);
}

}  // namespace kz
