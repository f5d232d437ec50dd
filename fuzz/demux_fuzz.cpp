// The pull API on arbitrary input, through the exports: read-at callbacks
// over the bytes (or pushed input in blocks), every packet read and decoded in
// a layout the control byte picks, a seek by frame, time or wall clock, the
// index scan. Nothing is read outside the input and every call ends.
#include <cstdint>
#include <cstring>

#include "KZPlaySDK.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

int32_t KZ_CALLBACK ReadInput(KZ_USER user, uint64_t offset, uint8_t* buffer, uint32_t size) {
  const Input* in = reinterpret_cast<const Input*>(user);
  if (offset >= in->size) return 0;
  const size_t n = in->size - offset < size ? in->size - offset : size;
  std::memcpy(buffer, in->data + offset, n);
  return static_cast<int32_t>(n);
}

volatile uint32_t g_sink;

void DrainAndDecode(KZ_DEMUXER d, int32_t family, uint8_t control) {
  KZ_DEMUX_DECODER dec = nullptr;
  if (KZ_DEMUX_DecoderOpen(family, (control >> 2) & 7, &dec) != KZ_ERR_NONE) dec = nullptr;
  const int32_t format = 1 + (control >> 5) % 6;
  KZ_PACKET p;
  // Bounded by the input: every packet moves past at least one byte.
  for (int i = 0; i < 100000 && KZ_DEMUX_Read(d, &p) == KZ_ERR_NONE; ++i) {
    if (!dec) continue;
    KZ_PICTURE pic;
    KZ_SOUND_BLOCK sound;
    if (p.kind == KZ_PACKET_VIDEO && KZ_DEMUX_DecodeVideo(dec, &p, format, &pic) == KZ_ERR_NONE)
      g_sink = g_sink + pic.planes[0][pic.bytes - 1 < pic.bytes ? pic.bytes - 1 : 0];
    if (p.kind == KZ_PACKET_SOUND && KZ_DEMUX_DecodeSound(dec, &p, &sound) == KZ_ERR_NONE && sound.count)
      g_sink = g_sink + static_cast<uint32_t>(sound.samples[sound.count - 1]);
  }
  KZ_DEMUX_DecoderClose(dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x40000) return 0;
  const uint8_t control = data[0];
  Input in{data + 1, size - 1};
  KZ_DEMUXER d = nullptr;
  if (control & 1) {
    // Pushed: the first 64 bytes as the stream header, the rest in blocks.
    if (in.size < 64 || KZ_DEMUX_OpenStream(in.data, 64, &d) != KZ_ERR_NONE) return 0;
    const size_t block = 1 + (control >> 1) * 37;
    KZ_DEMUX_INFO info;
    KZ_DEMUX_GetInfo(d, &info);
    for (size_t at = 64; at < in.size; at += block) {
      KZ_DEMUX_Push(d, in.data + at, static_cast<uint32_t>(in.size - at < block ? in.size - at : block));
      DrainAndDecode(d, info.family, control);
    }
    KZ_DEMUX_EndInput(d);
    DrainAndDecode(d, info.family, control);
    KZ_DEMUX_Close(d);
    return 0;
  }
  if (KZ_DEMUX_OpenCallbacks(ReadInput, reinterpret_cast<KZ_USER>(&in), in.size, &d) != KZ_ERR_NONE) return 0;
  KZ_DEMUX_INFO info;
  KZ_DEMUX_GetInfo(d, &info);
  DrainAndDecode(d, info.family, control);
  KZ_KEY_FRAME landed;
  switch ((control >> 1) & 3) {
    case 0: KZ_DEMUX_SeekFrame(d, control * 3u, &landed); break;
    case 1: KZ_DEMUX_SeekTime(d, control * 120u, &landed); break;
    case 2: KZ_DEMUX_SeekWallClock(d, &info.wallClockStart, &landed); break;
    default: KZ_DEMUX_ScanIndex(d); break;
  }
  DrainAndDecode(d, info.family, control);
  KZ_DEMUX_Close(d);
  return 0;
}
