// A port plays a written recording into real X windows: its main window and
// a second display region, grabbed and compared with ffmpeg's conversion of
// the picture the port handed to its decode callback.
// GoogleTest first: Xlib's macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KZPlaySDK.h"
#include "recording_writer.h"
#include "x11_fixture.h"

namespace {

using kz::test::FfmpegReference;
using kz::test::LargestDifference;

constexpr int32_t kTolerance = 6;
constexpr KZ_PORT kPort = 7;
// Generous: the suites run side by side on small hosts, some under
// ThreadSanitizer, many times slower than on a quiet machine.
using Clock = std::chrono::steady_clock;
constexpr auto kPicturesWait = std::chrono::seconds(60);
constexpr auto kScreenWait = std::chrono::seconds(20);

class XServerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { kz::test::StartXServer(); }
  void TearDown() override { kz::test::StopXServer(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

std::mutex g_mutex;
std::vector<uint8_t> g_last;
int32_t g_width = 0, g_height = 0, g_pictures = 0;

void KZ_CALLBACK OnPicture(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  if (!info || info->type != KZ_FRAME_YUY2) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last.assign(data, data + bytes);
  g_width = info->width;
  g_height = info->height;
  ++g_pictures;
}

TEST(X11PortTest, PortShowsItsPicturesInTheMainWindowAndASecondRegion) {
  kz::test::X11Session x;
  ASSERT_NE(x.display(), nullptr) << "no X server";
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::Qfr1801File);
  o.frameCount = 6;
  o.gop = 1;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording recording;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &recording, &error)) << error;
  const std::string path = "/tmp/kz_display_port_" + std::to_string(getpid()) + ".qfr";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(recording.bytes.data()), static_cast<std::streamsize>(recording.bytes.size()));
  }
  // However the test ends: a port left playing would outlive its windows.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      KZ_PLAY_Stop(kPort);
      KZ_PLAY_CloseFile(kPort);
      KZ_PLAY_SetDisplayRegion(kPort, 1, nullptr, 0, 0);
      std::remove(path.c_str());
    }
  } cleanup{path};
  // 353 wide: an even edge-to-edge count, so Present and Redraw blit alike.
  Window main = x.MapWindow(10, 10, 353, 288);
  Window zoom = x.MapWindow(420, 10, 353, 288, 0x00FF00);
  ASSERT_EQ(KZ_PLAY_OpenFile(kPort, path.c_str()), 1);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(kPort, OnPicture, 0), 1);
  const KZ_RECT quarter{176, 144, 352, 288};
  ASSERT_EQ(KZ_PLAY_SetDisplayRegion(kPort, 1, &quarter, zoom, 1), 1);
  ASSERT_EQ(KZ_PLAY_Play(kPort, main), 1);
  // The last frame plays only when something follows it in the file. The
  // wait also runs until the port says it reached the end (play time at the
  // duration, set after the last picture's callbacks), so the picture
  // compared below is the one it pauses on, not one a later frame replaces.
  const int32_t expected = static_cast<int32_t>(o.frameCount) - 1;
  int32_t pictures = 0;
  for (const auto end = Clock::now() + kPicturesWait;;) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      pictures = g_pictures;
    }
    const uint32_t duration = KZ_PLAY_GetFileTimeMilliSec(kPort);
    const bool atEnd = duration != 0 && KZ_PLAY_GetPlayTime(kPort) == duration;
    if ((pictures >= expected && atEnd) || Clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(pictures, expected) << "pictures handed to the decode callback within "
                                << std::chrono::duration_cast<std::chrono::seconds>(kPicturesWait).count() << " s";
  // The port pauses on the last picture at the end of the file and paints it
  // in its own time: the windows are read until they show the picture last
  // handed over, never after a fixed wait.
  const int32_t allowed = kTolerance + x.QuantisationStep();
  int32_t dMain = 256, dZoom = 256, compared = -1;
  kz::test::RgbImage mainReference, zoomReference;
  for (const auto end = Clock::now() + kScreenWait;;) {
    std::vector<uint8_t> last;
    int32_t w, h, count;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      last = g_last;
      w = g_width;
      h = g_height;
      count = g_pictures;
    }
    ASSERT_EQ(w, 352);
    ASSERT_EQ(h, 288);
    // ffmpeg runs only for a picture not seen before.
    if (count != compared) {
      mainReference = FfmpegReference(last, w, h, 0, 0, 351, 287, 353, 288);
      zoomReference = FfmpegReference(last, w, h, 176, 144, 352, 288, 353, 288);
      compared = count;
    }
    dMain = LargestDifference(x.Grab(main), mainReference, 0, 0);
    dZoom = LargestDifference(x.Grab(zoom), zoomReference, 0, 0);
    bool changed;
    {
      // A picture that came in while the windows were read may be on them:
      // a match counts only against the picture last handed over.
      std::lock_guard<std::mutex> lock(g_mutex);
      changed = g_pictures != count;
    }
    if (!changed && dMain <= allowed && dZoom <= allowed) break;
    if (Clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("[ display  ] port main window: largest difference %d; region 1: %d (%s pictures)\n", dMain, dZoom,
              o.encoded ? "coded" : "fill");
  const auto screenSeconds = std::chrono::duration_cast<std::chrono::seconds>(kScreenWait).count();
  EXPECT_LE(dMain, allowed) << "main window, still different after " << screenSeconds << " s";
  EXPECT_LE(dZoom, allowed) << "region 1, still different after " << screenSeconds << " s";
  if (const char* shot = getenv("KZ_DISPLAY_SCREENSHOT"); shot && *shot) {
    EXPECT_TRUE(x.SaveScreenPng(shot));
  }
}

}  // namespace
