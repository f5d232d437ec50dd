// Colour operations on the packed 4:2:2 picture (bytes Y0 Cb Y1 Cr per pixel
// pair, rows of 2 x width bytes): range expansion, the port's picture
// adjustment, and the planar 4:2:0 conversion of the decode callback.
#pragma once
#include <atomic>
#include <cstdint>

#include "decoder/tables.h"

namespace kz {

// Studio range (luma 16..235, chroma 16..240) to full range 0..255: the
// decoder's tables, which its range kernels compute.
using RangeTables = dec::RangeTables;
// Process-wide and constant; computed at compile time, so no thread ever
// sees them half built.
const RangeTables& GetRangeTables();

enum ExpandMode : int32_t { kExpandPacked = 0, kExpandLuma = 1, kExpandChroma = 2 };
// In place. Mode 0: packed picture; mode 1: luma plane; mode 2: chroma plane.
// Any other mode, or rows < 1, does nothing. Only the first widthBytes of
// each row are touched; rows are stride bytes apart. Through the decoder's
// kernel table (the processor's vector kernels).
void ExpandRange(uint8_t* buffer, int32_t widthBytes, int32_t rows, int32_t stride, int32_t mode);

// One display region's settings as stored; all zero means no change.
struct VideoColorRecord {
  int32_t brightnessOffset = 0;   // 2 x brightness - 128
  int32_t contrastDivisor = 0;    // 0 at 64, else 64 / (contrast - 64)
  int32_t saturationDivisor = 0;  // 0 at 64, else 64 / (saturation - 64)
  int32_t hueOffset = 0;          // hue - 64
};

// The record that KZ_PLAY_SetVideoColor stores for the four settings.
VideoColorRecord MakeVideoColorRecord(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue);

struct VideoColorSettings {
  int32_t brightness, contrast, saturation, hue;
};
// What KZ_PLAY_GetVideoColor reports for a stored record.
VideoColorSettings ReadVideoColorRecord(const VideoColorRecord& record);

// The four records of a port (index = display region 0..3). The application
// writes them from its thread while the presenting thread reads them, so each
// value is atomic; Load gives a copy that one picture uses throughout.
class VideoColorRecords {
public:
  static constexpr int32_t kRegions = 4;
  // False (nothing stored) for a region outside 0..3.
  bool Store(int32_t region, const VideoColorRecord& record);
  // False (out untouched) for a region outside 0..3.
  bool Load(int32_t region, VideoColorRecord& out) const;
  VideoColorRecord Load(int32_t region) const;  // zero record outside 0..3
private:
  std::atomic<int32_t> values_[kRegions][4] = {};
};

// Brightness, contrast, saturation and hue of record applied in place to a
// packed picture. Only the low 8 bits of each stored value count, as a
// signed number; a zero setting is skipped.
void AdjustPicture(uint8_t* picture, int32_t width, int32_t height, const VideoColorRecord& record);

// Packed picture (rows 2 x width bytes) to three 4:2:0 planes. Works on row
// pairs and groups of 8 pixels: pixels beyond a multiple of 8 and a last odd
// row are not written. Chroma is the rounded-down mean of the two rows, the
// 4:2:0 rule of every conversion (the decoder's yuy2ToI420 kernel).
// The Cb and Cr planes advance lumaStride / 2 per row pair.
void PackedToPlanar420(uint8_t* lumaDst, uint8_t* cbDst, uint8_t* crDst, const uint8_t* src, int32_t width,
                       int32_t height, int32_t lumaStride);

}  // namespace kz
