// Payload and sound sources of the writer: fill frames, the A-law and G.722
// encoders, the tone, and the calendar arithmetic for the recording dates.
#include <cmath>

#include "../common/civil_date.h"
#include "recording_writer.h"
#include "sources_internal.h"

#if KZ_RECWRITER_HAVE_SPANDSP
#include <spandsp.h>
#endif

namespace kz::rec {
namespace {

using kz::civil::CivilFromDays;
using kz::civil::DaysFromCivil;

// Payload and sound bytes never hold '0' (0x30), so no chunk id can appear
// inside them and every scan of the readers finds only real chunks.
uint8_t NoZeroChar(uint8_t b) { return b == 0x30 ? 0x31 : b; }

class FillSource : public VideoSource {
public:
  FillSource(uint32_t minBytes, uint32_t maxBytes, uint32_t seed)
      : min_(minBytes < 8 ? 8 : minBytes & ~3u), max_(maxBytes < min_ ? min_ : maxBytes & ~3u), rng_(seed | 1) {}
  std::vector<uint8_t> Frame(uint32_t index, bool key, uint32_t, uint32_t) override {
    const uint32_t span = (max_ - min_) / 4 + 1;
    const uint32_t length = min_ + 4 * (Next() % span);
    uint8_t grey = static_cast<uint8_t>(16 + (index * 7) % 220);
    std::vector<uint8_t> f = FillFrame(!key, NoZeroChar(grey), length);
    for (uint32_t i = 8; i < length; ++i) f[i] = NoZeroChar(static_cast<uint8_t>(Next() >> 24));
    return f;
  }

private:
  uint32_t Next() {
    rng_ = rng_ * 1664525u + 1013904223u;
    return rng_;
  }
  uint32_t min_, max_, rng_;
};

}  // namespace

DateTime AddMilliseconds(const DateTime& start, uint64_t ms) {
  const int64_t days0 = DaysFromCivil(start.year, start.month, start.day);
  const uint64_t msOfDay0 =
      ((static_cast<uint64_t>(start.hour) * 60 + start.minute) * 60 + start.second) * 1000 + start.millisecond;
  const uint64_t total = msOfDay0 + ms;
  const int64_t days = days0 + static_cast<int64_t>(total / 86400000u);
  uint64_t rest = total % 86400000u;
  DateTime d;
  int64_t y = 0;
  unsigned m = 0, dd = 0;
  CivilFromDays(days, &y, &m, &dd);
  d.year = static_cast<uint16_t>(y);
  d.month = static_cast<uint16_t>(m);
  d.day = static_cast<uint16_t>(dd);
  d.millisecond = static_cast<uint16_t>(rest % 1000);
  rest /= 1000;
  d.second = static_cast<uint16_t>(rest % 60);
  rest /= 60;
  d.minute = static_cast<uint16_t>(rest % 60);
  d.hour = static_cast<uint16_t>(rest / 60);
  d.weekday = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return d;
}

std::vector<uint8_t> FillFrame(bool predicted, uint8_t grey, uint32_t length) {
  length &= 0x3FFFCu;
  if (length < 8) length = 8;
  // Word form: the frame word H (marker bit 0, predicted bit 1, length in bits
  // 2-17) little-endian, then the word holding quantiser 0 and the grey level
  // in its second stream byte.
  const uint32_t h = 1u | (predicted ? 2u : 0u) | length;
  std::vector<uint8_t> f(length, 0);
  f[0] = static_cast<uint8_t>(h);
  f[1] = static_cast<uint8_t>(h >> 8);
  f[2] = static_cast<uint8_t>(h >> 16);
  f[3] = static_cast<uint8_t>(h >> 24);
  f[6] = grey;
  return f;
}

std::unique_ptr<VideoSource> MakeFillSource(uint32_t minBytes, uint32_t maxBytes, uint32_t seed) {
  return std::make_unique<FillSource>(minBytes, maxBytes, seed);
}

uint8_t LinearToALaw(int16_t sample) {
  int pcm = sample;
  uint8_t mask;
  if (pcm >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    pcm = -pcm - 1;
  }
  pcm >>= 3;  // 13-bit magnitude
  int seg = 0;
  for (int limit = 0x1F; seg < 8 && pcm > limit; limit = (limit << 1) | 1) ++seg;
  uint8_t a;
  if (seg >= 8) {
    a = 0x7F;
  } else {
    a = static_cast<uint8_t>(seg << 4);
    a |= static_cast<uint8_t>(seg < 2 ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F);
  }
  return static_cast<uint8_t>(a ^ mask);
}

// G.722 codewords come from spandsp's encoder: it is the standard's
// arithmetic, kept and tested by others, and independent of our decoder, so a
// misreading of the standard in one does not hide in the other. Its
// unpacked 48 kbit/s output is one codeword a byte (low-band code in bits
// 3..0, high-band code in bits 5..4); spandsp's own packing is not the
// recorders', so the codewords are packed here.
SoundEncoder::SoundEncoder(AudioCodec codec) : codec_(codec) {
#if KZ_RECWRITER_HAVE_SPANDSP
  if (codec_ == AudioCodec::G722) g722_ = g722_encode_init(nullptr, 48000, 0);
#endif
}

SoundEncoder::~SoundEncoder() {
#if KZ_RECWRITER_HAVE_SPANDSP
  if (g722_) g722_encode_free(static_cast<g722_encode_state_t*>(g722_));
#else
  (void)g722_;  // only spandsp builds keep an encoder state
#endif
}

bool SoundEncoder::HaveG722() {
#if KZ_RECWRITER_HAVE_SPANDSP
  return true;
#else
  return false;
#endif
}

std::vector<uint8_t> SoundEncoder::Encode(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> out;
  if (codec_ != AudioCodec::G722) {
    out.reserve(pcm.size());
    for (int16_t s : pcm) out.push_back(LinearToALaw(s));
    return out;
  }
  const size_t groups = pcm.size() / 8;  // four codewords of two samples
  std::vector<uint8_t> cw(groups * 4, 0);
#if KZ_RECWRITER_HAVE_SPANDSP
  if (g722_ && groups)
    g722_encode(static_cast<g722_encode_state_t*>(g722_), cw.data(), pcm.data(), static_cast<int>(groups * 8));
#else
  for (size_t i = 0; i < cw.size(); ++i) cw[i] = static_cast<uint8_t>(pcm[2 * i] >> 10) & 63;
#endif
  out.resize(groups * 3);
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* c = &cw[4 * g];
    auto low = [&](int k) { return static_cast<unsigned>(c[k] & 15); };
    auto high = [&](int k) { return static_cast<unsigned>((c[k] >> 4) & 3); };
    out[3 * g] = static_cast<uint8_t>(high(1) << 6 | low(0) << 2 | high(0));
    out[3 * g + 1] = static_cast<uint8_t>((low(2) & 3) << 6 | high(2) << 4 | low(1));
    out[3 * g + 2] = static_cast<uint8_t>(low(3) << 4 | high(3) << 2 | low(2) >> 2);
  }
  return out;
}

namespace {

class ToneSound : public SoundSource {
public:
  ToneSound(AudioCodec codec, uint32_t seed) : codec_(codec), encoder_(codec), phase_(seed % 97) {}
  std::vector<uint8_t> Chunk(uint32_t bytes) override {
    // 440 Hz, a little below full scale.
    std::vector<int16_t> pcm(SoundEncoder::SamplesFor(codec_, bytes));
    const double rate = SoundEncoder::SampleRate(codec_);
    for (auto& s : pcm)
      s = static_cast<int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * phase_++ / rate));
    std::vector<uint8_t> out = encoder_.Encode(pcm);
    for (auto& b : out) b = NoZeroChar(b);
    return out;
  }

private:
  AudioCodec codec_;
  SoundEncoder encoder_;
  uint64_t phase_;
};

}  // namespace

std::unique_ptr<SoundSource> MakeToneSound(AudioCodec codec, uint32_t seed) {
  return std::make_unique<ToneSound>(codec, seed);
}

}  // namespace kz::rec
