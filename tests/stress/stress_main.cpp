// kz_stress: 128 ports, several client threads issuing random calls of every
// kind on shared ports (opens, Ex opens, closes, plays, pauses, seeks, steps
// both ways, chunk and key-frame walks, index exchange, callback swaps,
// stream input), and a watchdog that fails the run when a call hangs.
//   kz_stress [--seed S] [--seconds N] [--threads N] [--hang-ms N]
// Exit 0: every call returned and every port closed; 2: a call hung; 1: setup
// failed. Sanitizers add their own verdict (TSan exits 66 after a report).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "recording_writer.h"
#include "stress.h"

namespace {

using kz::rec::Kind;

struct Args {
  uint32_t seed = 1;
  double seconds = 6;
  int threads = 6;
  int64_t hangMs = 30000;  // generous: TSan on two loaded cores is slow
};

bool Parse(int argc, char** argv, Args* a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seed") a->seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
    else if (k == "--seconds") a->seconds = std::atof(argv[i + 1]);
    else if (k == "--threads") a->threads = std::atoi(argv[i + 1]);
    else if (k == "--hang-ms") a->hangMs = std::atoll(argv[i + 1]);
    else return false;
  }
  return argc % 2 == 1 && a->threads > 0 && a->seconds >= 0;
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Small recordings of every family, and the stream kinds.
bool MakeMaterial(uint32_t seed, stress::Material* m, std::vector<std::string>* cleanup) {
  const Kind files[] = {Kind::Qfr1801File, Kind::Qfr1802IndexFile, Kind::Qfr1802RawFile, Kind::PalorFile,
                        Kind::R520File};
  for (Kind kind : files) {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kind);
    o.frameCount = 60;
    o.gop = 12;
    o.seed = seed;
    kz::rec::Recording rec;
    std::string error;
    if (!kz::rec::WriteRecording(o, &rec, &error)) {
      std::fprintf(stderr, "kz_stress: %s: %s\n", kz::rec::KindName(kind), error.c_str());
      return false;
    }
    const std::string path = TempDir() + "/kz_stress_" + std::to_string(seed) + "_" + kz::rec::KindName(kind);
    if (!kz::rec::SaveFile(path, rec.bytes)) return false;
    cleanup->push_back(path);
    m->files.push_back(path);
    std::vector<KeyFrameEntry> index;
    for (const kz::rec::KeyFrameTruth& k : rec.keyIndex) index.push_back({k.fileOffset, k.frameNumber, k.timeStamp});
    if (index.empty()) index.push_back({rec.info.dataStart, 0, 0});
    m->indexes.push_back(index);
  }
  for (Kind kind : {Kind::Qfr1801Stream, Kind::PalorStream}) {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kind);
    o.frameCount = 60;
    o.gop = 12;
    o.seed = seed;
    kz::rec::Recording rec;
    if (!kz::rec::WriteRecording(o, &rec)) return false;
    m->streamHeaders.push_back(rec.header);
    m->streamData.push_back(rec.bytes);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, &args)) {
    std::fprintf(stderr, "usage: kz_stress [--seed S] [--seconds N] [--threads N] [--hang-ms N]\n");
    return 1;
  }
  static stress::Shared shared;
  std::vector<std::string> cleanup;
  if (!MakeMaterial(args.seed, &shared.material, &cleanup)) return 1;
  stress::InstallCallbacks(&shared);

  // Every port open and playing to begin with: files on three in four,
  // streams (live or paced) on the rest.
  for (int port = 0; port < stress::kPorts; ++port) {
    if (port % 4 == 3) {
      const std::vector<uint8_t>& h = shared.material.streamHeaders[port / 4 % 2];
      KZ_PLAY_SetStreamOpenMode(port, port % 8 == 3 ? 2 : 1);
      KZ_PLAY_OpenStream(port, h.data(), static_cast<uint32_t>(h.size()), 0);
    } else {
      KZ_PLAY_OpenFile(port, shared.material.files[port % shared.material.files.size()].c_str());
    }
    KZ_PLAY_Play(port, 0);
  }

  std::vector<stress::Activity> activity(static_cast<size_t>(args.threads));
  std::atomic<int> running{1};
  const int64_t end = stress::NowMs() + static_cast<int64_t>(args.seconds * 1000);
  std::vector<std::thread> clients;
  for (int t = 0; t < args.threads; ++t)
    clients.emplace_back([&, t] {
      std::mt19937 rng(args.seed * 7919u + static_cast<uint32_t>(t));
      while (running.load() && stress::NowMs() < end) stress::RandomCall(shared, activity[static_cast<size_t>(t)], rng);
    });

  // The watchdog: a call that has not returned within hangMs fails the run.
  std::atomic<int> watching{1};
  std::thread watchdog([&] {
    while (watching.load()) {
      const int64_t now = stress::NowMs();
      for (size_t t = 0; t < activity.size(); ++t) {
        const int64_t since = activity[t].sinceMs.load();
        if (since != 0 && now - since > args.hangMs) {
          const char* call = activity[t].call.load();
          std::fprintf(stderr, "kz_stress: HANG: thread %zu in %s for %lld ms (seed %u)\n", t, call ? call : "?",
                       static_cast<long long>(now - since), args.seed);
          std::fflush(stderr);
          for (const std::string& p : cleanup) std::remove(p.c_str());
          std::_Exit(2);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  for (std::thread& c : clients) c.join();
  running.store(0);

  // Everything closes, by number and by handle, within the watchdog's bound.
  stress::Activity& closing = activity[0];
  closing.call.store("closing every port");
  closing.sinceMs.store(stress::NowMs());
  for (auto& h : shared.handles) {
    const int32_t handle = h.exchange(0);
    if (handle != 0 && handle != -1) {
      KZ_PLAY_CloseFile(handle);
      KZ_PLAY_CloseStream(handle);
    }
  }
  for (int port = 0; port < stress::kPorts; ++port) {
    KZ_PLAY_CloseFile(port);
    KZ_PLAY_CloseStream(port);
    KZ_PLAY_SetDecCallBack(port, nullptr, 0);
    KZ_PLAY_SetDisplayCallBack(port, nullptr);
    KZ_PLAY_SetSnapShotCallBack(port, nullptr);
  }
  closing.sinceMs.store(0);
  watching.store(0);
  watchdog.join();

  uint64_t calls = 0;
  for (const stress::Activity& a : activity) calls += a.calls.load();
  // Every port is free again: an Ex open takes one.
  int status = 0;
  const int32_t probe = KZ_PLAY_OpenFileEx(shared.material.files[0].c_str());
  if (probe == 0) {
    std::fprintf(stderr, "kz_stress: no port free after closing them all\n");
    status = 1;
  } else {
    KZ_PLAY_CloseFile(probe);
  }
  std::printf("kz_stress: seed %u, %d threads, %.1f s: %llu calls, %llu callbacks\n", args.seed, args.threads,
              args.seconds, static_cast<unsigned long long>(calls),
              static_cast<unsigned long long>(shared.callbacks.load()));
  for (const std::string& p : cleanup) std::remove(p.c_str());
  return status;
}
