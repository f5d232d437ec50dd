#include "player/picture_step.h"

#include "output/colour.h"
#include "output/osd.h"
#include "player/osd_busy.h"
#include "player/session.h"

namespace kz::player {

bool PreparePicture(Session& s, FrameRecord& frame) {
  // A frame larger than the picture buffer grows it.
  if (!s.EnsurePicture(frame.width, frame.height)) return false;
  frame.picture = s.picture.get();
  return true;
}

int32_t DecodePicture(Session& s, const FrameRecord& frame, Range range) {
  s.decoder->SetPictureCapacity(s.pictureCapacity);
  return s.decoder->DecodeForPlay(&frame, range == Range::Expanded);
}

void CatchUp(Session& s, const FrameRecord& frame) {
  // The decoder is told the room the picture would get.
  const uint32_t capacity = Session::PictureBytesFor(frame.width, frame.height);
  if (capacity == 0) return;
  s.decoder->SetPictureCapacity(capacity);
  s.decoder->DecodeToCatchUp(&frame);
}

void DrawText(Session& s, FrameRecord& frame) {
  kz::DrawOnScreenText(frame, frame.picture, frame.osdCount, s.formatType);
}

uint8_t* PlanarPicture(Session& s, const FrameRecord& frame, uint32_t bytes) {
  uint8_t* planar = s.Planar(bytes);
  if (!planar) return nullptr;
  const uint32_t luma = frame.width * frame.height;
  PackedToPlanar420(planar, planar + luma, planar + luma + luma / 4, frame.picture, static_cast<int32_t>(frame.width),
                    static_cast<int32_t>(frame.height), static_cast<int32_t>(frame.width));
  return planar;
}

void ClearOsdBusyFlag() { OsdBusyFlag::Clear(); }

}  // namespace kz::player
