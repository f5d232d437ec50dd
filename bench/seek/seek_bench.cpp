// seek_bench: how long each seek export (SetPlayTime, SetPlayPos,
// SetCurrentFrameNum) and the step back (OneByOneBack) take on recordings of
// 1 minute, 10 minutes and 1 hour (and ~3 GB with --big), CIF and D1, written
// at run time into a temporary directory and removed after. Each is measured
// from the start, while paused, while playing at x16, right after Play (Stop,
// Play, the call at once) and while the index is still being built (open, the
// call at once). Prints p50 and p99 per case and per file length, with the
// goal: the same on every length, p99 under 50 ms for CIF and 150 ms for D1.
// (OneByOneBack always returns 1, so its "ok" column counts every call.)
//   seek_bench [--big] [--reps N] [--minutes 1,10,60] [--sizes cif,d1] [--after-play-budget S]
#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "long_recording.h"

namespace {

using bench::NowMs;
using bench::SleepMs;

struct Size {
  const char* name;
  uint32_t width, height, frameBytes;
  double goalP99Ms;
};
const Size kSizes[] = {{"CIF", 352, 288, 5000, 50}, {"D1", 704, 576, 12500, 150}};

struct Args {
  bool big = false;
  int reps = 20;
  std::vector<uint32_t> minutes{1, 10, 60};
  std::vector<std::string> sizes{"cif", "d1"};
  double afterPlayBudgetS = 60;
};

enum Export { kPlayTime, kPlayPos, kFrameNum, kStepBack, kExports };
const char* kExportNames[] = {"SetPlayTime", "SetPlayPos", "SetCurrentFrameNum", "OneByOneBack"};
enum Case { kStart, kPaused, kX16, kAfterPlay, kIndexing, kCases };
const char* kCaseNames[] = {"from start", "paused", "at x16", "after Play", "index building"};

struct Samples {
  std::vector<double> ms;
  int ok = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

constexpr KZ_PORT kPort = 0;

bool IndexReady() {
  KeyFrameEntry e{};
  return KZ_PLAY_GetNextKeyFramePos(kPort, 0, 1, &e) == 1;
}

bool OpenWithIndex(const bench::LongFile& file) {
  if (KZ_PLAY_OpenFile(kPort, file.path.c_str()) != 1) return false;
  const double end = NowMs() + 600000;
  while (!IndexReady() && NowMs() < end) SleepMs(5);
  return IndexReady();
}

// The timed call; false when it failed.
bool Seek(Export e, const bench::LongFile& file, uint32_t frame) {
  switch (e) {
    case kPlayTime: return KZ_PLAY_SetPlayTime(kPort, frame * 40) == 1;
    case kPlayPos:
      return KZ_PLAY_SetPlayPos(kPort, static_cast<float>(frame * 40) / static_cast<float>(file.durationMs)) == 1;
    case kFrameNum: return KZ_PLAY_SetCurrentFrameNum(kPort, frame) == 1;
    default: return KZ_PLAY_OneByOneBack(kPort) == 1;
  }
}

void Timed(Samples* s, Export e, const bench::LongFile& file, uint32_t frame) {
  const double t0 = NowMs();
  const bool ok = Seek(e, file, frame);
  s->ms.push_back(NowMs() - t0);
  s->ok += ok;
}

struct Results {
  Samples at[kCases][kExports];
};

void Measure(const bench::LongFile& file, const Args& args, Results* r, std::mt19937& rng) {
  auto target = [&] { return static_cast<uint32_t>(rng() % (file.frames - 2)) + 1; };
  // While the index is still being built: open, the call at once.
  for (int i = 0; i < std::max(1, args.reps / 4); ++i)
    for (int e = 0; e < kExports; ++e) {
      if (KZ_PLAY_OpenFile(kPort, file.path.c_str()) != 1) return;
      KZ_PLAY_Play(kPort, 0);
      KZ_PLAY_Pause(kPort);
      Timed(&r->at[kIndexing][e], static_cast<Export>(e), file, target());
      KZ_PLAY_CloseFile(kPort);
    }
  if (!OpenWithIndex(file)) return;
  KZ_PLAY_Play(kPort, 0);
  KZ_PLAY_Pause(kPort);
  SleepMs(300);
  for (int i = 0; i < args.reps; ++i)
    for (int e = 0; e < kExports; ++e) {
      const uint32_t to = target();
      // From the start: positioned at the first frame first (not timed).
      KZ_PLAY_SetCurrentFrameNum(kPort, e == kStepBack ? 1 : 0);
      Timed(&r->at[kStart][e], static_cast<Export>(e), file, to);
      // Paused somewhere: the step back from a frame just positioned.
      if (e == kStepBack) KZ_PLAY_SetCurrentFrameNum(kPort, to);
      Timed(&r->at[kPaused][e], static_cast<Export>(e), file, target());
    }
  KZ_PLAY_Play(kPort, 0);
  KZ_PLAY_SetPlaySpeed(kPort, 16, 0);
  for (int i = 0; i < args.reps; ++i)
    for (int e = 0; e < kExports; ++e) {
      KZ_PLAY_Play(kPort, 0);  // the step back pauses
      KZ_PLAY_SetPlaySpeed(kPort, 16, 0);
      SleepMs(20);
      Timed(&r->at[kX16][e], static_cast<Export>(e), file, target());
    }
  // Right after Play: Stop, Play, the call at once. A seek that waits for the
  // feed takes as long as feeding the file up to its target; a time budget
  // keeps the run bounded (at least one sample).
  const double budgetEnd = NowMs() + args.afterPlayBudgetS * 1000;
  for (int i = 0; i < args.reps && (i == 0 || NowMs() < budgetEnd); ++i)
    for (int e = 0; e < kExports && ((i == 0 && e == 0) || NowMs() < budgetEnd); ++e) {
      KZ_PLAY_Stop(kPort);
      KZ_PLAY_Play(kPort, 0);
      Timed(&r->at[kAfterPlay][e], static_cast<Export>(e), file, target());
    }
  KZ_PLAY_CloseFile(kPort);
}

bool ParseList(const char* s, std::vector<uint32_t>* out) {
  out->clear();
  for (const char* p = s; *p;) {
    char* end;
    out->push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
    if (end == p) return false;
    p = *end == ',' ? end + 1 : end;
  }
  return !out->empty();
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--big") args.big = true;
    else if (a == "--reps" && i + 1 < argc) args.reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--minutes" && i + 1 < argc) {
      if (!ParseList(argv[++i], &args.minutes)) return 2;
    } else if (a == "--sizes" && i + 1 < argc) {
      args.sizes.clear();
      for (std::string s = argv[++i]; !s.empty();) {
        const size_t c = s.find(',');
        args.sizes.push_back(s.substr(0, c));
        s = c == std::string::npos ? "" : s.substr(c + 1);
      }
    } else if (a == "--after-play-budget" && i + 1 < argc) {
      args.afterPlayBudgetS = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: seek_bench [--big] [--reps N] [--minutes 1,10,60] [--sizes cif,d1] "
                   "[--after-play-budget S]\n");
      return 2;
    }
  }
  bench::TempDir dir;
  std::mt19937 rng(12345);
  struct Summary {
    std::string size, length;
    double p50, p99, goal;
    int n, ok;
    double worstP99;    // the largest p99 of any case and call
    std::string worst;  // which
  };
  std::vector<Summary> summary;
  std::printf("%-4s %-8s %-15s %-19s %4s %4s %9s %9s %9s\n", "size", "length", "case", "call", "n", "ok", "p50 ms",
              "p99 ms", "max ms");
  for (const Size& size : kSizes) {
    std::string lower = size.name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (std::find(args.sizes.begin(), args.sizes.end(), lower) == args.sizes.end()) continue;
    std::vector<bench::LongRecordingPlan> plans;
    for (uint32_t m : args.minutes) {
      bench::LongRecordingPlan s;
      s.width = size.width;
      s.height = size.height;
      s.frameBytes = size.frameBytes;
      s.minutes = m;
      plans.push_back(s);
    }
    if (args.big) {
      bench::LongRecordingPlan s;
      s.width = size.width;
      s.height = size.height;
      s.frameBytes = size.frameBytes;
      s.bytes = 3000000000ull;
      plans.push_back(s);
    }
    for (const bench::LongRecordingPlan& plan : plans) {
      bench::LongFile file;
      std::string error;
      const double w0 = NowMs();
      if (!bench::WriteLongRecording(plan, dir.Path() + "/rec.pal", &file, &error)) {
        std::fprintf(stderr, "seek_bench: %s\n", error.c_str());
        return 1;
      }
      char length[32];
      if (plan.bytes) std::snprintf(length, sizeof length, "%.1fGB", static_cast<double>(file.bytes) / 1e9);
      else std::snprintf(length, sizeof length, "%umin", plan.minutes);
      std::fprintf(stderr, "  %s %s: %u frames, %.0f MB written in %.1f s\n", size.name, length, file.frames,
                   static_cast<double>(file.bytes) / 1e6, (NowMs() - w0) / 1000);
      Results r;
      Measure(file, args, &r, rng);
      std::vector<double> all;
      int n = 0, ok = 0;
      double worstP99 = 0;
      std::string worst;
      for (int c = 0; c < kCases; ++c)
        for (int e = 0; e < kExports; ++e) {
          const Samples& s = r.at[c][e];
          if (s.ms.empty()) continue;
          std::printf("%-4s %-8s %-15s %-19s %4zu %4d %9.1f %9.1f %9.1f\n", size.name, length, kCaseNames[c],
                      kExportNames[e], s.ms.size(), s.ok, Percentile(s.ms, 0.5), Percentile(s.ms, 0.99),
                      Percentile(s.ms, 1.0));
          std::fflush(stdout);
          all.insert(all.end(), s.ms.begin(), s.ms.end());
          if (Percentile(s.ms, 0.99) > worstP99) {
            worstP99 = Percentile(s.ms, 0.99);
            worst = std::string(kCaseNames[c]) + " " + kExportNames[e];
          }
          n += static_cast<int>(s.ms.size());
          ok += s.ok;
        }
      summary.push_back(
          {size.name, length, Percentile(all, 0.5), Percentile(all, 0.99), size.goalP99Ms, n, ok, worstP99, worst});
      std::remove(file.path.c_str());
    }
  }
  std::printf("\nper file length (p50 and p99 over every case and call; worst: the largest p99 of one case):\n");
  std::printf("%-4s %-8s %6s %6s %9s %9s %12s %14s %s\n", "size", "length", "n", "ok", "p50 ms", "p99 ms",
              "worst p99", "worst / 1st", "goal: same on every length, every case's p99 <");
  for (const Summary& s : summary) {
    double base = 0;
    for (const Summary& b : summary)
      if (b.size == s.size) {
        base = b.worstP99;
        break;
      }
    std::printf("%-4s %-8s %6d %6d %9.1f %9.1f %12.1f %14.2f %.0f ms %s (worst: %s)\n", s.size.c_str(),
                s.length.c_str(), s.n, s.ok, s.p50, s.p99, s.worstP99, base > 0 ? s.worstP99 / base : 0.0, s.goal,
                s.worstP99 < s.goal ? "met" : "NOT met", s.worst.c_str());
  }
  return 0;
}
