#include "controller.h"

#include <algorithm>
#include <cmath>

namespace kzplay {

Rect ControllerStrip(int windowWidth, int windowHeight) {
  int h = std::min(kControllerHeight, windowHeight);
  return {0, windowHeight - h, windowWidth, h};
}

Rect SeekBar(int stripWidth) {
  // Text on the first 18 rows, the bar below with a margin either side.
  const int margin = 8;
  return {margin, 22, std::max(1, stripWidth - 2 * margin), 14};
}

double BarFraction(const Rect& bar, int x) {
  if (bar.w <= 1) return 0;
  double f = static_cast<double>(x - bar.x) / (bar.w - 1);
  return std::min(1.0, std::max(0.0, f));
}

void GridShape(int n, int* columns, int* rows) {
  int c = 1;
  while (c * c < n) ++c;
  *columns = c;
  *rows = (n + c - 1) / c;
}

std::string FitText(const std::string& text, int pixels, int charWidth) {
  const size_t fits = static_cast<size_t>(std::max(0, pixels / std::max(1, charWidth)));
  return text.size() <= fits ? text : text.substr(0, fits);
}

int LabelHeight(int n) { return n > 1 ? kLabelHeight : 0; }

Rect LabelRow(const Rect& cell) { return {cell.x, cell.y - kLabelHeight, cell.w, kLabelHeight}; }

void GridWindowSize(int n, int pictureWidth, int pictureHeight, int* width, int* height) {
  int columns, rows;
  GridShape(n, &columns, &rows);
  int w = columns * pictureWidth, h = rows * (pictureHeight + LabelHeight(n));
  if (w > 1280 || h > 960) {
    const double scale = std::min(1280.0 / w, 960.0 / h);
    w = static_cast<int>(w * scale), h = static_cast<int>(h * scale);
  }
  *width = w, *height = h;
}

std::vector<Rect> GridCells(int n, int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  std::vector<Rect> cells;
  if (n <= 0) return cells;
  int columns, rows;
  GridShape(n, &columns, &rows);
  const int label = LabelHeight(n);
  const int slotW = windowWidth / columns, slotH = std::max(1, windowHeight / rows - label);
  int w = slotW, h = slotH;
  if (pictureWidth > 0 && pictureHeight > 0) {
    // The largest picture of the recording's shape that fits the slot.
    if (static_cast<int64_t>(slotW) * pictureHeight > static_cast<int64_t>(slotH) * pictureWidth)
      w = static_cast<int>(static_cast<int64_t>(slotH) * pictureWidth / pictureHeight);
    else
      h = static_cast<int>(static_cast<int64_t>(slotW) * pictureHeight / pictureWidth);
  }
  const int rowH = slotH + label;
  const int left = (windowWidth - columns * slotW) / 2, top = (windowHeight - rows * rowH) / 2;
  for (int i = 0; i < n; ++i) {
    int c = i % columns, r = i / columns;
    cells.push_back({left + c * slotW + (slotW - w) / 2, top + r * rowH + label + (slotH - h) / 2, std::max(1, w),
                     std::max(1, h)});
  }
  return cells;
}

}  // namespace kzplay
