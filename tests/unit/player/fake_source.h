// A stand-in for a recording family: its binding, reader, decoder and sound
// output, so the engine's pacing, seeking and stream handling can be
// checked exactly.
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

#include "audio/sound_output.h"
#include "container/frame_decoder.h"
#include "formats/stream_reader.h"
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

// The family's reader: parses the records fed to it (a thread of its own
// does so in the stream modes) and queues at most 18.
class FakeReader final : public kz::StreamReader {
public:
  FakeReader(const Options& options, std::string path);
  ~FakeReader() override;

  int32_t OpenFile() override;
  void StartIndexThread() override { index.ready.store(options_.indexReady && !index.entries.empty() ? 1 : 0); }
  void StopIndexThread() override { index.ready.store(0); }
  int32_t GetFileInfo(kz::FileInfo* info) override;
  int32_t Start(uint32_t mode) override;
  void Stop() override;
  void Restart() override;
  using kz::StreamReader::GetFrame;
  using kz::StreamReader::PeekFrame;
  kz::FrameRecord* GetFrame() override;
  kz::FrameRecord* PeekFrame() override;
  void ReleaseFrame() override;
  uint32_t QueuedFrames() const override;
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) override;
  uint32_t SourceBufferRemain() const override;
  int32_t GetIndex(KeyFrameEntry*, uint32_t*) override { return 0; }
  void GetPictureSize(int32_t* w, int32_t* h) override {
    *w = 352;
    *h = 288;
  }

private:
  bool ParseOne();  // under lock_
  void StopThread();

  Options options_;
  std::string path_;
  kz::FileInfo info_{};
  uint32_t mode_ = 0;

  mutable kz::platform::CriticalSection lock_;
  std::vector<uint8_t> buffer_;  // bytes not yet parsed
  uint64_t released_ = 0, written_ = 0;
  struct Queued {
    kz::FrameRecord record;
    std::vector<uint8_t> payload;
    uint64_t end;
  };
  std::deque<Queued> queue_;
  std::atomic<bool> emptyAskHeld_{false};

  std::atomic<int32_t> running_{0};
  kz::platform::Thread thread_;
};

// Decoding a key frame fills the first rows with payload[0]; a predicted
// frame adds payload[0]. Its pictures have no range to expand: expand
// changes nothing.
class FakeDecoder final : public kz::FrameDecoder {
public:
  int32_t DecodeForPlay(const kz::FrameRecord* frame, bool) override { return Decode(*frame); }
  int32_t DecodeToCatchUp(const kz::FrameRecord* frame) override { return Decode(*frame); }
  void SetPictureCapacity(uint32_t) override {}

private:
  int32_t Decode(const kz::FrameRecord& frame);
  std::vector<uint8_t> reference_;  // the decoder's picture (first rows)
};

class FakeSound final : public kz::SoundOutput {
public:
  void StartOutput() override {}
  void StopOutput() override {}
  void WriteAudio(const uint8_t*, uint32_t) override {}
  void SetVolume(uint32_t) override {}
  uint16_t GetVolume() override { return 0; }
};

// The binding: recognises the fake files and streams.
class FakeSource : public kz::player::Source {
public:
  explicit FakeSource(const Options& options) : options_(options) {}

  bool DetectFile(const char* path, kz::player::SourceParts* parts) override;
  bool DetectStream(const uint8_t* header, uint32_t length, kz::player::SourceParts* parts) override;
  bool ParseFrame(const uint8_t* data, uint32_t length, kz::FrameRecord* frame) override;
  void ClearOsdItems() override {}
  uint32_t AnnouncedLength(const kz::FrameRecord& frame) override { return frame.payloadLength; }

private:
  void Bind(const std::string& path, kz::player::SourceParts* parts) const;
  Options options_;
};

}  // namespace fake
