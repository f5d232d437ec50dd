// Reader for YUV4MPEG2 streams with 4:2:0 pictures, as
// `ffmpeg ... -f yuv4mpegpipe` writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder.h"

namespace kz {
namespace enc {

class Y4mReader {
 public:
  // Reads the stream header from `file` (not owned). False on anything but
  // a 4:2:0 8-bit stream; Error() says why.
  bool Open(std::FILE* file);
  // Reads the next picture; false at the end of the stream or on damage.
  bool ReadPicture();
  InputPicture Picture() const;
  // The picture's planes are one block of this many bytes from Picture().y.
  size_t PictureBytes() const { return frame_.size(); }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  int RateNumerator() const { return rateNum_; }
  int RateDenominator() const { return rateDen_; }
  const std::string& Error() const { return error_; }

 private:
  bool ReadLine(std::string* line);
  std::FILE* file_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  int rateNum_ = 25, rateDen_ = 1;
  std::vector<uint8_t> frame_;
  std::string error_;
};

}  // namespace enc
}  // namespace kz
