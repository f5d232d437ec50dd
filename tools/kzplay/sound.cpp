#include "sound.h"

#include <algorithm>
#include <cstdio>

#include "output_file.h"

#if KZPLAY_HAVE_SPANDSP
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
#endif

namespace kzplay {
namespace {

int16_t ALawToLinear(uint8_t a) {
  // ITU-T G.711 A-law expansion.
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int segment = (a & 0x70) >> 4;
  if (segment == 0) t += 8;
  else t = (t + 0x108) << (segment - 1);
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

bool IsALaw(int32_t family) { return family == 0x1501 || family == 0x1801; }
bool IsG722(int32_t family) { return family == 0x1802; }

#if KZPLAY_HAVE_SPANDSP
// The recordings pack four 6-bit codewords into three bytes, first codeword
// in the lowest bits; within a codeword the 2-bit high-band code comes
// first. spandsp's 48 kbit/s decoder takes one codeword a byte with the
// low-band code in bits 0-3 and the high-band code in bits 4-5.
void UnpackCodewords(const uint8_t* in, size_t groups, std::vector<uint8_t>* out) {
  for (size_t g = 0; g < groups; ++g, in += 3) {
    uint32_t bits = in[0] | in[1] << 8 | in[2] << 16;
    for (int i = 0; i < 4; ++i, bits >>= 6) out->push_back(static_cast<uint8_t>((bits & 3) << 4 | (bits >> 2 & 15)));
  }
}

std::vector<int16_t> DecodeG722(const SoundBlocks& blocks) {
  // The player decodes whole 3-byte groups of each block, at most 1,024 of
  // them, and keeps one decoder state across blocks.
  constexpr size_t kMaxGroups = 1024;
  g722_decode_state_t* state = g722_decode_init(nullptr, 48000, 0);
  std::vector<int16_t> samples;
  if (!state) return samples;
  std::vector<uint8_t> codewords;
  std::vector<int16_t> decoded;
  for (const std::vector<uint8_t>& block : blocks) {
    codewords.clear();
    UnpackCodewords(block.data(), std::min(block.size() / 3, kMaxGroups), &codewords);
    decoded.resize(codewords.size() * 2);
    int n = g722_decode(state, decoded.data(), codewords.data(), static_cast<int>(codewords.size()));
    // spandsp keeps the standard's level; the player's samples are half of it
    // (an arithmetic shift, so odd negative values round down as the player's do).
    for (int i = 0; i < n; ++i) samples.push_back(static_cast<int16_t>(decoded[static_cast<size_t>(i)] >> 1));
  }
  g722_decode_free(state);
  return samples;
}
#endif

}  // namespace

std::string SoundExportUnavailable(int32_t family) {
  if (IsALaw(family)) return "";
  if (IsG722(family)) {
#if KZPLAY_HAVE_SPANDSP
    return "";
#else
    return "G.722 sound needs a kzplay built with spandsp";
#endif
  }
  return "this recording family carries no sound";
}

std::vector<int16_t> DecodeSound(int32_t family, const SoundBlocks& blocks) {
  std::vector<int16_t> samples;
  if (IsALaw(family)) {
    for (const std::vector<uint8_t>& block : blocks)
      for (uint8_t a : block) samples.push_back(ALawToLinear(a));
  }
#if KZPLAY_HAVE_SPANDSP
  if (IsG722(family)) samples = DecodeG722(blocks);
#endif
  return samples;
}

uint32_t WavRate(int32_t family, size_t samples, uint32_t durationMs) {
  if (!IsG722(family) || durationMs == 0) return 8000;
  // Nearer 16,000 than 8,000 on a log scale: above their geometric mean.
  return static_cast<double>(samples) * 1000.0 / durationMs > 11314.0 ? 16000 : 8000;
}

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
