// Pushed streams in modes 1 and 2, random block sizes, the low-water
// callback, buffer resets and single-frame decoding.
#include <random>
#include <thread>

#include "engine_fixture.h"
#include "player_port_access.h"

namespace fake {
namespace {

using Streams = EngineTest;

// Pushes bytes in random blocks of 1..maxBlock, retrying refused ones.
void Push(kz::PlayerPort& p, const std::vector<uint8_t>& bytes, uint32_t seed, size_t maxBlock) {
  std::mt19937 rng(seed);
  size_t off = 0;
  while (off < bytes.size()) {
    size_t n = std::uniform_int_distribution<size_t>(1, maxBlock)(rng);
    if (n > bytes.size() - off) n = bytes.size() - off;
    while (!p.InputData(bytes.data() + off, static_cast<uint32_t>(n), 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    off += n;
  }
}

struct StreamCase {
  const char* name;
  int32_t mode;
  bool headerInOpen;  // header given to OpenStream, or only in the data
  uint32_t seed;
};

class StreamModes : public EngineTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamModes, EveryFrameButTheNewestIsShownInOrder) {
  const StreamCase& c = GetParam();
  kz::PlayerPort& p = Port();
  const std::vector<Frame> frames = Regular(40);
  const std::vector<uint8_t> bytes = FileBytes(frames);
  if (c.mode == 2) p.SetOpenMode(2);
  if (c.headerInOpen) {
    ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  } else {
    // A null header opens nothing; pushes are refused.
    ASSERT_EQ(p.OpenStream(nullptr, 0, 0), 1);
    EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 0);
    EXPECT_EQ(p.InputData(bytes.data(), 8, 0), 0);
    ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  }
  EXPECT_EQ(p.OpenMode(), c.mode);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  if (c.mode == 2) p.SetPlaySpeed(4, 0);
  Push(p, bytes, c.seed, 97);
  // The newest record stays queued until another follows it.
  ASSERT_TRUE(WaitFor([&] { return RecorderOf(0).Count() >= frames.size() - 1; }, 20000))
      << RecorderOf(0).Count();
  Recorder& r = RecorderOf(0);
  std::lock_guard<std::mutex> lock(r.mutex);
  for (size_t i = 0; i < r.shown.size(); ++i) EXPECT_EQ(r.shown[i].value, Expected(frames, i)) << i;
  if (c.mode == 1) {
    // Open mode 1 keeps no play time.
    EXPECT_EQ(r.shown.back().playTimeMs, 0u);
  } else {
    EXPECT_EQ(r.shown.back().playTimeMs, frames[r.shown.size() - 1].stamp + 40);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamModes,
                         ::testing::Values(StreamCase{"live_header", 1, true, 1}, StreamCase{"live_late", 1, false, 2},
                                           StreamCase{"paced_header", 2, true, 3},
                                           StreamCase{"paced_late", 2, false, 4}),
                         [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

TEST_F(Streams, PacedStreamDropsLeadingPredictedFramesAndEndsOnInputEnd) {
  kz::PlayerPort& p = Port();
  std::vector<Frame> frames = Regular(30);
  frames.erase(frames.begin(), frames.begin() + 20);  // starts at predicted frame 20
  for (Frame& f : frames) f.type = (f.number == 25) ? 0 : 1;
  const std::vector<uint8_t> bytes = FileBytes(frames);
  p.SetOpenMode(2);
  ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  p.SetPlaySpeed(8, 0);
  Push(p, bytes, 9, 300);
  ASSERT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 4; }, 20000));
  EXPECT_EQ(RecorderOf(0).shown[0].playTimeMs, 40u);  // frame 25 is the first shown
}

TEST_F(Streams, LowWaterCallbackFiresOncePerArming) {
  static std::atomic<int> calls{0};
  static std::atomic<uint32_t> lastRemaining{0};
  calls.store(0);
  struct Cb {
    static void KZ_CALLBACK On(int32_t port, uint32_t remaining, KZ_USER u1, KZ_USER u2) {
      if (port == 0 && u1 == 7 && u2 == 8) calls.fetch_add(1);
      lastRemaining.store(remaining);
    }
  };
  kz::PlayerPort& p = Port();
  const std::vector<uint8_t> bytes = FileBytes(Regular(10));
  ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  p.SetSourceBufferCB(1000, Cb::On, 7, 8);
  EXPECT_EQ(kz::PlayerPortAccess::SourceBufferThreshold(p), 65536u);
  p.Play(0);
  ASSERT_TRUE(WaitFor([] { return calls.load() == 1; }, 20000));
  EXPECT_LT(lastRemaining.load(), 65536u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), 1);
  p.ResetSourceBufFlag();
  EXPECT_TRUE(WaitFor([] { return calls.load() == 2; }, 20000));
}

TEST_F(Streams, ResetSourceBufferDropsBufferedData) {
  options_.refuseAbove = 1 << 30;
  kz::PlayerPort& p = Port();
  const std::vector<uint8_t> bytes = FileBytes(Regular(200));
  ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  EXPECT_EQ(p.GetSourceBufferRemain(), 0u);  // not playing yet
  p.Play(0);
  p.Pause();
  ASSERT_EQ(p.InputData(bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 1);
  EXPECT_GT(p.GetSourceBufferRemain(), 0u);
  p.ResetSourceBuffer();
  EXPECT_EQ(p.GetSourceBufferRemain(), 0u);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPlaying, 1);
}

TEST_F(Streams, CloseStreamThenOpenFilePlaysTheFile) {
  kz::PlayerPort& p = Port();
  const std::vector<uint8_t> bytes = FileBytes(Regular(10));
  ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  p.Play(0);
  EXPECT_EQ(p.CloseStream(), 1);
  EXPECT_EQ(p.InputData(bytes.data(), 8, 0), 0);
  const std::string path = File("after_stream.rec", Regular(30));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  EXPECT_EQ(p.OpenMode(), 0);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  EXPECT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 3; }, 20000));
}

TEST_F(Streams, DecodeOneFrame) {
  kz::PlayerPort& p = Port();
  const std::vector<Frame> frames = Regular(3);
  const std::vector<uint8_t> bytes = FileBytes(frames);
  ASSERT_EQ(p.OpenStream(bytes.data(), 8, 0), 1);
  p.SetDisplayCallback(OnDisplay);
  const std::vector<uint8_t> key = Record(frames[0]);
  // Before any play call: decoded and called back, not presented.
  EXPECT_EQ(p.DecodeOneFrame(key.data(), static_cast<uint32_t>(key.size())), 0);
  EXPECT_EQ(RecorderOf(0).Count(), 1u);
  ASSERT_EQ(p.PlayEx(0), 1);
  const std::vector<uint8_t> next = Record(frames[1]);
  EXPECT_EQ(p.DecodeOneFrame(next.data(), static_cast<uint32_t>(next.size())), 1);
  ASSERT_EQ(RecorderOf(0).Count(), 2u);
  EXPECT_EQ(RecorderOf(0).shown[1].value, Expected(frames, 1));
  // A block shorter than the frame it announces is refused untouched.
  EXPECT_EQ(p.DecodeOneFrame(next.data(), static_cast<uint32_t>(next.size() - 1)), 0);
  EXPECT_EQ(p.DecodeOneFrame(next.data(), 10), 0);
  EXPECT_EQ(RecorderOf(0).Count(), 2u);
  // An oversized frame grows the picture instead of overrunning it.
  Frame big{3, 120, 0, 1920, 1088, 77};
  const std::vector<uint8_t> large = Record(big);
  EXPECT_EQ(p.DecodeOneFrame(large.data(), static_cast<uint32_t>(large.size())), 1);
  ASSERT_EQ(RecorderOf(0).Count(), 3u);
  EXPECT_EQ(RecorderOf(0).shown[2].bytes, 1920 * 1088 * 2);
  EXPECT_EQ(RecorderOf(0).shown[2].value, 77);
}

}  // namespace
}  // namespace fake
