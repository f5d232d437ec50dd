// Sound source of the writer (internal).
#pragma once
#include <cstdint>
#include <vector>

#include "recording_writer.h"

namespace kz::rec {

// A continuous 440 Hz tone cut into chunks of A-law bytes or G.722 codewords.
class ToneSource {
public:
  ToneSource(AudioCodec codec, uint32_t seed);
  ~ToneSource();
  ToneSource(const ToneSource&) = delete;
  ToneSource& operator=(const ToneSource&) = delete;
  std::vector<uint8_t> Chunk(uint32_t bytes);

private:
  int16_t NextSample();
  AudioCodec codec_;
  uint32_t phase_;
  void* g722_ = nullptr;
};

}  // namespace kz::rec
