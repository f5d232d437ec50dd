// The decoder's output format words, once for every suite: the five a
// caller can ask KZ_PLAY_DecInitEx for, and the planar form the player
// uses inside the library.
#pragma once
#include <cstdint>

#include "KZPlaySDK.h"

namespace kztest {

struct OutputFormat {
  uint32_t word;
  uint32_t bytesPerPixel;
  const char* name;
};

inline constexpr OutputFormat kPackedFormats[] = {
    {KZ_FORMAT_YUY2, 2, "Yuy2"},     {KZ_FORMAT_RGB32, 4, "Rgb32"},   {KZ_FORMAT_RGB24, 3, "Rgb24"},
    {KZ_FORMAT_RGB565, 2, "Rgb565"}, {KZ_FORMAT_RGB555, 2, "Rgb555"},
};

// Planar 4:2:0 (Y, then Cb, then Cr): not offered by the exports.
inline constexpr uint32_t kFormatPlanar = 0x601;

// The words alone, for loops and parameter lists.
inline constexpr uint32_t kPackedFormatWords[] = {KZ_FORMAT_YUY2, KZ_FORMAT_RGB32, KZ_FORMAT_RGB24, KZ_FORMAT_RGB565,
                                                  KZ_FORMAT_RGB555};
inline constexpr uint32_t kRgbFormatWords[] = {KZ_FORMAT_RGB32, KZ_FORMAT_RGB24, KZ_FORMAT_RGB565, KZ_FORMAT_RGB555};
inline constexpr uint32_t kEveryFormatWord[] = {KZ_FORMAT_YUY2,   KZ_FORMAT_RGB32,  KZ_FORMAT_RGB24,
                                                KZ_FORMAT_RGB565, KZ_FORMAT_RGB555, kFormatPlanar};

}  // namespace kztest
