#include "engine_fixture.h"

#include <cstdio>
#include <thread>

#include <unistd.h>

namespace fake {
namespace {
std::atomic<int> g_live{0};
Recorder g_recorders[200];

}  // namespace

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const double end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/kzplayer_" + std::to_string(::getpid()) + "_" + name;
}

int LiveSources() { return g_live.load(); }

Recorder& RecorderOf(int32_t port) { return g_recorders[port >= 0 && port < 200 ? port : 199]; }

void KZ_CALLBACK OnFrame(int32_t port, int32_t, uint8_t*, int32_t, int32_t, int32_t) {
  Recorder& r = RecorderOf(port);
  std::lock_guard<std::mutex> lock(r.mutex);
  r.order.push_back('F');
}

void KZ_CALLBACK OnDisplay(int32_t port, uint8_t* picture, int32_t bytes, int32_t width, int32_t height,
                           int32_t playTime, int32_t, int32_t) {
  Recorder& r = RecorderOf(port);
  std::lock_guard<std::mutex> lock(r.mutex);
  r.order.push_back('D');
  r.shown.push_back(Shown{NowMs(), static_cast<uint32_t>(playTime), picture ? picture[0] : uint8_t{0},
                          static_cast<uint32_t>(width), static_cast<uint32_t>(height), bytes});
}

void KZ_CALLBACK OnDecode(int32_t port, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER u1, KZ_USER u2) {
  Recorder& r = RecorderOf(port);
  std::lock_guard<std::mutex> lock(r.mutex);
  r.order.push_back('C');
  r.decInfo.push_back(*info);
  r.decBytes.push_back(bytes);
  r.decUser.push_back(u1 * 1000 + u2);
  if (info->type == KZ_FRAME_YV12) {
    r.planarFirst.push_back(data[0]);
    r.planarFirst.push_back(data[info->width * info->height]);
  }
}

namespace {
// Counts sources so tests can see a session (and its reader) go away.
class Counted final : public FakeSource {
public:
  explicit Counted(const Options& o) : FakeSource(o) { g_live.fetch_add(1); }
  ~Counted() override { g_live.fetch_sub(1); }
};
}  // namespace

void EngineTest::SetUp() {
  for (Recorder& r : g_recorders) r.Clear();
  Options* options = &options_;
  kz::player::SetSourceFactory([options]() -> std::unique_ptr<kz::player::Source> {
    return std::make_unique<Counted>(*options);
  });
}

void EngineTest::TearDown() {
  for (auto& p : ports_) {
    p->CloseFile();
    p->CloseStream();
  }
  ports_.clear();
  // A detached thread of a test may still hold its session for a moment.
  WaitFor([] { return LiveSources() == 0; }, 3000);
  kz::player::SetSourceFactory(nullptr);
}

kz::PlayerPort& EngineTest::Port(int32_t number) {
  for (auto& p : ports_)
    if (p->portNumber == number) return *p;
  ports_.push_back(std::make_unique<kz::PlayerPort>());
  ports_.back()->portNumber = number;
  return *ports_.back();
}

std::string EngineTest::File(const std::string& name, const std::vector<Frame>& frames) {
  std::string path = TempPath(name);
  WriteFile(path, frames);
  return path;
}

uint8_t EngineTest::ShownValue(kz::PlayerPort& port) {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> picture(720 * 576 * 2);
  if (!port.CopyLastShown(picture.data(), static_cast<uint32_t>(picture.size()), &w, &h)) return 0;
  return picture[0];
}

}  // namespace fake
