// kzenc's output read as the frames of a recording: each frame starts with
// its frame word (marker bit 0, predicted bit 1, length in bits 2..17), in
// word form, as recorders store frames.
#include <cstring>

#include "sources_internal.h"

namespace kz::rec {
namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

FramesFile::~FramesFile() {
  if (file_) std::fclose(file_);
}

bool FramesFile::Open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return Fail(error, "cannot open " + path);
  uint8_t head[8];
  size_t got;
  while ((got = std::fread(head, 1, sizeof head, file_)) > 0) {
    const std::string where = path + ", frame " + std::to_string(frames_.size()) + " (byte " + std::to_string(bytes_) + ")";
    if (got < sizeof head) return Fail(error, where + ": a frame cut short");
    const uint32_t h = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (!(h & 1u) && (head[3] & 1u))
      return Fail(error, where + ": byte form (kzenc --byte-form); recordings hold word form");
    const uint32_t length = h & 0x3FFFCu;
    if (!(h & 1u) || (h & (1u << 24)) || length < 8) return Fail(error, where + ": no frame word");
    // The second word in word form: its last byte is the stream's fifth,
    // whose top five bits are the quantiser (0 in a fill frame).
    frames_.push_back({length, (h & 2u) != 0, (head[7] >> 3) == 0});
    bytes_ += length;
    if (std::fseek(file_, static_cast<long>(length - sizeof head), SEEK_CUR) != 0)
      return Fail(error, where + ": cannot seek");
  }
  // A seek past the end succeeds; the file's real end says whether the last frame is whole.
  if (std::fseek(file_, 0, SEEK_END) != 0) return Fail(error, "cannot seek in " + path);
  const long end = std::ftell(file_);
  if (end < 0 || static_cast<uint64_t>(end) != bytes_)
    return Fail(error, path + ": the last frame is cut short (" + std::to_string(end) + " bytes, the frames say " +
                           std::to_string(bytes_) + ")");
  if (frames_.empty()) return Fail(error, path + " holds no frames");
  std::rewind(file_);
  return true;
}

std::vector<uint8_t> FramesFile::Next() {
  std::vector<uint8_t> frame;
  if (next_ >= frames_.size()) return frame;
  frame.resize(frames_[next_++].length);
  if (std::fread(frame.data(), 1, frame.size(), file_) != frame.size()) frame.clear();
  return frame;
}

}  // namespace kz::rec
