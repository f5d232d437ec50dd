// The player's packed picture (YUY2, full range after range expansion) in
// the layouts the pull API hands out. The work runs in the decoder's kernel
// table, so the player and the pull API convert with the same kernels.
#pragma once
#include <cstdint>

namespace kz {

// The values of KZ_PIXEL_FORMAT.
enum class PixelLayout : int32_t { YUY2 = 1, I420 = 2, RGB24 = 3, BGR24 = 4, RGB32 = 5, Gray = 6 };

// Bytes of a picture in a layout, planes tight and one after the other
// (I420: Y, then Cb and Cr of (width + 1) / 2 x (height + 1) / 2 each); 0 for
// an unknown layout or a width or height outside 1..4080.
uint32_t PictureBytes(PixelLayout layout, uint32_t width, uint32_t height);

// Packed YUY2 (rows of 2 x width bytes, width even) into dst, which holds
// PictureBytes(layout, width, height) bytes:
// - I420: each chroma sample the floor of the mean of its two rows,
//   (a + b) >> 1; the last chroma row of an odd height is the last row's own;
// - RGB24 (R G B), BGR24 (B G R), RGB32 (B G R 255): BT.601 full range, the
//   rule in decoder/dsp.h (Yuy2RowFn);
// - Gray: the luma alone.
// False, dst untouched, for an unknown layout, an odd width, a size outside
// 1..4080 or a null pointer.
bool ConvertPacked(const uint8_t* yuy2, uint32_t width, uint32_t height, PixelLayout layout, uint8_t* dst);

// The I420 conversion of rows [first, end) alone (first even; an odd end is
// the picture's last row), into the same rows of the I420 picture at dst;
// the rest of dst is left as it is. False, dst untouched, for what
// ConvertPacked refuses or a range outside the picture.
bool ConvertPackedRowsToI420(const uint8_t* yuy2, uint32_t width, uint32_t height, uint32_t first, uint32_t end,
                             uint8_t* dst);

// Rows [first, end) of an I420 picture (width, height, first and end even)
// into the same rows of a packed picture, each chroma sample on both rows of
// its pair: the decoder's packed output of the same planes. The I420
// conversion of those rows gives the planes back.
bool PackI420Rows(const uint8_t* i420, uint32_t width, uint32_t height, uint32_t first, uint32_t end, uint8_t* yuy2);

}  // namespace kz
