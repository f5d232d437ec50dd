/*
 * Builds a complete WAV file in memory, a 44-byte header and then the samples in little-endian
 * order, and writes it in one go.
 */
#include "sound.h"

#include "output_file.h"

namespace kzplay {

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, std::string* error) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  // The buffer gets its final size here and le fills it by position, so the field widths below
  // must add up to 44.
  std::vector<uint8_t> bytes(44 + size_t{data});
  size_t at = 0;
  auto le = [&](uint32_t v, int count) {
    for (int i = 0; i < count; ++i) bytes[at++] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The four-letter ids, little-endian.
  auto id = [&](char a, char b, char c, char d) {
    le(static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24,
       4);
  };
  id('R', 'I', 'F', 'F');
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36.
  le(36 + data, 4);
  id('W', 'A', 'V', 'E');
  id('f', 'm', 't', ' ');
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);  // mono
  le(rate, 4);
  le(rate * 2, 4);  // bytes per second
  le(2, 2);
  le(16, 2);
  id('d', 'a', 't', 'a');
  le(data, 4);
  for (int16_t s : samples) le(static_cast<uint16_t>(s), 2);
  return WriteWholeFile(path, bytes, error);
}

}  // namespace kzplay
