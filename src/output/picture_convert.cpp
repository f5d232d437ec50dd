#include "output/picture_convert.h"

#include <cstddef>
#include <cstring>

#include "decoder/dsp.h"

namespace kz {
namespace {

constexpr uint32_t kMaxSide = 4080;

const dec::DspTable& Kernels() { return *dec::GetDsp(dec::DspVariant::Vectorised); }

// Rows [first, end) of the picture, first even.
void ToI420(const dec::DspTable& dsp, const uint8_t* yuy2, uint32_t width, uint32_t height, uint32_t first,
            uint32_t end, uint8_t* dst) {
  const size_t rowBytes = 2 * static_cast<size_t>(width), chromaWidth = width / 2;
  uint8_t* cb = dst + static_cast<size_t>(width) * height;
  uint8_t* cr = cb + chromaWidth * ((height + 1) / 2);
  for (uint32_t y = first; y < end; y += 2) {
    const uint8_t* row0 = yuy2 + y * rowBytes;
    uint8_t* y0 = dst + static_cast<size_t>(y) * width;
    // A last odd row pairs with itself: its chroma is its own.
    const bool pair = y + 1 < height;
    dsp.yuy2ToI420(row0, pair ? row0 + rowBytes : row0, y0, pair ? y0 + width : y0, cb + (y / 2) * chromaWidth,
                   cr + (y / 2) * chromaWidth, static_cast<int>(width));
  }
}

}  // namespace

uint32_t PictureBytes(PixelLayout layout, uint32_t width, uint32_t height) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return 0;
  const uint32_t pixels = width * height;
  switch (layout) {
    case PixelLayout::YUY2: return 2 * pixels;
    case PixelLayout::I420: return pixels + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    case PixelLayout::RGB24:
    case PixelLayout::BGR24: return 3 * pixels;
    case PixelLayout::RGB32: return 4 * pixels;
    case PixelLayout::Gray: return pixels;
  }
  return 0;
}

bool ConvertPacked(const uint8_t* yuy2, uint32_t width, uint32_t height, PixelLayout layout, uint8_t* dst) {
  const uint32_t bytes = PictureBytes(layout, width, height);
  if (bytes == 0 || (width & 1) || yuy2 == nullptr || dst == nullptr) return false;
  const dec::DspTable& dsp = Kernels();
  int row = dec::kToGray;
  size_t outBytes = 1;
  switch (layout) {
    case PixelLayout::YUY2:
      std::memcpy(dst, yuy2, bytes);
      return true;
    case PixelLayout::I420:
      ToI420(dsp, yuy2, width, height, 0, height, dst);
      return true;
    case PixelLayout::RGB24: row = dec::kToRgb24, outBytes = 3; break;
    case PixelLayout::BGR24: row = dec::kToBgr24, outBytes = 3; break;
    case PixelLayout::RGB32: row = dec::kToBgrx, outBytes = 4; break;
    case PixelLayout::Gray: break;
  }
  const dec::Yuy2RowFn convert = dsp.yuy2Row[row];
  const size_t rowBytes = 2 * static_cast<size_t>(width), outRow = outBytes * width;
  for (uint32_t y = 0; y < height; ++y) convert(yuy2 + y * rowBytes, dst + y * outRow, static_cast<int>(width));
  return true;
}

bool ConvertPackedRowsToI420(const uint8_t* yuy2, uint32_t width, uint32_t height, uint32_t first, uint32_t end,
                             uint8_t* dst) {
  if (PictureBytes(PixelLayout::I420, width, height) == 0 || (width & 1) || (first & 1) || first > end ||
      end > height || ((end & 1) && end != height) || yuy2 == nullptr || dst == nullptr)
    return false;
  ToI420(Kernels(), yuy2, width, height, first, end, dst);
  return true;
}

bool PackI420Rows(const uint8_t* i420, uint32_t width, uint32_t height, uint32_t first, uint32_t end, uint8_t* yuy2) {
  if (PictureBytes(PixelLayout::I420, width, height) == 0 || (width & 1) || (height & 1) || (first & 1) ||
      (end & 1) || first > end || end > height || i420 == nullptr || yuy2 == nullptr)
    return false;
  const dec::ConvertPairFn pack = Kernels().convertPair[1];
  const size_t rowBytes = 2 * static_cast<size_t>(width), chromaWidth = width / 2;
  const uint8_t* cb = i420 + static_cast<size_t>(width) * height;
  const uint8_t* cr = cb + chromaWidth * (height / 2);
  for (uint32_t y = first; y < end; y += 2) {
    const uint8_t* luma = i420 + static_cast<size_t>(y) * width;
    uint8_t* out = yuy2 + y * rowBytes;
    pack(luma, luma + width, cb + (y / 2) * chromaWidth, cr + (y / 2) * chromaWidth, out, out + rowBytes,
         static_cast<int>(width));
  }
  return true;
}

}  // namespace kz
