#include "output/colour.h"

#include "decoder/dsp.h"

namespace kz {
namespace {

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The low 8 bits of a stored setting, as a signed number.
inline int Low8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF)); }

inline int Scale(int ch, int k) {
  int d = ch - 128;
  d += d / k;
  return Clamp255(d + 128);
}

int32_t Divisor(int32_t setting) {
  int64_t diff = static_cast<int64_t>(setting) - 64;
  return diff == 0 ? 0 : static_cast<int32_t>(64 / diff);
}

}  // namespace

const RangeTables& GetRangeTables() { return dec::kRangeTables; }

void ExpandRange(uint8_t* buffer, int32_t widthBytes, int32_t rows, int32_t stride, int32_t mode) {
  if (buffer == nullptr || rows < 1 || widthBytes < 1) return;
  static_assert(int{kExpandPacked} == int{dec::kExpandPackedBytes} && int{kExpandLuma} == int{dec::kExpandLumaBytes} &&
                int{kExpandChroma} == int{dec::kExpandChromaBytes});
  if (mode != kExpandPacked && mode != kExpandLuma && mode != kExpandChroma) return;
  // A last partial group stops at widthBytes rather than running into the
  // next row.
  const dec::ExpandRowFn expand = dec::GetDsp(dec::DspVariant::Vectorised)->expandRow[mode];
  for (int32_t r = 0; r < rows; ++r) expand(buffer + static_cast<intptr_t>(r) * stride, widthBytes);
}

VideoColorRecord MakeVideoColorRecord(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue) {
  VideoColorRecord r;
  // Unsigned arithmetic: extreme arguments wrap instead of overflowing.
  r.brightnessOffset = static_cast<int32_t>(2u * static_cast<uint32_t>(brightness) - 128u);
  r.contrastDivisor = Divisor(contrast);
  r.saturationDivisor = Divisor(saturation);
  r.hueOffset = static_cast<int32_t>(static_cast<uint32_t>(hue) - 64u);
  return r;
}

VideoColorSettings ReadVideoColorRecord(const VideoColorRecord& record) {
  VideoColorSettings s;
  s.brightness = static_cast<int32_t>(static_cast<uint32_t>(record.brightnessOffset / 2) + 64u);
  s.contrast = record.contrastDivisor != 0 ? 64 / record.contrastDivisor + 64 : 64;
  s.saturation = record.saturationDivisor != 0 ? 64 / record.saturationDivisor + 64 : 64;
  s.hue = static_cast<int32_t>(static_cast<uint32_t>(record.hueOffset) + 64u);
  return s;
}

bool VideoColorRecords::Store(int32_t region, const VideoColorRecord& record) {
  if (region < 0 || region >= kRegions) return false;
  values_[region][0].store(record.brightnessOffset, std::memory_order_relaxed);
  values_[region][1].store(record.contrastDivisor, std::memory_order_relaxed);
  values_[region][2].store(record.saturationDivisor, std::memory_order_relaxed);
  values_[region][3].store(record.hueOffset, std::memory_order_relaxed);
  return true;
}

bool VideoColorRecords::Load(int32_t region, VideoColorRecord& out) const {
  if (region < 0 || region >= kRegions) return false;
  out.brightnessOffset = values_[region][0].load(std::memory_order_relaxed);
  out.contrastDivisor = values_[region][1].load(std::memory_order_relaxed);
  out.saturationDivisor = values_[region][2].load(std::memory_order_relaxed);
  out.hueOffset = values_[region][3].load(std::memory_order_relaxed);
  return true;
}

VideoColorRecord VideoColorRecords::Load(int32_t region) const {
  VideoColorRecord r;
  Load(region, r);
  return r;
}

void AdjustPicture(uint8_t* picture, int32_t width, int32_t height, const VideoColorRecord& record) {
  if (picture == nullptr || width < 1 || height < 1) return;
  const int b = Low8(record.brightnessOffset);
  const int k = Low8(record.contrastDivisor);
  const int s = Low8(record.saturationDivisor);
  const int h = Low8(record.hueOffset);
  if (b == 0 && k == 0 && s == 0 && h == 0) return;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* p = picture + static_cast<intptr_t>(row) * 2 * width;
    for (int32_t x = 0; x < width; ++x) {
      int y = p[2 * x];
      int ch = p[2 * x + 1];
      if (k != 0) {
        y += y / k;
        if (y > 255) y = 255;
        ch = Scale(ch, k);
      }
      if (s != 0) ch = Scale(ch, s);
      if (b != 0) y = Clamp255(y + b);
      if (h != 0) {
        if ((x & 1) && h > 0) ch = Clamp255(ch + 2 * h);         // Cr: toward red
        else if (!(x & 1) && h < 0) ch = Clamp255(ch - 2 * h);   // Cb: toward blue
      }
      p[2 * x] = static_cast<uint8_t>(y);
      p[2 * x + 1] = static_cast<uint8_t>(ch);
    }
  }
}

void PackedToPlanar420(uint8_t* lumaDst, uint8_t* cbDst, uint8_t* crDst, const uint8_t* src, int32_t width,
                       int32_t height, int32_t lumaStride) {
  if (lumaDst == nullptr || cbDst == nullptr || crDst == nullptr || src == nullptr) return;
  if (width < 8 || height < 2) return;
  const intptr_t srcStride = static_cast<intptr_t>(2) * width;
  const intptr_t chromaStride = lumaStride / 2;
  const int32_t whole = width & ~7;  // groups of 8 pixels
  const dec::Yuy2ToI420Fn convert = dec::GetDsp(dec::DspVariant::Vectorised)->yuy2ToI420;
  for (int32_t pair = 0; pair < height / 2; ++pair) {
    const uint8_t* up = src + 2 * pair * srcStride;
    uint8_t* y0 = lumaDst + 2 * pair * static_cast<intptr_t>(lumaStride);
    convert(up, up + srcStride, y0, y0 + lumaStride, cbDst + pair * chromaStride, crDst + pair * chromaStride, whole);
  }
}

}  // namespace kz
