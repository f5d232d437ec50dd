// What a port asks of its decoder adapter: the picture of a frame record,
// or a seek's catch-up. VideoDecoderAdapter is the library's; tests put a
// stand-in of their own behind it.
#pragma once
#include <cstdint>

namespace kz {

struct FrameRecord;

class FrameDecoder {
public:
  virtual ~FrameDecoder() = default;
  // > 0 a picture was written into record->picture; expand: written
  // range-expanded in the same pass.
  virtual int32_t DecodeForPlay(const FrameRecord* record, bool expand) = 0;
  // The decoder's pictures advance; nothing is written.
  virtual int32_t DecodeToCatchUp(const FrameRecord* record) = 0;
  // Bytes of the picture buffers the caller puts into the records.
  virtual void SetPictureCapacity(uint32_t bytes) = 0;
};

}  // namespace kz
