// A stand-in for a recording family, its reader and decoder, so the engine's
// pacing, seeking and stream handling can be checked exactly.
//
// File format: "FAKEREC\0" then records {u32 'FRME', frameNumber, timeStamp,
// type, width, height, payloadLength} + payload. Decoding a key frame fills
// the picture with payload[0]; a predicted frame adds payload[0] to every
// byte, so a picture depends on every frame since its key frame.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/thread.h"
#include "player/source.h"

namespace fake {

struct Frame {
  uint32_t number, stamp, type, width, height;
  uint8_t value;
  uint32_t payloadLength = 2048;  // real frames are larger than the end rule's 2048 bytes
};

std::vector<uint8_t> Record(const Frame& f);
std::vector<uint8_t> FileBytes(const std::vector<Frame>& frames);
void WriteFile(const std::string& path, const std::vector<Frame>& frames);
// 25 fps key frame every `gop`, values that make every picture distinct.
std::vector<Frame> Regular(uint32_t count, uint32_t gop = 25, uint32_t spacingMs = 40, uint32_t width = 352,
                           uint32_t height = 288);
// The picture byte a direct decode from the key frame gives for frame i.
uint8_t Expected(const std::vector<Frame>& frames, size_t i);

// Knobs of a test, shared by every source the factory makes.
struct Options {
  bool indexReady = true;         // index ready at open (else never)
  int32_t openError = 0;          // reader's OpenFile result
  uint32_t refuseAbove = 1 << 20; // InputData refuses while this many bytes wait
  // The input is refused until the first ask for a frame, which finds none
  // and returns only once the input has ended: a feed that puts the whole
  // file in between the ask and the end check.
  bool feedEndsDuringEmptyAsk = false;
};

class FakeSource : public kz::player::Source {
public:
  explicit FakeSource(const Options& options) : options_(options) {}
  ~FakeSource() override;

  bool DetectFile(const char* path) override;
  bool DetectStream(const uint8_t* header, uint32_t length) override;
  uint32_t FormatType() const override { return format_; }
  bool HasReader() const override { return format_ != 0; }
  bool HasDecoder() const override { return format_ != 0; }
  bool HasAudio() const override { return format_ != 0; }
  int32_t OpenFile() override;
  void OpenStream(const uint8_t*, uint32_t) override {}
  void ClearIndexReady() override { indexReady_ = false; }
  void ApplySettings(const kz::player::ReaderSettings& s, bool withSourceBuffer) override;
  void SetNeedKeyFrame() override { needKey_ = true; }
  void ReArmSourceBuffer() override { armed_.store(1); }
  void StartIndexThread() override { indexReady_ = options_.indexReady; }
  void StopIndexThread() override { indexReady_ = false; }
  void GetFileInfo(kz::player::SourceFileInfo* info) override { *info = info_; }
  void Start(int32_t mode) override;
  void Stop() override;
  void Restart() override;
  bool GetFrame(kz::FrameRecord* frame) override;
  bool PeekFrame(kz::FrameRecord* frame) override;
  void ReleaseFrame() override;
  uint32_t QueuedFrames() override;
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) override;
  void SetInputEnd(int32_t flag) override { inputEnded_.store(flag); }
  bool InputEnded() override { return inputEnded_.load() != 0; }
  bool Drained() override { return drained_.load() != 0; }
  uint32_t Remaining() override;
  kz::player::IndexView Index() override;
  bool GetAudioFrame(const uint8_t**, uint32_t*) override { return false; }
  void ReleaseAudioFrame() override {}
  void EnableAudio() override {}
  void DisableAudio() override {}
  int32_t FindKeyFrame(uint32_t, uint32_t*, uint32_t*) override { return 0; }
  int32_t NextChunk(uint32_t*, uint32_t*, uint32_t*) override { return 0; }
  int32_t GetIndex(KeyFrameEntry*, uint32_t*) override { return 0; }
  void SetIndex(const KeyFrameEntry*, uint32_t) override {}
  void GetFileStartTime(KZ_SYSTEMTIME*) override {}
  void GetPictureSize(int32_t* w, int32_t* h) override {
    *w = 352;
    *h = 288;
  }
  bool ParseFrame(const uint8_t* data, uint32_t length, kz::FrameRecord* frame) override;
  void ClearOsdItems() override {}
  uint32_t AnnouncedLength(const kz::FrameRecord& frame) override { return frame.payloadLength; }
  // Its pictures have no range to expand: expand changes nothing.
  int32_t DecodeForPlay(const kz::FrameRecord& frame, uint32_t, bool) override { return Decode(frame); }
  int32_t DecodeToCatchUp(const kz::FrameRecord& frame, uint32_t) override { return Decode(frame); }
  void StartOutput() override {}
  void StopOutput() override {}
  void WriteAudio(const uint8_t*, uint32_t) override {}
  void SetVolume(uint32_t) override {}
  uint16_t GetVolume() override { return 0; }

private:
  int32_t Decode(const kz::FrameRecord& frame);
  bool ParseOne();  // under lock_
  void StopThread();

  Options options_;
  std::string path_;
  uint32_t format_ = 0;
  kz::player::SourceFileInfo info_{};
  std::vector<KeyFrameEntry> index_;
  std::atomic<bool> indexReady_{false};
  std::atomic<bool> needKey_{true};
  int32_t mode_ = 0;

  kz::platform::CriticalSection lock_;
  std::vector<uint8_t> buffer_;  // bytes not yet parsed
  std::vector<uint8_t> reference_;  // the decoder's picture (first rows)
  uint64_t released_ = 0, written_ = 0;
  struct Queued {
    kz::FrameRecord record;
    std::vector<uint8_t> payload;
    uint64_t end;
  };
  std::deque<Queued> queue_;
  std::atomic<int32_t> inputEnded_{0};
  std::atomic<int32_t> drained_{0};
  std::atomic<bool> emptyAskHeld_{false};

  kz::player::ReaderSettings settings_;
  std::atomic<int32_t> armed_{0};
  std::atomic<int32_t> running_{0};
  kz::platform::Thread thread_;
};

}  // namespace fake
