#include "zoom_view.h"

#include <algorithm>
#include <cmath>

namespace kzplay {

void ZoomView::Clamp() {
  scale_ = std::min(kMaxScale, std::max(kMinScale, scale_));
  // The part shown stays inside the picture.
  const double half = 0.5 / scale_;
  centreX_ = std::min(1 - half, std::max(half, centreX_));
  centreY_ = std::min(1 - half, std::max(half, centreY_));
}

void ZoomView::ZoomAt(double factor, int x, int y, const Rect& cell) {
  if (cell.w <= 0 || cell.h <= 0) return;
  // The pointer as 0..1 of the cell, and the picture's point under it.
  const double fx = (x - cell.x + 0.5) / cell.w, fy = (y - cell.y + 0.5) / cell.h;
  const double px = centreX_ + (fx - 0.5) / scale_, py = centreY_ + (fy - 0.5) / scale_;
  scale_ = std::min(kMaxScale, std::max(kMinScale, scale_ * factor));
  centreX_ = px - (fx - 0.5) / scale_;
  centreY_ = py - (fy - 0.5) / scale_;
  Clamp();
}

void ZoomView::Pan(int dx, int dy, const Rect& cell) {
  if (cell.w <= 0 || cell.h <= 0) return;
  centreX_ -= static_cast<double>(dx) / cell.w / scale_;
  centreY_ -= static_cast<double>(dy) / cell.h / scale_;
  Clamp();
}

Rect ZoomView::Source(int width, int height) const {
  const double half = 0.5 / scale_;
  auto edge = [](double f, int size) { return std::min(size, std::max(0, static_cast<int>(std::lround(f * size)))); };
  const int left = edge(centreX_ - half, width), right = edge(centreX_ + half, width);
  const int top = edge(centreY_ - half, height), bottom = edge(centreY_ + half, height);
  return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

}  // namespace kzplay
