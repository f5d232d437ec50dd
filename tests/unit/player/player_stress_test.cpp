// 128 ports at once, files and streams, with random control calls from
// several threads: no race (ThreadSanitizer), no deadlock, every close returns.
#include <random>
#include <thread>

#include "engine_fixture.h"
#include "player_port_access.h"

namespace fake {
namespace {

using Stress = EngineTest;

TEST_F(Stress, ManyPortsWithRandomControlCalls) {
  constexpr int kPorts = 128;
  const std::string path = File("stress.rec", Regular(60, 10));
  const std::vector<uint8_t> stream = FileBytes(Regular(60, 10));
  for (int i = 0; i < kPorts; ++i) {
    kz::PlayerPort& p = Port(i);
    p.SetDisplayCallback(OnDisplay);
    if (i % 4 == 3) {
      p.SetOpenMode(i % 8 == 3 ? 2 : 1);
      ASSERT_EQ(p.OpenStream(stream.data(), 8, 0), 1);
    } else {
      ASSERT_EQ(p.OpenFile(path.c_str()), 1);
    }
    p.Play(0);
  }
  std::atomic<int> stop{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(100 + t);
      while (!stop.load()) {
        kz::PlayerPort& p = Port(static_cast<int32_t>(rng() % kPorts));
        switch (rng() % 14) {
          case 0: p.Pause(); break;
          case 1: p.Play(0); break;
          case 2: p.Fast(); break;
          case 3: p.Slow(); break;
          case 4: p.OneByOne(); break;
          case 5: p.SetPlayTime(rng() % 2400); break;
          case 6: p.SetCurrentFrameNum(rng() % 60); break;
          case 7: p.OneByOneBack(); break;
          case 8: p.Stop(); break;
          case 9: (void)p.GetPlayPos(); (void)p.GetAverageBPS(); (void)p.GetSourceBufferRemain(); break;
          case 10:
            if (p.OpenMode() != 0) p.InputData(stream.data() + 8, 2076 * (1 + rng() % 20), 0);
            break;
          case 11: p.ResetSourceBuffer(); break;
          case 12:
            if (p.OpenMode() == 0) {
              p.CloseFile();
              p.OpenFile(path.c_str());
            }
            break;
          default: p.SetPlaySpeed(1 + static_cast<int32_t>(rng() % 16), static_cast<int32_t>(rng() % 2)); break;
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop.store(1);
  for (auto& t : threads) t.join();
  const double t0 = NowMs();
  for (int i = 0; i < kPorts; ++i) {
    EXPECT_EQ(Port(i).CloseFile(), 1);
    EXPECT_EQ(Port(i).CloseStream(), 1);
    EXPECT_EQ(kz::PlayerPortAccess::IsOpen(Port(i)), 0);
  }
  std::printf("closing %d ports took %.1f ms\n", kPorts, NowMs() - t0);
  // A closed stream keeps its reader for the next open; the ports' end frees it.
  ports_.clear();
  EXPECT_TRUE(WaitFor([] { return LiveSources() == 0; }, 20000));
}

}  // namespace
}  // namespace fake
