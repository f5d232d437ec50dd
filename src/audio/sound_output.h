// What a port asks of its sound output: start, stop, the blocks of sound,
// the volume. AudioPlayer is the library's; tests put a stand-in of their
// own behind it.
#pragma once
#include <cstdint>

namespace kz {

class SoundOutput {
public:
  virtual ~SoundOutput() = default;
  virtual void StartOutput() = 0;
  virtual void StopOutput() = 0;
  virtual void WriteAudio(const uint8_t* data, uint32_t length) = 0;
  virtual void SetVolume(uint32_t volume) = 0;
  virtual uint16_t GetVolume() = 0;
};

}  // namespace kz
