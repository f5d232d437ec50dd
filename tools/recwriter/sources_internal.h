// Sound and frame sources of the writer (internal).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace kz::rec {

// 16-bit PCM to the families' sound bytes, one stream of chunks: A-law of
// 8,000 samples a second, or G.722 at 48 kbit/s of 16,000 samples a second,
// four codewords packed into three bytes as the recorders pack them.
class SoundEncoder {
public:
  explicit SoundEncoder(AudioCodec codec);
  ~SoundEncoder();
  SoundEncoder(const SoundEncoder&) = delete;
  SoundEncoder& operator=(const SoundEncoder&) = delete;
  static uint32_t SampleRate(AudioCodec codec) { return codec == AudioCodec::G722 ? 16000 : 8000; }
  // Samples that make `bytes` bytes (G.722: whole groups of three bytes).
  static uint32_t SamplesFor(AudioCodec codec, uint32_t bytes) {
    return codec == AudioCodec::G722 ? bytes / 3 * 8 : bytes;
  }
  // Whether the codewords are real G.722 (spandsp's encoder was built in);
  // without it G.722 bytes only have the right length.
  static bool HaveG722();
  std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm);

private:
  AudioCodec codec_;
  void* g722_ = nullptr;
};

// Where sound chunks come from.
class SoundSource {
public:
  virtual ~SoundSource() = default;
  virtual std::vector<uint8_t> Chunk(uint32_t bytes) = 0;
};

// A continuous 440 Hz tone cut into chunks.
std::unique_ptr<SoundSource> MakeToneSound(AudioCodec codec, uint32_t seed);
// The samples of a WAV file (mono, 16-bit, at the codec's rate), then
// silence. Null and a reason when the file does not fit.
std::unique_ptr<SoundSource> MakeWavSound(AudioCodec codec, const std::string& path, std::string* error);

// kzenc's output: coded frames one after another in word form, each frame's
// length in its frame word. Read once in order.
class FramesFile {
public:
  ~FramesFile();
  // Walks the frames by their lengths; false and a reason when the file is
  // not such a run of frames.
  bool Open(const std::string& path, std::string* error);
  size_t Count() const { return frames_.size(); }
  // The frame word's predicted bit, and whether the frame is a fill frame
  // (quantiser 0: one grey level, no picture; its predicted bit is clear).
  bool Predicted(size_t i) const { return frames_[i].predicted; }
  bool Fill(size_t i) const { return frames_[i].fill; }
  uint32_t Length(size_t i) const { return frames_[i].length; }
  uint64_t Bytes() const { return bytes_; }
  // The next frame; frames come in file order. Empty when it cannot be read.
  std::vector<uint8_t> Next();

private:
  struct Entry {
    uint32_t length = 0;
    bool predicted = false, fill = false;
  };
  std::FILE* file_ = nullptr;
  std::vector<Entry> frames_;
  uint64_t bytes_ = 0;
  size_t next_ = 0;
};

}  // namespace kz::rec
