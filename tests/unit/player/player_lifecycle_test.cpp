// Opening and closing: error codes, busy ports, reopening, and a close while
// the play thread is blocked inside an application callback.
#include <thread>

#include "engine_fixture.h"
#include "player_port_access.h"

namespace fake {
namespace {

using Lifecycle = EngineTest;

TEST_F(Lifecycle, OpenErrorsAndCloseOfClosedPort) {
  kz::PlayerPort& p = Port();
  EXPECT_EQ(p.OpenFile(""), 0);
  EXPECT_EQ(p.LastError(), 101);
  EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 0);

  const std::string unknown = TempPath("unknown.bin");
  std::FILE* f = std::fopen(unknown.c_str(), "wb");
  std::fputs("not a recording at all", f);
  std::fclose(f);
  EXPECT_EQ(p.OpenFile(unknown.c_str()), 0);
  EXPECT_EQ(p.LastError(), 0);

  options_.openError = 4;
  const std::string path = File("err.rec", Regular(10));
  EXPECT_EQ(p.OpenFile(path.c_str()), 0);
  EXPECT_EQ(p.LastError(), 4);
  EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 0);
  EXPECT_EQ(p.CloseFile(), 1);
}

TEST_F(Lifecycle, ReopenAfterCloseAndQueriesAfterClose) {
  kz::PlayerPort& p = Port();
  const std::string path = File("reopen.rec", Regular(50));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(p.OpenFile(path.c_str()), 1) << round;
    p.SetDisplayCallback(OnDisplay);
    p.Play(0);
    ASSERT_TRUE(WaitFor([&] { return RecorderOf(0).Count() >= 3; }, 20000));
    EXPECT_EQ(p.CloseFile(), 1);
    EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 0);
    EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playTimeMs, 0u);
    EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 0u);
    RecorderOf(0).Clear();
  }
  EXPECT_TRUE(WaitFor([] { return LiveSources() == 0; }, 20000));
}

TEST_F(Lifecycle, OpenReplacesAnOpenFile) {
  kz::PlayerPort& p = Port();
  const std::string a = File("a.rec", Regular(30));
  const std::string b = File("b.rec", Regular(60));
  ASSERT_EQ(p.OpenFile(a.c_str()), 1);
  ASSERT_EQ(p.OpenFile(b.c_str()), 1);
  EXPECT_EQ(p.GetFileTotalFrames(), 59u);
}

TEST_F(Lifecycle, CloseFileLeavesAStreamAlone) {
  kz::PlayerPort& p = Port();
  const std::vector<uint8_t> header = FileBytes({});
  ASSERT_EQ(p.OpenStream(header.data(), 8, 0), 1);
  EXPECT_EQ(p.CloseFile(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 1);
  EXPECT_EQ(p.CloseStream(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 0);
}

// The feed may put the rest of a file in, and mark its end, while the play
// thread finds no frame yet: that is no end, and every frame is shown.
TEST_F(Lifecycle, FeedEndingWhileNoFrameWasReadyIsNoEnd) {
  options_.feedEndsDuringEmptyAsk = true;
  kz::PlayerPort& p = Port();
  const std::string path = File("feed_race.rec", Regular(20));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  p.SetPlaySpeed(8, 0);
  ASSERT_TRUE(WaitFor([&] { return RecorderOf(0).Count() >= 20; }, 20000)) << RecorderOf(0).Count() << " shown";
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playTimeMs, 19u * 40);
}

// One of two threads that open the same port at once may be refused at
// once; the port ends open exactly when one of them succeeded.
TEST_F(Lifecycle, TwoThreadsOpeningOnePort) {
  kz::PlayerPort& p = Port();
  const std::string path = File("race.rec", Regular(30));
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> go{0};
    int results[2] = {0, 0};
    std::thread t[2];
    for (int i = 0; i < 2; ++i)
      t[i] = std::thread([&, i] {
        while (!go.load()) {
        }
        results[i] = p.OpenFile(path.c_str());
      });
    go.store(1);
    t[0].join();
    t[1].join();
    EXPECT_GE(results[0] + results[1], 1) << round;
    EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 1);
    EXPECT_EQ(p.CloseFile(), 1);
  }
}

std::atomic<int> g_block{0};
std::atomic<int> g_insideCallback{0};
std::atomic<int> g_callbacksAfterRelease{0};

void KZ_CALLBACK BlockingFrame(int32_t, int32_t bytes, uint8_t* picture, int32_t, int32_t, int32_t) {
  g_insideCallback.store(1);
  while (g_block.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The picture stays readable: the run that owns it is kept alive.
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < bytes; i += 4096) sum = static_cast<uint8_t>(sum + picture[i]);
  (void)sum;
  g_insideCallback.store(0);
  g_callbacksAfterRelease.fetch_add(1);
}

TEST_F(Lifecycle, CloseWhileCallbackBlocksReturnsAfterBoundedWait) {
  kz::PlayerPort& p = Port();
  const std::string path = File("block.rec", Regular(100));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  g_block.store(1);
  g_callbacksAfterRelease.store(0);
  p.SetSnapshotCallback(BlockingFrame);
  p.Play(0);
  // Seen once in many loaded CI runs: no frame within 20 s. What the port
  // says then is the lead to follow.
  ASSERT_TRUE(WaitFor([] { return g_insideCallback.load() == 1; }, 20000))
      << "playing " << kz::PlayerPortAccess::Clock(p).isPlaying << ", paused " << kz::PlayerPortAccess::Clock(p).isPaused << ", play time "
      << kz::PlayerPortAccess::Clock(p).playTimeMs << ", frame " << kz::PlayerPortAccess::Clock(p).playFrameNo << ", open " << kz::PlayerPortAccess::IsOpen(p);
  const double t0 = NowMs();
  EXPECT_EQ(p.CloseFile(), 1);
  const double closeMs = NowMs() - t0;
  std::printf("close with a blocked callback took %.1f ms\n", closeMs);
  RecordProperty("close_ms", std::to_string(closeMs));
  // The callback blocks until released: a close that waited for it would
  // never return. The bounded stops take a few hundred ms; the rest of the
  // margin is for a loaded host.
  EXPECT_LT(closeMs, 10000.0);
  EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 0);
  // The blocked thread still holds its run.
  EXPECT_EQ(LiveSources(), 1);
  // The port is usable at once: a new run of its own.
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  EXPECT_EQ(LiveSources(), 2);
  p.SetSnapshotCallback(nullptr);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  EXPECT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 3; }, 20000));
  g_block.store(0);
  // Released, the old thread ends without showing another frame.
  EXPECT_TRUE(WaitFor([] { return LiveSources() == 1; }, 20000));
  EXPECT_EQ(g_callbacksAfterRelease.load(), 1);
  EXPECT_EQ(p.CloseFile(), 1);
  EXPECT_TRUE(WaitFor([] { return LiveSources() == 0; }, 20000));
}

// A callback that closes its own port: the thread cannot wait for itself.
kz::PlayerPort* g_selfClosing = nullptr;
void KZ_CALLBACK ClosingFrame(int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t) {
  if (g_selfClosing) g_selfClosing->CloseFile();
}

TEST_F(Lifecycle, CallbackClosingItsOwnPort) {
  kz::PlayerPort& p = Port();
  const std::string path = File("self.rec", Regular(50));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  g_selfClosing = &p;
  p.SetSnapshotCallback(ClosingFrame);
  p.Play(0);
  EXPECT_TRUE(WaitFor([&] { return kz::PlayerPortAccess::IsOpen(p) == 0; }, 20000));
  EXPECT_TRUE(WaitFor([] { return LiveSources() == 0; }, 20000));
  g_selfClosing = nullptr;
}

}  // namespace
}  // namespace fake
