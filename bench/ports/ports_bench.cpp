// ports_bench: 128 ports playing at 1x without a window, CIF and D1: processor
// time per port (getrusage over a window of wall time), resident memory per
// port, frames per second reached; then all paused: total processor time.
// Goals: 128 paused ports under 2% of one core in total; a CIF port playing
// under 1% of a core. With --big: opening and indexing a ~3 GB file against
// reading it once from the page cache (cat to /dev/null), as a ratio.
//   ports_bench [--ports N] [--seconds S] [--big]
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

namespace {

using bench::NowMs;
using bench::SleepMs;

std::atomic<uint64_t> g_frames[128];
std::atomic<int> g_indexed{0};

void KZ_CALLBACK OnIndexed(int32_t, KZ_USER) { g_indexed.store(1); }

void KZ_CALLBACK OnDecode(int32_t port, uint8_t*, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  if (port >= 0 && port < 128 && info && info->type != KZ_FRAME_AUDIO) g_frames[port].fetch_add(1);
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double RssMb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return n == 2 ? static_cast<double>(resident) * 4096.0 / 1e6 : 0;
}

uint64_t FramesTotal(int ports) {
  uint64_t n = 0;
  for (int p = 0; p < ports; ++p) n += g_frames[p].load();
  return n;
}

// Processor time in ms per second of wall time (1000: one core) over the window.
double CpuPerSecond(double seconds, int ports, double* framesPerSecond) {
  const double c0 = CpuMs(), w0 = NowMs();
  const uint64_t f0 = FramesTotal(ports);
  SleepMs(static_cast<uint32_t>(seconds * 1000));
  const double wall = NowMs() - w0;
  if (framesPerSecond) *framesPerSecond = static_cast<double>(FramesTotal(ports) - f0) * 1000.0 / wall;
  return (CpuMs() - c0) * 1000.0 / wall;
}

struct Row {
  const char* size;
  double cpuPerPortPct, rssPerPortMb, fpsPerPort, pausedTotalPct;
};

bool RunPorts(const char* name, const bench::LongFile& file, int ports, double seconds, Row* row) {
  const double rss0 = RssMb();
  for (int p = 0; p < ports; ++p) {
    g_frames[p].store(0);
    if (KZ_PLAY_OpenFile(p, file.path.c_str()) != 1) {
      std::fprintf(stderr, "ports_bench: port %d does not open %s\n", p, file.path.c_str());
      return false;
    }
    KZ_PLAY_SetDecCallBack(p, OnDecode, 0);
    KZ_PLAY_Play(p, 0);
  }
  SleepMs(2000);  // every port started and its index built
  double fps = 0;
  const double playing = CpuPerSecond(seconds, ports, &fps);
  const double rss = RssMb() - rss0;
  for (int p = 0; p < ports; ++p) KZ_PLAY_Pause(p);
  SleepMs(500);
  const double paused = CpuPerSecond(seconds, ports, nullptr);
  for (int p = 0; p < ports; ++p) {
    KZ_PLAY_SetDecCallBack(p, nullptr, 0);
    KZ_PLAY_CloseFile(p);
  }
  *row = Row{name, playing / 10.0 / ports, rss / ports, fps / ports, paused / 10.0};
  return true;
}

// Opening and indexing the file against reading it once from the page cache.
bool IndexAgainstRead(const bench::LongFile& file) {
  const std::string cat = "cat '" + file.path + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return false;  // into the page cache
  double readMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double t0 = NowMs();
    if (std::system(cat.c_str()) != 0) return false;
    readMs = std::min(readMs, NowMs() - t0);
  }
  double indexMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    g_indexed.store(0);
    KZ_PLAY_SetIndexInfoCallBack(0, OnIndexed, 0);
    const double t0 = NowMs();
    if (KZ_PLAY_OpenFile(0, file.path.c_str()) != 1) return false;
    while (!g_indexed.load()) SleepMs(1);
    indexMs = std::min(indexMs, NowMs() - t0);
    KZ_PLAY_CloseFile(0);
  }
  const double mb = static_cast<double>(file.bytes) / 1e6;
  std::printf("\nopen + index %.2f GB (QFR): %.0f ms (%.0f MB/s); cat from the page cache: %.0f ms (%.0f MB/s); "
              "ratio %.1f (goal: near 1)\n",
              mb / 1000, indexMs, mb * 1000 / indexMs, readMs, mb * 1000 / readMs, indexMs / readMs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int ports = 128;
  double seconds = 5;
  bool big = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ports" && i + 1 < argc) ports = std::max(1, std::min(128, std::atoi(argv[++i])));
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--big") big = true;
    else {
      std::fprintf(stderr, "usage: ports_bench [--ports N] [--seconds S] [--big]\n");
      return 2;
    }
  }
  bench::TempDir dir;
  struct Size {
    const char* name;
    uint32_t width, height, frameBytes;
  };
  const Size sizes[] = {{"CIF", 352, 288, 5000}, {"D1", 704, 576, 12500}};
  std::vector<Row> rows;
  for (const Size& s : sizes) {
    bench::LongRecordingPlan plan;
    plan.width = s.width;
    plan.height = s.height;
    plan.frameBytes = s.frameBytes;
    plan.minutes = 2;  // longer than the measurement at 1x
    bench::LongFile file;
    std::string error;
    if (!bench::WriteLongRecording(plan, dir.Path() + "/" + s.name + ".pal", &file, &error)) {
      std::fprintf(stderr, "ports_bench: %s\n", error.c_str());
      return 1;
    }
    Row row{};
    if (!RunPorts(s.name, file, ports, seconds, &row)) return 1;
    rows.push_back(row);
  }
  std::printf("%d ports at 1x, no window, %.0f s windows\n", ports, seconds);
  std::printf("%-4s %16s %14s %14s %22s\n", "size", "cpu/port %core", "rss/port MB", "fps/port", "paused total %core");
  for (const Row& r : rows)
    std::printf("%-4s %16.2f %14.2f %14.1f %22.1f\n", r.size, r.cpuPerPortPct, r.rssPerPortMb, r.fpsPerPort,
                r.pausedTotalPct);
  std::printf("goals: paused total < 2%% of a core; CIF playing < 1%% of a core per port; 25 fps per port\n");
  if (big) {
    bench::LongRecordingPlan plan;
    plan.width = 704;
    plan.height = 576;
    plan.frameBytes = 12500;
    plan.bytes = 3000000000ull;
    plan.qfr = true;  // its index scan reads every byte (PALOR's hops from chunk header to chunk header)
    bench::LongFile file;
    std::string error;
    if (!bench::WriteLongRecording(plan, dir.Path() + "/big.qfr", &file, &error) || !IndexAgainstRead(file)) {
      std::fprintf(stderr, "ports_bench: the big file: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
