// The on-screen controller: what it shows, when it shows, and where its
// seek bar lies. Drawn by the play window of each platform.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kzplay {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// What one frame of the controller shows.
struct ControllerView {
  std::string line;            // wall-clock time, play time / duration, speed, paused
  double position = 0;         // 0..1 of the seek bar
  std::vector<double> keys;    // key frames, 0..1
  bool paused = false;
};

// The controller strip at the bottom of a window, and its seek bar.
constexpr int kControllerHeight = 44;
Rect ControllerStrip(int windowWidth, int windowHeight);
// The bar inside the strip, in strip coordinates.
Rect SeekBar(int stripWidth);
// 0..1 of the bar at x (strip coordinates), clamped.
double BarFraction(const Rect& bar, int x);

// As mpv's OSD levels: off, shown for a while after a key or a mouse move,
// or always; shown while paused unless off.
class OsdTimer {
public:
  enum Level { kOff, kAuto, kAlways };
  static constexpr uint32_t kShowMs = 3000;
  void Touch(uint32_t nowMs) { until_ = nowMs + kShowMs, touched_ = true; }
  void Cycle() { level_ = static_cast<Level>((level_ + 1) % 3); }
  void Set(Level level) { level_ = level; }
  Level level() const { return level_; }
  const char* Name() const { return level_ == kOff ? "off" : level_ == kAuto ? "auto" : "always"; }
  bool Visible(uint32_t nowMs, bool paused) const {
    if (level_ == kOff) return false;
    if (level_ == kAlways || paused) return true;
    return touched_ && static_cast<int32_t>(until_ - nowMs) > 0;
  }

private:
  Level level_ = kAuto;
  uint32_t until_ = 0;
  bool touched_ = false;
};

// Cells of a grid of n pictures of w x h in a window: as square as it goes,
// each cell keeping the picture's shape, centred. In a grid of more than
// one, each cell has its label row (the camera's name) above it.
std::vector<Rect> GridCells(int n, int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);
// The label row's colour under its white text.
constexpr uint32_t kLabelBackground = 0x303030;
// As much of text as fits pixels in a font charWidth pixels wide.
std::string FitText(const std::string& text, int pixels, int charWidth);
// Columns and rows of a grid of n.
void GridShape(int n, int* columns, int* rows);
// The label row of a grid of n: one line of the window's fixed font.
constexpr int kLabelHeight = 16;
int LabelHeight(int n);
// The row above a cell where its label goes.
Rect LabelRow(const Rect& cell);
// The window a grid of n pictures opens in: each picture at its own size
// with its label row, shrunk to fit a common screen (1280 x 960).
void GridWindowSize(int n, int pictureWidth, int pictureHeight, int* width, int* height);

}  // namespace kzplay
