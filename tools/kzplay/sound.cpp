#include "sound.h"

#include "output_file.h"

namespace kzplay {

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, std::string* error) {
  std::vector<uint8_t> bytes;
  auto le = [&](uint32_t v, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto text = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  text("RIFF");
  le(36 + data, 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);  // mono
  le(rate, 4);
  le(rate * 2, 4);  // bytes per second
  le(2, 2);
  le(16, 2);
  text("data");
  le(data, 4);
  bytes.reserve(bytes.size() + data);
  for (int16_t s : samples) le(static_cast<uint16_t>(s), 2);
  return WriteWholeFile(path, bytes, error);
}

}  // namespace kzplay
