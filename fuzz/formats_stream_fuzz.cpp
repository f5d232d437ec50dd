// Each family reader fed arbitrary bytes through InputData in blocks whose
// sizes come from the input, drained with GetFrame / GetAudioFrame. A
// prefix of well-formed audio chunks first brings the write position close
// to the end of the circular buffer, so wrapped headers and payloads are hit.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/palor_reader.h"
#include "formats/qfr_reader.h"
#include "formats/r520_reader.h"

namespace {

volatile uint32_t g_sink;

void Touch(const kz::FrameRecord* f) {
  uint32_t sum = f->width + f->height + f->frameNumber;
  for (uint32_t i = 0; i < f->payloadLength; i += 61) sum += f->payload[i];
  if (f->payloadLength) sum += f->payload[f->payloadLength - 1];
  if (f->osdItems) sum += f->osdItems[0].cells[0];
  g_sink = sum;
}

std::vector<uint8_t> Filler(bool palor, uint32_t total) {
  std::vector<uint8_t> out;
  auto chunk = [&](uint32_t len) {
    const uint8_t id[4] = {'0', '0', 'd', 'b'};
    out.insert(out.end(), id, id + 4);
    if (palor) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    } else {
      const uint8_t mid[6] = {0, 0, 0, 0, 0, 0};
      out.insert(out.end(), mid, mid + 6);
      out.push_back(static_cast<uint8_t>(len >> 8));
      out.push_back(static_cast<uint8_t>(len));
    }
    out.resize(out.size() + len, 0x55);
  };
  const uint32_t head = palor ? 8 : 12;
  while (out.size() + 2 * (2048 + head) < total) chunk(2048);
  const uint32_t rest = total - static_cast<uint32_t>(out.size());
  chunk(rest / 2 - head);
  chunk(rest - rest / 2 - head);
  return out;
}

void Drain(kz::StreamReader& r, bool stream) {
  for (int i = 0; i < 8; ++i) {
    kz::FrameRecord* f = stream ? r.PeekFrame() : r.GetFrame();
    while (kz::AudioFrame* a = r.GetAudioFrame()) {
      if (a->audioLength) g_sink = a->audioData[a->audioLength - 1];
      r.ReleaseAudioFrame();
    }
    if (f) {
      Touch(f);
      r.ReleaseFrame();
    }
  }
}

void Feed(kz::StreamReader& r, const uint8_t* data, size_t size, const uint8_t* sizes, size_t nSizes) {
  size_t pos = 0, k = 0;
  int stuck = 0;
  while (pos < size && stuck < 64) {
    uint32_t n = nSizes ? 1u + sizes[k++ % nSizes] * 37u : 4096u;
    if (n > size - pos) n = static_cast<uint32_t>(size - pos);
    if (r.InputData(data + pos, n, 0)) {
      pos += n;
      stuck = 0;
    } else {
      ++stuck;
    }
    Drain(r, false);
  }
  r.SetInputEnd(1);
  for (int i = 0; i < 64; ++i) Drain(r, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 0x20000) return 0;
  static kz::QfrReader qfr;
  static kz::PalorReader palor;
  static kz::R520Reader r520;
  const uint8_t family = data[0] % 3;
  const uint32_t nearEnd = data[1] % 2 == 0 ? 0 : data[2] + 1u;  // bytes before the wrap point
  const size_t nSizes = data[3] % 8;
  data += 4;
  size -= 4;
  const uint8_t* sizes = data;
  if (nSizes > size) return 0;
  data += nSizes;
  size -= nSizes;

  kz::StreamReader* r = family == 0 ? static_cast<kz::StreamReader*>(&qfr)
                        : family == 1 ? static_cast<kz::StreamReader*>(&palor)
                                      : static_cast<kz::StreamReader*>(&r520);
  if (family == 1) {
    const uint32_t headerLen = static_cast<uint32_t>(size < 64 ? size : 64);
    palor.OpenStream(data, headerLen);
    data += headerLen;
    size -= headerLen;
  }
  r->Start(0);
  r->EnableAudio();
  r->needKeyFrame = 0;
  if (nearEnd != 0 && family != 2) {
    const std::vector<uint8_t> fill = Filler(family == 1, kz::kStreamBufferSize - nearEnd);
    Feed(*r, fill.data(), fill.size(), nullptr, 0);
    r->SetInputEnd(0);
  }
  Feed(*r, data, size, sizes, nSizes);
  r->Stop();
  return 0;
}
