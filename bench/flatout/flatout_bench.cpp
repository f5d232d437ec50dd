// flatout_bench: a port playing a 704x576 recording at a factor past the
// speed ladder without a window decodes, shows and calls back back to back.
// Its wall time against the standalone decoder's (KZ_PLAY_DecFrame) on the
// same frames, as a ratio; goal: within 1.3. Also the processor time of the
// play against its wall time (about 1.0 when nothing waits on the clock).
//   flatout_bench [--frames N] [--factor F] [--runs R]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "long_recording.h"
#include "recording_writer.h"

namespace {

using bench::NowMs;

std::atomic<uint32_t> g_pictures{0};

void KZ_CALLBACK OnDecode(int32_t, uint8_t*, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  if (info && info->type != KZ_FRAME_AUDIO) g_pictures.fetch_add(1);
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

struct Timing {
  double wallMs = 0, cpuMs = 0;
  uint32_t pictures = 0;
};

Timing Standalone(const kz::rec::Recording& rec) {
  Timing t;
  KZ_DECODER d = KZ_PLAY_DecInit(static_cast<int32_t>(rec.pictureWidth), static_cast<int32_t>(rec.pictureHeight));
  if (!d) return t;
  std::vector<uint8_t> out(static_cast<size_t>(rec.pictureWidth) * rec.pictureHeight * 2);
  const double w0 = NowMs(), c0 = CpuMs();
  for (const kz::rec::FrameTruth& f : rec.frames)
    if (KZ_PLAY_DecFrame(d, f.payload.data(), out.data()) > 0) ++t.pictures;
  t.wallMs = NowMs() - w0;
  t.cpuMs = CpuMs() - c0;
  KZ_PLAY_DecFree(d);
  return t;
}

Timing FlatOut(const std::string& path, int32_t factor, uint32_t expected) {
  Timing t;
  const KZ_PORT port = 0;
  if (KZ_PLAY_OpenFile(port, path.c_str()) != 1) return t;
  g_pictures.store(0);
  KZ_PLAY_SetDecCallBack(port, OnDecode, 0);
  const double w0 = NowMs(), c0 = CpuMs();
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetPlaySpeed(port, factor, 0);
  // Bounded: a minute is far beyond any run of this size.
  while (g_pictures.load() < expected && NowMs() - w0 < 60000) bench::SleepMs(1);
  t.wallMs = NowMs() - w0;
  t.cpuMs = CpuMs() - c0;
  t.pictures = g_pictures.load();
  KZ_PLAY_CloseFile(port);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t frames = 500;
  int32_t factor = 256;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--factor")) factor = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  if (!kz::rec::HaveEncoder()) {
    std::fprintf(stderr, "flatout_bench needs the encoder (coded pictures)\n");
    return 1;
  }
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::Qfr1801File);
  o.frameCount = frames;
  o.gop = 25;
  o.width = 704;
  o.height = 576;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  o.encoded = true;
  kz::rec::Recording rec;
  std::string error;
  if (!kz::rec::WriteRecording(o, &rec, &error)) {
    std::fprintf(stderr, "writer: %s\n", error.c_str());
    return 1;
  }
  bench::TempDir dir;
  const std::string path = dir.Path() + "/flatout.qfr";
  if (!kz::rec::SaveFile(path, rec.bytes)) return 1;
  const uint32_t expected = static_cast<uint32_t>(rec.DeliveredFrames().size());
  std::printf("704x576, %u frames (%u delivered), factor %d, %d runs (best of each)\n", frames, expected, factor, runs);
  Timing best, bestPlay;
  best.wallMs = bestPlay.wallMs = 1e30;
  for (int r = 0; r < runs; ++r) {
    const Timing s = Standalone(rec);
    if (s.wallMs < best.wallMs) best = s;
    const Timing p = FlatOut(path, factor, expected);
    if (p.wallMs < bestPlay.wallMs) bestPlay = p;
  }
  std::printf("standalone decoder: %8.1f ms wall, %8.1f ms cpu, %u pictures, %.0f fps\n", best.wallMs, best.cpuMs,
              best.pictures, best.pictures * 1000.0 / best.wallMs);
  std::printf("flat-out port:      %8.1f ms wall, %8.1f ms cpu, %u pictures, %.0f fps\n", bestPlay.wallMs,
              bestPlay.cpuMs, bestPlay.pictures, bestPlay.pictures * 1000.0 / bestPlay.wallMs);
  std::printf("ratio (port wall / decoder wall): %.2f (goal <= 1.30); port cpu / wall: %.2f\n",
              bestPlay.wallMs / best.wallMs, bestPlay.cpuMs / bestPlay.wallMs);
  return 0;
}
