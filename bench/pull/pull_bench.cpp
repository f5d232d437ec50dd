// Whole-process workloads for bench/pull/run.sh, on the public interface only:
//   pull_bench read FILE                 open and read every packet, decode nothing
//   pull_bench decode FILE [FORMAT]      decode every picture (the player's picture
//                                        work), FORMAT yuy2 | i420 | rgb24 (default i420)
//   pull_bench frames FRAMES W H         the standalone decoder (KZ_PLAY_DecInit and
//                                        KZ_PLAY_DecFrameEx without the post-filter, as
//                                        the player plays) on kzenc's frames file: each
//                                        frame's length in its first word
// Each prints one line of counts, so that a run that read nothing shows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KZPlaySDK.h"

namespace {

int Read(const char* path) {
  KZ_DEMUXER d = nullptr;
  if (int rc = KZ_DEMUX_Open(path, &d)) {
    std::fprintf(stderr, "%s: %s\n", path, KZ_ErrorText(rc));
    return 1;
  }
  KZ_PACKET p;
  uint64_t packets = 0, bytes = 0;
  while (KZ_DEMUX_Read(d, &p) == KZ_ERR_NONE) {
    ++packets;
    bytes += p.size;
  }
  KZ_DEMUX_Close(d);
  std::printf("%llu packets, %llu bytes\n", static_cast<unsigned long long>(packets),
              static_cast<unsigned long long>(bytes));
  return 0;
}

int Decode(const char* path, const std::string& format) {
  const int32_t layout = format == "yuy2" ? KZ_PIXEL_YUY2 : format == "rgb24" ? KZ_PIXEL_RGB24 : KZ_PIXEL_I420;
  KZ_DEMUXER d = nullptr;
  if (int rc = KZ_DEMUX_Open(path, &d)) {
    std::fprintf(stderr, "%s: %s\n", path, KZ_ErrorText(rc));
    return 1;
  }
  KZ_DEMUX_INFO info;
  KZ_DEMUX_GetInfo(d, &info);
  KZ_DEMUX_DECODER dec = nullptr;
  KZ_DEMUX_DecoderOpen(info.family, KZ_DECODE_PLAYER, &dec);
  KZ_PACKET p;
  KZ_PICTURE pic;
  uint64_t pictures = 0, sum = 0;
  while (KZ_DEMUX_Read(d, &p) == KZ_ERR_NONE) {
    if (p.kind != KZ_PACKET_VIDEO || KZ_DEMUX_DecodeVideo(dec, &p, layout, &pic) != KZ_ERR_NONE) continue;
    ++pictures;
    sum += pic.planes[0][pic.bytes / 2];
  }
  KZ_DEMUX_DecoderClose(dec);
  KZ_DEMUX_Close(d);
  std::printf("%llu pictures (%llu)\n", static_cast<unsigned long long>(pictures), static_cast<unsigned long long>(sum));
  return 0;
}

int Frames(const char* path, int32_t width, int32_t height) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  KZ_DECODER dec = KZ_PLAY_DecInit(width, height);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2), frame;
  uint64_t pictures = 0, sum = 0;
  uint8_t head[4];
  while (std::fread(head, 1, 4, f) == 4) {
    const bool wordForm = head[0] & 1;
    const uint32_t word = wordForm ? (head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24)
                                   : (static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3]);
    const uint32_t length = word & 0x3FFFC;
    if (length < 4) break;
    // DecFrameEx takes the frame 16 bytes into its buffer.
    frame.resize(16 + length);
    std::memcpy(frame.data() + 16, head, 4);
    if (std::fread(frame.data() + 20, 1, length - 4, f) != length - 4) break;
    KZ_PLAY_DecFrameEx(dec, frame.data(), out.data(), 1);
    ++pictures;
    sum += out[out.size() / 2];
  }
  KZ_PLAY_DecFree(dec);
  std::fclose(f);
  std::printf("%llu pictures (%llu)\n", static_cast<unsigned long long>(pictures), static_cast<unsigned long long>(sum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "decode" && (argc == 3 || argc == 4)) return Decode(argv[2], argc == 4 ? argv[3] : "i420");
  if (mode == "frames" && argc == 5) return Frames(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: pull_bench read FILE | decode FILE [yuy2|i420|rgb24] | frames FRAMES W H\n");
  return 2;
}
