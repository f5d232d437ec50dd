// The picture work of a shown frame, in one place for play, step, seek and
// the decode call: the decode into the session's picture (a file picture
// range-expanded in the same pass, as the pull API decodes it), the
// on-screen text, and the planar copy a decode callback may ask for.
#pragma once
#include <cstdint>

#include "formats/frame_record.h"

namespace kz::player {

struct Session;

// How a picture leaves the decoder: a file's pictures at full range, a
// stream's as coded.
enum class Range { AsCoded, Expanded };

// Room in the session's picture for the frame, which frame.picture then
// points to; false when its size is impossible or memory is short.
bool PreparePicture(Session& s, FrameRecord& frame);
// Decodes the frame into its picture (PreparePicture first); > 0 when a
// picture was written.
int32_t DecodePicture(Session& s, const FrameRecord& frame, Range range);
// A frame a seek passes on its way: the decoder's pictures advance and no
// picture is written, so none is made room for.
void CatchUp(Session& s, const FrameRecord& frame);
// Draws the frame's on-screen text (frame.osdCount items) into its picture.
void DrawText(Session& s, FrameRecord& frame);
// The frame's picture as planar 4:2:0 (luma, Cb, Cr, rows of width bytes)
// in the session's planar buffer, bytes long; null when memory is short.
uint8_t* PlanarPicture(Session& s, const FrameRecord& frame, uint32_t bytes);

}  // namespace kz::player
