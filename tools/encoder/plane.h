// Sample planes with replicated borders, and the half-sample prediction the
// decoder forms from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kz {
namespace enc {

class Plane {
 public:
  Plane() = default;
  Plane(int width, int height, int border);
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  Plane(Plane&&) = default;
  Plane& operator=(Plane&&) = default;
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  int Border() const { return border_; }
  uint8_t* Row(int y) { return origin_ + static_cast<ptrdiff_t>(y) * stride_; }
  const uint8_t* Row(int y) const { return origin_ + static_cast<ptrdiff_t>(y) * stride_; }
  uint8_t* At(int x, int y) { return Row(y) + x; }
  const uint8_t* At(int x, int y) const { return Row(y) + x; }
  // Copies the edge samples outwards over the whole border.
  void ExtendBorders();

 private:
  int width_ = 0, height_ = 0, border_ = 0, stride_ = 0;
  std::vector<uint8_t> data_;
  uint8_t* origin_ = nullptr;
};

// A 4:2:0 picture of the coded size: luma with 16 border samples, chroma
// with 8, as the decoder keeps its reference.
struct Picture420 {
  Plane y, u, v;
  Picture420() = default;
  Picture420(int width, int height) : y(width, height, 16), u(width / 2, height / 2, 8), v(width / 2, height / 2, 8) {}
  void ExtendBorders() {
    y.ExtendBorders();
    u.ExtendBorders();
    v.ExtendBorders();
  }
};

// Rounded average of two samples.
inline int Average(int a, int b) { return (a + b + 1) >> 1; }

// Predicts a size x size block from `source` (the integer-position sample)
// with half-sample flags fx, fy. The diagonal case averages the two
// horizontal averages (rounding twice), as the decoder does.
void PredictBlock(const uint8_t* source, int sourceStride, int fx, int fy, int size, uint8_t* out,
                  int outStride);

// The standard's diagonal interpolation, (a + b + c + d + 2) >> 2; used only
// to show where the two differ.
void PredictBlockStandardDiagonal(const uint8_t* source, int sourceStride, int size, uint8_t* out,
                                  int outStride);

// Chroma vector component from a luma one (half samples): halved, with any
// fraction landing on the half-sample position.
inline int ChromaVector(int c) { return (c >> 1) | (c & 1); }

}  // namespace enc
}  // namespace kz
