// Callback order and arguments, planar output, and the query formulas.
#include <thread>

#include "engine_fixture.h"
#include "player_port_access.h"

namespace fake {
namespace {

using Callbacks = EngineTest;

struct Args {
  std::atomic<int32_t> framePort{-1}, frameBytes{0}, frameW{0}, frameH{0}, frameType{0};
  std::atomic<int32_t> displayBytes{0}, displayType{0}, displayReserved{-1};
  std::atomic<uint8_t*> framePicture{nullptr}, displayPicture{nullptr};
};
Args g_args;

void KZ_CALLBACK ArgFrame(int32_t port, int32_t bytes, uint8_t* picture, int32_t w, int32_t h, int32_t type) {
  g_args.framePort = port;
  g_args.frameBytes = bytes;
  g_args.framePicture = picture;
  g_args.frameW = w;
  g_args.frameH = h;
  g_args.frameType = type;
  OnFrame(port, bytes, picture, w, h, type);
}
void KZ_CALLBACK ArgDisplay(int32_t port, uint8_t* picture, int32_t bytes, int32_t w, int32_t h, int32_t t,
                            int32_t type, int32_t reserved) {
  g_args.displayPicture = picture;
  g_args.displayBytes = bytes;
  g_args.displayType = type;
  g_args.displayReserved = reserved;
  OnDisplay(port, picture, bytes, w, h, t, type, reserved);
}

struct OutputCase {
  const char* name;
  int32_t planar;
  int32_t bytes;
  int32_t type;
};

class DecodeOutput : public EngineTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(DecodeOutput, OrderArgumentsAndByteCounts) {
  const OutputCase& c = GetParam();
  kz::PlayerPort& p = Port(5);
  // A port taken by handle still calls back with its number.
  p.TakenByHandle(0x4B5A0500);
  const std::vector<Frame> frames = Regular(30);
  const std::string path = File(std::string("cb_") + c.name + ".rec", frames);
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  p.SetSnapshotCallback(ArgFrame);
  p.SetDisplayCallback(ArgDisplay);
  p.SetDecodeCallback(OnDecode, 3, 4, c.planar);
  p.Play(0);
  ASSERT_TRUE(WaitFor([] { return RecorderOf(5).Count() >= 5; }, 20000))
      << RecorderOf(5).Count() << " shown, frame " << kz::PlayerPortAccess::Clock(p).playFrameNo << " order " << RecorderOf(5).order.size();
  p.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Recorder& r = RecorderOf(5);
  std::lock_guard<std::mutex> lock(r.mutex);
  for (size_t i = 0; i + 2 < r.order.size(); i += 3) {
    EXPECT_EQ(r.order[i], 'F');
    EXPECT_EQ(r.order[i + 1], 'D');
    EXPECT_EQ(r.order[i + 2], 'C');
  }
  EXPECT_EQ(g_args.framePort.load(), 5);
  EXPECT_EQ(g_args.frameBytes.load(), 202752);
  EXPECT_EQ(g_args.frameW.load(), 352);
  EXPECT_EQ(g_args.frameH.load(), 288);
  EXPECT_EQ(g_args.frameType.load(), 258);
  EXPECT_EQ(g_args.displayBytes.load(), 202752);
  EXPECT_EQ(g_args.displayType.load(), 258);
  EXPECT_EQ(g_args.displayReserved.load(), 0);
  EXPECT_EQ(g_args.framePicture.load(), g_args.displayPicture.load());
  ASSERT_FALSE(r.decInfo.empty());
  for (size_t i = 0; i < r.decInfo.size(); ++i) {
    EXPECT_EQ(r.decBytes[i], c.bytes);
    EXPECT_EQ(r.decInfo[i].type, c.type);
    EXPECT_EQ(r.decInfo[i].width, 352);
    EXPECT_EQ(r.decInfo[i].height, 288);
    EXPECT_EQ(r.decInfo[i].frameRate, 25);
    EXPECT_EQ(static_cast<uint32_t>(r.decInfo[i].stamp), r.shown[i].playTimeMs);
    EXPECT_EQ(r.decUser[i], 3004);
  }
  if (c.planar) {
    // Luma and chroma of the frame's picture, from the packed bytes.
    for (size_t i = 0; i < r.decInfo.size(); ++i) {
      EXPECT_EQ(r.planarFirst[2 * i], r.shown[i].value);
      EXPECT_EQ(r.planarFirst[2 * i + 1], r.shown[i].value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodeOutput,
                         ::testing::Values(OutputCase{"packed", 0, 202752, 258}, OutputCase{"planar", 1, 152064, 256}),
                         [](const ::testing::TestParamInfo<OutputCase>& param) { return param.param.name; });

TEST_F(Callbacks, QueryFormulas) {
  kz::PlayerPort& p = Port();
  EXPECT_EQ(p.GetFileTime(), 0u);
  EXPECT_FLOAT_EQ(p.GetPlayPos(), 0.0f);
  // Frames 0..249 over 59,999 ms.
  std::vector<Frame> frames = Regular(250);
  frames.back().stamp = 59999;
  const std::string path = File("query.rec", frames);
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  EXPECT_EQ(p.GetFileTime(), 59u);
  EXPECT_EQ(p.GetFileTimeMilliSec(), 59999u);
  EXPECT_EQ(p.GetFileTotalFrames(), 249u);
  EXPECT_EQ(p.GetDynamicBPS(), 0.0);  // not playing
  EXPECT_EQ(p.GetAverageBPS(), 0.0);
  int32_t w = 0, h = 0;
  EXPECT_EQ(p.GetPictureSize(&w, &h), 1);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(p.GetProductID(), 0x1801);
  p.Play(0);
  p.SetPlaySpeed(16, 0);
  ASSERT_TRUE(WaitFor([&] { return kz::PlayerPortAccess::Clock(p).playFrameNo > 120; }, 20000));
  // 2076 bytes a frame (28 of header) every 40 ms; the first window of 100
  // frames is measured from -1.
  const double n = kz::PlayerPortAccess::Clock(p).playFrameNo;
  EXPECT_NEAR(p.GetAverageBPS(), 2076.0 * 8 * n / (40 * n + 320), 40.0);
  EXPECT_EQ(p.GetDynamicBPS(), static_cast<double>(2076 * 100 / (99 * 40 + 1 + 1) * 8));
  EXPECT_EQ(p.stats.FrameRate(), 0);  // not before the second window closes
}

TEST_F(Callbacks, PlayPosOfAZeroLengthFile) {
  kz::PlayerPort& p = Port();
  const std::string path = File("instant.rec", {Frame{0, 500, 0, 352, 288, 1}});
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  EXPECT_EQ(p.GetFileTimeMilliSec(), 0u);
  EXPECT_FLOAT_EQ(p.GetPlayPos(), 0.0f);
}

}  // namespace
}  // namespace fake
