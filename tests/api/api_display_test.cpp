// The global window display and the display regions, through the exports.
// On Windows (under wine with an X server) a picture is shown in a real
// window and the X screen is grabbed with ImageMagick's import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "api_player_support.h"
#include "requirements.h"

#ifdef _WIN32
#include <windows.h>

#include "../../tools/recwriter/recording_writer.h"
#endif

namespace {

#ifdef _WIN32
KZ_HWND FakeWindow(uintptr_t n) { return reinterpret_cast<KZ_HWND>(n); }
#else
KZ_HWND FakeWindow(uintptr_t n) { return static_cast<KZ_HWND>(n); }
#endif

// Window ids that name no window: every draw into them fails silently.
constexpr uintptr_t kNoWindow = 0x3FFF0001;

std::vector<uint8_t> Blocks(int32_t width, int32_t height) {
  static const uint8_t kColours[][3] = {{235, 128, 128}, {16, 128, 128}, {81, 90, 240},  {145, 54, 34},
                                        {41, 240, 110},  {170, 166, 16}, {120, 160, 100}, {126, 128, 128}};
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 2);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; x += 2) {
      const uint8_t* c = kColours[((y / 72) * 4 + x / 88) % 8];
      uint8_t* o = &p[(static_cast<size_t>(y) * width + x) * 2];
      o[0] = c[0];
      o[1] = c[1];
      o[2] = c[0];
      o[3] = c[2];
    }
  }
  return p;
}

struct DisplayCloser {
  void operator()(KZ_DrawContext* d) const { KZ_PLAY_ReleaseDDraw(d); }
};

TEST(ApiDisplay, InitDirectDrawAlwaysGivesAContext) {
  for (auto [w, h] : {std::pair<int32_t, int32_t>{352, 288}, {704, 576}, {16, 16}}) {
    KZ_DISPLAY display = KZ_PLAY_InitDirectDraw(w, h);
    ASSERT_NE(display, nullptr) << w << "x" << h;
    EXPECT_EQ(KZ_PLAY_RestoreSurface(display), 0);
    KZ_PLAY_ReleaseDDraw(display);
  }
}

TEST(ApiDisplay, SixteenWindowSlotsWithReplaceDeleteAndReuse) {
  std::unique_ptr<KZ_DrawContext, DisplayCloser> display(KZ_PLAY_InitDirectDraw(352, 288));
  ASSERT_TRUE(display);
  for (uintptr_t i = 1; i <= 16; ++i) EXPECT_EQ(KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow + i), 0, 0, 352, 288), 1);
  EXPECT_EQ(KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow + 17), 0, 0, 352, 288), 0);
  EXPECT_EQ(KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow + 5), 10, 10, 20, 20), 1);  // replaces
  EXPECT_EQ(KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow + 17), 0, 0, 352, 288), 0);
  EXPECT_EQ(KZ_PLAY_DelWindow(display.get(), FakeWindow(kNoWindow + 17)), 0);
  EXPECT_EQ(KZ_PLAY_DelWindow(display.get(), FakeWindow(kNoWindow + 5)), 1);
  EXPECT_EQ(KZ_PLAY_DelWindow(display.get(), FakeWindow(kNoWindow + 5)), 0);
  EXPECT_EQ(KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow + 17), 0, 0, 352, 288), 1);  // reuses the slot
  EXPECT_EQ(KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow + 18), 0, 0, 352, 288), 0);
}

TEST(ApiDisplay, ShowingIntoWindowsThatDoNotExistIsSilent) {
  std::unique_ptr<KZ_DrawContext, DisplayCloser> display(KZ_PLAY_InitDirectDraw(352, 288));
  auto picture = Blocks(352, 288);
  EXPECT_EQ(KZ_PLAY_ShowPicture(display.get(), FakeWindow(kNoWindow), picture.data(), 352, 288), 1);
  EXPECT_EQ(KZ_PLAY_ShowPicture(display.get(), FakeWindow(kNoWindow), nullptr, 352, 288), 1);
  // No window registered: nothing to fail.
  EXPECT_EQ(KZ_PLAY_ShowPictureEx(display.get(), picture.data(), 352, 288), 1);
  KZ_PLAY_AddWindow(display.get(), FakeWindow(kNoWindow), 0, 0, 352, 288);
  // A registered window that is not there: 0 where there is a display to
  // fail on, 1 where there is none at all (the context then shows nothing).
#ifdef _WIN32
  // DirectDraw is there wherever the DLL runs: Windows, or wine on an X server.
  const bool haveDisplay = true;
#else
  const bool haveDisplay = apiplay::MessageWindow().Valid();
#endif
  EXPECT_EQ(KZ_PLAY_ShowPictureEx(display.get(), picture.data(), 352, 288), haveDisplay ? 0 : 1)
      << (haveDisplay ? "with a display" : "without a display");
}

// Region index -> result, for a port that resolves.
TEST(ApiDisplay, SetDisplayRegionTakesRegionsZeroToThree) {
  const KZ_RECT source{0, 0, 176, 144};
  for (int32_t region = 0; region < 4; ++region)
    EXPECT_EQ(KZ_PLAY_SetDisplayRegion(3, region, &source, FakeWindow(kNoWindow), 1), 1) << region;
  EXPECT_EQ(KZ_PLAY_SetDisplayRegion(3, 1, nullptr, FakeWindow(kNoWindow), 0), 1);
  EXPECT_EQ(KZ_PLAY_SetDisplayRegion(3, 4, &source, FakeWindow(kNoWindow), 1), 0);
  EXPECT_EQ(KZ_PLAY_SetDisplayRegion(3, -1, &source, FakeWindow(kNoWindow), 1), 0);
  EXPECT_EQ(KZ_PLAY_SetDisplayRegion(128, 0, &source, FakeWindow(kNoWindow), 1), 0);
  EXPECT_EQ(KZ_PLAY_SetDisplayRegion(-1, 0, &source, FakeWindow(kNoWindow), 1), 0);
  // Back to the defaults this port had, for the tests after this one.
  EXPECT_EQ(KZ_PLAY_SetDisplayRegion(3, 0, nullptr, FakeWindow(0), 1), 1);
  for (int32_t region = 1; region < 4; ++region) KZ_PLAY_SetDisplayRegion(3, region, nullptr, FakeWindow(0), 0);
}

#ifdef _WIN32

// BT.601 studio-range conversion, as display hardware shows YUY2.
void ToRgb(int y, int cb, int cr, int* rgb) {
  double l = 1.164383 * (y - 16), u = cb - 128, v = cr - 128;
  double c[3] = {l + 1.596027 * v, l - 0.391762 * u - 0.812968 * v, l + 2.017232 * u};
  for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(static_cast<int>(c[i] + 0.5), 0, 255);
}

struct Screen {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The X screen wine draws on, grabbed by ImageMagick outside wine.
bool GrabScreen(Screen* screen) {
  char name[64];
  std::snprintf(name, sizeof name, "kz_display_%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  std::string unixPath = std::string("/tmp/") + name + ".ppm";
  std::string command = "start /unix /bin/sh -c \"import -window root -depth 8 ppm:" + unixPath + ".part && mv " +
                        unixPath + ".part " + unixPath + "\"";
  if (std::system(command.c_str()) != 0) return false;
  std::string winPath = std::string("Z:\\tmp\\") + name + ".ppm";
  FILE* f = nullptr;
  for (int i = 0; i < 200 && !f; ++i) {
    f = std::fopen(winPath.c_str(), "rb");
    if (!f) Sleep(50);
  }
  if (!f) return false;
  int maxval = 0;
  bool ok = std::fscanf(f, "P6 %d %d %d", &screen->width, &screen->height, &maxval) == 3 && maxval == 255;
  std::fgetc(f);
  if (ok) {
    screen->rgb.resize(static_cast<size_t>(screen->width) * screen->height * 3);
    ok = std::fread(screen->rgb.data(), 1, screen->rgb.size(), f) == screen->rgb.size();
  }
  std::fclose(f);
  if (!std::getenv("KZ_KEEP_SCREEN")) std::remove(winPath.c_str());
  return ok;
}

// The screenshots are taken from the X server wine draws on.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#define KZ_NEED_WINE() KZ_NEED_PACKAGE(UnderWine(), "wine (the screenshots are of the X server it draws on)", "wine")

void Pump(int ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
}

HWND MakeWindow(int x, int y, int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
    wc.lpszClassName = "KzDisplayTest";
    RegisterClassA(&wc);
    registered = true;
  }
  HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "KzDisplayTest", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  UpdateWindow(hwnd);
  Pump(300);
  return hwnd;
}

// Largest channel difference of the screen area at (x0, y0) against the
// picture [sx0, sx1) x [sy0, sy1) stretched to w x h (destination starting
// dx columns left of x0), each pixel matched within one pixel.
int Difference(const Screen& s, int x0, int y0, int w, int h, const std::vector<uint8_t>& picture, int width,
               int sx0, int sy0, int sx1, int sy1, int destWidth, int dx) {
  int largest = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s.At(x0 + x, y0 + y);
      int best = 256;
      for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
          int px = sx0 + std::clamp((x + dx + ox) * (sx1 - sx0) / destWidth, 0, sx1 - sx0 - 1);
          int py = sy0 + std::clamp((y + oy) * (sy1 - sy0) / h, 0, sy1 - sy0 - 1);
          const uint8_t* q = &picture[(static_cast<size_t>(py) * width + (px & ~1)) * 2];
          int rgb[3];
          ToRgb(q[(px & 1) * 2], q[1], q[3], rgb);
          int d = std::max({std::abs(p[0] - rgb[0]), std::abs(p[1] - rgb[1]), std::abs(p[2] - rgb[2])});
          best = std::min(best, d);
        }
      }
      largest = std::max(largest, best);
    }
  }
  return largest;
}

constexpr int kTolerance = 8;

TEST(ApiDisplay, ShowPictureReachesTheScreenThroughDirectDraw) {
  KZ_NEED_WINE();
  HWND window = MakeWindow(101, 100, 400, 300);
  ASSERT_NE(window, nullptr);
  auto picture = Blocks(352, 288);
  std::unique_ptr<KZ_DrawContext, DisplayCloser> display(KZ_PLAY_InitDirectDraw(352, 288));
  ASSERT_TRUE(display);
  // Drawn again until the screen shows it: a loaded host maps windows late.
  int difference = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    EXPECT_EQ(KZ_PLAY_ShowPicture(display.get(), window, picture.data(), 352, 288), 1);
    Pump(100);
    Screen screen;
    ASSERT_TRUE(GrabScreen(&screen));
    // Blitted from x = 100 (even left edge), 401 wide; the window shows 400.
    difference = Difference(screen, 101, 100, 400, 300, picture, 352, 0, 0, 352, 288, 401, 1);
    if (difference <= kTolerance) break;
  }
  std::printf("[ display  ] DirectDraw KZ_PLAY_ShowPicture: largest difference %d\n", difference);
  EXPECT_LE(difference, kTolerance);
  DestroyWindow(window);
}

TEST(ApiDisplay, ShowPictureExDrawsEachWindowsRectangleThroughDirectDraw) {
  KZ_NEED_WINE();
  HWND a = MakeWindow(0, 0, 320, 240);
  HWND b = MakeWindow(500, 0, 320, 240);
  auto picture = Blocks(352, 288);
  std::unique_ptr<KZ_DrawContext, DisplayCloser> display(KZ_PLAY_InitDirectDraw(352, 288));
  ASSERT_EQ(KZ_PLAY_AddWindow(display.get(), a, 0, 0, 352, 288), 1);
  ASSERT_EQ(KZ_PLAY_AddWindow(display.get(), b, 176, 144, 176, 144), 1);
  // As a player does: pictures in a row. Wine shows the windows of a display
  // only once they are fully mapped, which it does in its own time: drawn
  // until the screen shows both, within a generous bound.
  int da = 0, db = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    EXPECT_EQ(KZ_PLAY_ShowPictureEx(display.get(), picture.data(), 352, 288), 1);
    Pump(100);
    Screen screen;
    ASSERT_TRUE(GrabScreen(&screen));
    da = Difference(screen, 0, 0, 320, 240, picture, 352, 0, 0, 351, 287, 320, 0);
    db = Difference(screen, 500, 0, 320, 240, picture, 352, 176, 144, 351, 287, 320, 0);
    if (attempt >= 2 && da <= kTolerance && db <= kTolerance) break;
  }
  std::printf("[ display  ] DirectDraw KZ_PLAY_ShowPictureEx: largest differences %d, %d\n", da, db);
  EXPECT_LE(da, kTolerance);
  EXPECT_LE(db, kTolerance);
  DestroyWindow(a);
  DestroyWindow(b);
}

// The last packed picture a port handed to its decode callback.
apiplay::Lock g_pictureLock;
std::vector<uint8_t> g_lastPicture;
int g_pictures = 0;

void KZ_CALLBACK OnPicture(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  if (!info || info->type != KZ_FRAME_YUY2 || info->width != 352 || info->height != 288) return;
  apiplay::Guard guard(g_pictureLock);
  g_lastPicture.assign(data, data + bytes);
  ++g_pictures;
}

TEST(ApiDisplay, PortPlaysIntoItsWindowAndASecondRegionThroughDirectDraw) {
  KZ_NEED_WINE();
  constexpr KZ_PORT kPort = 9;
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::Qfr1801File);
  o.frameCount = 6;
  o.gop = 1;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording recording;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &recording, &error)) << error;
  const std::string path = apiplay::TempPath("display_port.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, recording.bytes));
  // 353 wide: an even edge-to-edge count, so Present and Redraw blit alike.
  HWND main = MakeWindow(10, 10, 353, 288);
  HWND zoom = MakeWindow(420, 10, 353, 288);
  ASSERT_EQ(KZ_PLAY_OpenFile(kPort, path.c_str()), 1);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(kPort, OnPicture, 0), 1);
  const KZ_RECT quarter{176, 144, 352, 288};
  ASSERT_EQ(KZ_PLAY_SetDisplayRegion(kPort, 1, &quarter, zoom, 1), 1);
  ASSERT_EQ(KZ_PLAY_Play(kPort, main), 1);
  // Every frame plays; then the port pauses on the last one and keeps it
  // painted. A loaded host paints late: the screen is read until it shows
  // the picture, within a generous bound, never after a fixed wait.
  for (int i = 0; i < 400; ++i) {
    Pump(50);
    apiplay::Guard guard(g_pictureLock);
    if (g_pictures >= static_cast<int>(o.frameCount)) break;
  }
  std::vector<uint8_t> last;
  {
    apiplay::Guard guard(g_pictureLock);
    last = g_lastPicture;
  }
  ASSERT_EQ(last.size(), 352u * 288u * 2u);
  int dMain = 0, dZoom = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Pump(100);
    Screen screen;
    ASSERT_TRUE(GrabScreen(&screen));
    // Region 0 is {0, 0, 351, 287}; under wine its odd right edge is widened
    // to 352, so the whole width shows.
    dMain = Difference(screen, 10, 10, 353, 288, last, 352, 0, 0, 352, 287, 353, 0);
    dZoom = Difference(screen, 420, 10, 353, 288, last, 352, 176, 144, 352, 288, 353, 0);
    if (dMain <= kTolerance && dZoom <= kTolerance) break;
  }
  std::printf("[ display  ] DirectDraw port: largest differences %d (main), %d (region 1)\n", dMain, dZoom);
  EXPECT_LE(dMain, kTolerance);
  EXPECT_LE(dZoom, kTolerance);
  KZ_PLAY_Stop(kPort);
  KZ_PLAY_CloseFile(kPort);
  KZ_PLAY_SetDisplayRegion(kPort, 1, nullptr, nullptr, 0);
  DestroyWindow(main);
  DestroyWindow(zoom);
  std::remove(path.c_str());
}

#endif  // _WIN32

}  // namespace
