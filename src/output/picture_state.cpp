#include "output/picture_state.h"

#include <cstring>
#include <new>

namespace kz {
namespace {

constexpr int32_t kPorts = 128;

// Made on first use and never destroyed: the players and displays are static
// objects of other files, and may still reach these while they are torn
// down at unload, in an order no file controls.
PictureState* States() {
  static PictureState* const states = new (std::nothrow) PictureState[kPorts];
  return states;
}

}  // namespace

ShownPicture::~ShownPicture() { delete[] pixels_; }

bool ShownPicture::Publish(const uint8_t* picture, int32_t width, int32_t height) {
  const bool fits = picture != nullptr && width > 0 && height > 0 && width <= kMaxWidth && height <= kMaxHeight;
  platform::LockGuard guard(lock_);
  if (fits && pixels_ == nullptr) pixels_ = new (std::nothrow) uint8_t[kMaxBytes];
  if (!fits || pixels_ == nullptr) {
    shown_ = false;
    return false;
  }
  std::memcpy(pixels_, picture, static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  width_ = width;
  height_ = height;
  shown_ = true;
  return true;
}

void ShownPicture::Forget() {
  platform::LockGuard guard(lock_);
  shown_ = false;
}

bool ShownPicture::HasPicture() const {
  platform::LockGuard guard(lock_);
  return shown_;
}

bool ShownPicture::CopyOut(uint8_t* out, int32_t& width, int32_t& height) const {
  platform::LockGuard guard(lock_);
  if (!shown_ || out == nullptr) return false;
  std::memcpy(out, pixels_, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 2);
  width = width_;
  height = height_;
  return true;
}

PictureState* PictureStateAt(int32_t portIndex) {
  if (portIndex < 0 || portIndex >= kPorts) return nullptr;
  PictureState* states = States();
  return states != nullptr ? &states[portIndex] : nullptr;
}

}  // namespace kz
