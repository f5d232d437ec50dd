// Real X windows for the display tests: an X server (an Xvfb of the test's
// own, or the one DISPLAY names when KZ_TEST_USE_DISPLAY=1), windows mapped
// at known places, screenshots of them, and the reference pictures that
// ffmpeg makes from the same YUY2 picture.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kz::test {

struct RgbImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows without gaps
  const uint8_t* At(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Starts (or attaches to) the X server once per process and points DISPLAY
// at it. Add with ::testing::AddGlobalTestEnvironment.
void StartXServer();
void StopXServer();

class X11Session {
public:
  X11Session();  // opens the test's own connection; display() null on failure
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  Display* display() const { return display_; }
  // What the screen's fewest-bit colour channel rounds to (0 at 8 bits).
  int32_t QuantisationStep() const;
  // A mapped top-level window with its client area at (x, y), w x h,
  // filled with the background colour 0xRRGGBB.
  Window MapWindow(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t background = 0xFF00FF);
  void DestroyWindow(Window window);
  // What the window shows now.
  RgbImage Grab(Window window);
  // The whole screen, saved as PNG (ImageMagick's convert).
  bool SaveScreenPng(const std::string& path);

private:
  Display* display_ = nullptr;
};

// The YUY2 picture (rows 2 x width bytes) cropped to the source rectangle
// [left, right) x [top, bottom), converted to RGB and scaled to w x h by
// ffmpeg (nearest neighbour). Empty image when ffmpeg fails.
RgbImage FfmpegReference(const std::vector<uint8_t>& yuy2, int32_t width, int32_t height, int32_t left, int32_t top,
                         int32_t right, int32_t bottom, int32_t w, int32_t h);

// Largest difference of one colour channel between the shot and the
// reference: how far a shot pixel's channel lies outside the range that
// channel takes in the reference within `reach` pixels (a bilinear stretch
// blends neighbouring samples at block edges; the nearest-sample reference
// shows either neighbour there). reach 0 compares pixel for pixel. The region compared is
// [x0, x0 + reference.width) x [y0, y0 + reference.height) of the shot.
int32_t LargestDifference(const RgbImage& shot, const RgbImage& reference, int32_t x0, int32_t y0, int32_t reach = 1);

// A test picture with large colour blocks, a luma ramp and a chroma ramp.
std::vector<uint8_t> TestPicture(int32_t width, int32_t height);

}  // namespace kz::test
