#include "plane.h"

#include <cstring>

namespace kz {
namespace enc {

Plane::Plane(int width, int height, int border)
    : width_(width), height_(height), border_(border), stride_(width + 2 * border),
      data_(static_cast<size_t>(stride_) * static_cast<size_t>(height + 2 * border), 0) {
  origin_ = data_.data() + static_cast<size_t>(border) * static_cast<size_t>(stride_) + static_cast<size_t>(border);
}

void Plane::ExtendBorders() {
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = Row(y);
    std::memset(row - border_, row[0], static_cast<size_t>(border_));
    std::memset(row + width_, row[width_ - 1], static_cast<size_t>(border_));
  }
  for (int i = 1; i <= border_; ++i) {
    std::memcpy(Row(-i) - border_, Row(0) - border_, static_cast<size_t>(stride_));
    std::memcpy(Row(height_ - 1 + i) - border_, Row(height_ - 1) - border_, static_cast<size_t>(stride_));
  }
}

void PredictBlock(const uint8_t* s, int stride, int fx, int fy, int size, uint8_t* out, int outStride) {
  const int mode = (fy << 1) | fx;
  for (int j = 0; j < size; ++j) {
    const uint8_t* r0 = s + static_cast<ptrdiff_t>(j) * stride;
    const uint8_t* r1 = r0 + stride;
    uint8_t* o = out + static_cast<ptrdiff_t>(j) * outStride;
    switch (mode) {
      case 0:
        std::memcpy(o, r0, static_cast<size_t>(size));
        break;
      case 1:
        for (int i = 0; i < size; ++i) o[i] = static_cast<uint8_t>(Average(r0[i], r0[i + 1]));
        break;
      case 2:
        for (int i = 0; i < size; ++i) o[i] = static_cast<uint8_t>(Average(r0[i], r1[i]));
        break;
      default:
        for (int i = 0; i < size; ++i)
          o[i] = static_cast<uint8_t>(Average(Average(r0[i], r0[i + 1]), Average(r1[i], r1[i + 1])));
        break;
    }
  }
}

void PredictBlockStandardDiagonal(const uint8_t* s, int stride, int size, uint8_t* out, int outStride) {
  for (int j = 0; j < size; ++j) {
    const uint8_t* r0 = s + static_cast<ptrdiff_t>(j) * stride;
    const uint8_t* r1 = r0 + stride;
    for (int i = 0; i < size; ++i)
      out[static_cast<ptrdiff_t>(j) * outStride + i] = static_cast<uint8_t>((r0[i] + r0[i + 1] + r1[i] + r1[i + 1] + 2) >> 2);
  }
}

}  // namespace enc
}  // namespace kz
