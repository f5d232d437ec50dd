#include "demux/pushed_input.h"

#include <algorithm>
#include <cstring>

namespace kz {

bool PushedInput::Append(const uint8_t* data, uint32_t length) {
  // The forgotten bytes are moved out once they are half the buffer, so
  // each byte is moved at most once on average.
  if (dropped_ > 0 && dropped_ >= held_.size() / 2) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(dropped_));
    dropped_ = 0;
  }
  try {
    held_.insert(held_.end(), data, data + length);
  } catch (...) {
    return false;
  }
  return true;
}

void PushedInput::DropBefore(uint64_t offset) {
  if (offset <= begin_) return;
  const uint64_t n = std::min<uint64_t>(offset - begin_, held_.size() - dropped_);
  dropped_ += static_cast<size_t>(n);
  begin_ += n;
  if (dropped_ == held_.size()) {
    held_.clear();
    dropped_ = 0;
  }
}

const uint8_t* PushedInput::At(uint64_t offset) const {
  if (offset < begin_ || offset >= End()) return nullptr;
  return held_.data() + dropped_ + static_cast<size_t>(offset - begin_);
}

int64_t PushedInput::ReadAt(uint64_t offset, void* dst, uint32_t n) {
  if (offset < begin_) return -1;
  if (offset >= End()) return 0;
  const uint64_t count = std::min<uint64_t>(n, End() - offset);
  std::memcpy(dst, At(offset), static_cast<size_t>(count));
  return static_cast<int64_t>(count);
}

}  // namespace kz
