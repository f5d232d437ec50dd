// Zoom and pan of one camera's picture in its cell, for reading a detail
// such as a number plate: which part of the picture the cell shows. Plain
// arithmetic, shared by the play windows of every platform.
#pragma once
#include "controller.h"

namespace kzplay {

class ZoomView {
public:
  static constexpr double kMinScale = 1, kMaxScale = 16;
  // One wheel notch: four notches double the scale.
  static constexpr double kNotch = 1.189207115002721;  // 2^(1/4)

  // Scales by factor (bounded to 1x..16x) keeping the picture's point under
  // (x, y) of the cell where it is, as far as the picture's edges allow.
  void ZoomAt(double factor, int x, int y, const Rect& cell);
  // The picture follows a drag of (dx, dy) cell pixels, up to its edges.
  void Pan(int dx, int dy, const Rect& cell);
  void Reset() { scale_ = 1, centreX_ = centreY_ = 0.5; }
  bool Zoomed() const { return scale_ > kMinScale; }
  double scale() const { return scale_; }
  // The part of a width x height picture the cell shows, in picture pixels
  // (x, y, w, h), inside the picture.
  Rect Source(int width, int height) const;

private:
  void Clamp();
  double scale_ = 1;
  double centreX_ = 0.5, centreY_ = 0.5;  // centre of the part shown, 0..1 of the picture
};

}  // namespace kzplay
