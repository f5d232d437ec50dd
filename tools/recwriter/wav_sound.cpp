// Sound from a WAV file: RIFF/WAVE with 16-bit PCM, one channel, at the rate
// the family's codec takes (A-law 8000 Hz, G.722 16000 Hz). Other files are
// refused with the ffmpeg command that converts them, rather than resampled
// here: ffmpeg's resampler is better than any this tool would carry.
#include <cstdio>
#include <cstring>

#include "sources_internal.h"

namespace kz::rec {
namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The samples of a mono 16-bit PCM WAV file at `rate`.
bool ReadWav(const std::string& path, uint32_t rate, std::vector<int16_t>* samples, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail(error, "cannot open " + path);
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  const std::string convert = " (ffmpeg -i " + path + " -ac 1 -ar " + std::to_string(rate) + " -c:a pcm_s16le OUT.wav)";
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, path + " is not a WAV file");
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const uint32_t size = Le32(chunk + 4);
    const size_t body = at + 8, available = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || available < 16) return Fail(error, path + ": short format chunk");
      const uint8_t* fmt = bytes.data() + body;
      uint16_t tag = Le16(fmt);
      if (tag == 0xFFFE && size >= 26 && available >= 26) tag = Le16(fmt + 24);  // extensible: the sub-format
      const uint16_t channels = Le16(fmt + 2), bits = Le16(fmt + 14);
      const uint32_t fileRate = Le32(fmt + 4);
      if (tag != 1 || channels != 1 || bits != 16 || fileRate != rate)
        return Fail(error, path + " is " + std::to_string(channels) + " channel(s) of " + std::to_string(bits) +
                               "-bit " + (tag == 1 ? "PCM" : "non-PCM") + " at " + std::to_string(fileRate) +
                               " Hz; this sound needs mono 16-bit PCM at " + std::to_string(rate) + " Hz" + convert);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, path + ": data before the format chunk");
      // A writer that streamed the file may leave the size open (0 or ~0): take what is there.
      const size_t length = size == 0 || size > available ? available : size;
      samples->resize(length / 2);
      for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = static_cast<int16_t>(Le16(bytes.data() + body + 2 * i));
      return true;
    }
    if (size > available) break;
    at = body + size + (size & 1);
  }
  return Fail(error, path + " has no sound data");
}

class WavSound : public SoundSource {
public:
  WavSound(AudioCodec codec, std::vector<int16_t> samples)
      : codec_(codec), encoder_(codec), samples_(std::move(samples)) {}
  std::vector<uint8_t> Chunk(uint32_t bytes) override {
    std::vector<int16_t> pcm(SoundEncoder::SamplesFor(codec_, bytes), 0);  // silence after the file's end
    for (size_t i = 0; i < pcm.size() && next_ < samples_.size(); ++i) pcm[i] = samples_[next_++];
    return encoder_.Encode(pcm);
  }

private:
  AudioCodec codec_;
  SoundEncoder encoder_;
  std::vector<int16_t> samples_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SoundSource> MakeWavSound(AudioCodec codec, const std::string& path, std::string* error) {
  if (codec == AudioCodec::G722 && !SoundEncoder::HaveG722()) {
    Fail(error, "G.722 sound from a WAV file needs spandsp's encoder (a native build with libspandsp-dev)");
    return nullptr;
  }
  std::vector<int16_t> samples;
  if (!ReadWav(path, SoundEncoder::SampleRate(codec), &samples, error)) return nullptr;
  return std::make_unique<WavSound>(codec, std::move(samples));
}

}  // namespace kz::rec
