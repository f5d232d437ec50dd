// A standard MPEG-4 Part 2 elementary stream from the same decisions:
// simple profile tools, rectangular, progressive, quant_type 0, no resync
// markers or data partitioning, vop_fcode 2, rounding type 0,
// intra_dc_vlc_thr 0.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_data.h"

namespace kz {
namespace enc {

class Mpeg4Writer {
 public:
  // firstVop: the number of the first VOP written, when the stream is
  // written in pieces (the headers precede VOP 0 only).
  Mpeg4Writer(int codedWidth, int codedHeight, int framesPerSecond, uint64_t firstVop = 0);
  // One VOP; the sequence, object and layer headers precede VOP 0.
  std::vector<uint8_t> WriteVop(const PictureData& picture);

 private:
  int width_, height_, rate_;
  int timeBits_;
  uint64_t vopCount_ = 0;
};

}  // namespace enc
}  // namespace kz
