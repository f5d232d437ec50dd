#include "y4m_reader.h"

#include <cstdlib>

namespace kz {
namespace enc {

bool Y4mReader::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    const int c = std::fgetc(file_);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (line->size() > 4096) return false;
    line->push_back(static_cast<char>(c));
  }
}

bool Y4mReader::Open(std::FILE* file) {
  file_ = file;
  std::string header;
  if (!file_ || !ReadLine(&header) || header.compare(0, 10, "YUV4MPEG2 ") != 0) {
    error_ = "not a YUV4MPEG2 stream";
    return false;
  }
  std::string colour = "420";
  size_t pos = 10;
  while (pos < header.size()) {
    size_t end = header.find(' ', pos);
    if (end == std::string::npos) end = header.size();
    const std::string token = header.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    const char* value = token.c_str() + 1;
    switch (token[0]) {
      case 'W': width_ = static_cast<uint32_t>(std::strtoul(value, nullptr, 10)); break;
      case 'H': height_ = static_cast<uint32_t>(std::strtoul(value, nullptr, 10)); break;
      case 'F': {
        char* colon = nullptr;
        rateNum_ = static_cast<int>(std::strtol(value, &colon, 10));
        rateDen_ = (colon && *colon == ':') ? static_cast<int>(std::strtol(colon + 1, nullptr, 10)) : 1;
        if (rateNum_ <= 0 || rateDen_ <= 0) rateNum_ = 25, rateDen_ = 1;
        break;
      }
      case 'C': colour = value; break;
      default: break;  // interlacing, aspect, extensions: irrelevant here
    }
  }
  if (colour.compare(0, 3, "420") != 0 || colour.find("p1") != std::string::npos) {
    error_ = "only 8-bit 4:2:0 is supported (C" + colour + ")";
    return false;
  }
  if (width_ == 0 || height_ == 0 || width_ > 4080 || height_ > 4080) {
    error_ = "bad picture size";
    return false;
  }
  const size_t chroma = static_cast<size_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
  frame_.assign(static_cast<size_t>(width_) * height_ + 2 * chroma, 0);
  return true;
}

bool Y4mReader::ReadPicture() {
  std::string line;
  if (!file_ || !ReadLine(&line)) return false;
  if (line.compare(0, 5, "FRAME") != 0) {
    error_ = "missing FRAME marker";
    return false;
  }
  if (std::fread(frame_.data(), 1, frame_.size(), file_) != frame_.size()) {
    error_ = "truncated picture";
    return false;
  }
  return true;
}

InputPicture Y4mReader::Picture() const {
  InputPicture p;
  const size_t luma = static_cast<size_t>(width_) * height_;
  const size_t chroma = static_cast<size_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
  p.y = frame_.data();
  p.u = frame_.data() + luma;
  p.v = frame_.data() + luma + chroma;
  p.yStride = static_cast<int>(width_);
  p.uStride = p.vStride = static_cast<int>((width_ + 1) / 2);
  return p;
}

}  // namespace enc
}  // namespace kz
