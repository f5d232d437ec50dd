// Software stretch of a YUY2 picture into pixels of a window's visual, for
// X servers without a YUY2 video adaptor. Colours are converted as a YUY2
// surface is shown by display hardware: ITU-R BT.601, studio range.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace kz::platform {

struct PixelLayout {
  uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  int32_t bytesPerPixel = 4;  // 2, 3 or 4
  bool msbFirst = false;      // byte order of the image
};

// Bilinear stretch of sourceRect of the picture (rows sourcePitch
// bytes apart) onto destRect, writing only the part of destRect inside
// visible. The pixel for visible's top-left corner goes to out; out rows
// are outPitch bytes apart. Rectangles: right and bottom exclusive; the
// caller keeps sourceRect inside the picture and destRect non-empty.
void StretchYuy2(const uint8_t* picture, int32_t sourcePitch, const Rect& sourceRect, const Rect& destRect,
                 const Rect& visible, const PixelLayout& layout, uint8_t* out, int32_t outPitch);

// One pixel's colour (for tests and for the stretch).
void Yuy2ToRgb(int y, int cb, int cr, uint8_t* r, uint8_t* g, uint8_t* b);

}  // namespace kz::platform
