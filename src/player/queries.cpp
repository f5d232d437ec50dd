// Time, frame, rate and picture queries of a port.
#include <cstring>

#include "player/player_port.h"
#include "player/session.h"

namespace kz {

double PlayerPort::GetDynamicBPS() const {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0.0;
  return static_cast<double>(static_cast<uint32_t>(stats.ByteRate() * 8));
}

double PlayerPort::GetAverageBPS() const {
  if (!openState.isOpen.load() || !clock.IsPlaying()) return 0.0;
  return static_cast<double>(stats.AverageBitsPerMs());
}

// A file's figures may count its last frame out (the PALOR family's do):
// while that frame is shown, what a caller reads stays within the totals
// the same file reports. Streams have no totals.
uint32_t PlayerPort::WithinFileTotal(uint32_t value, uint32_t total) const {
  if (!openState.isOpen.load()) return 0;
  if (openState.openMode.load() != 0) return value;
  return value < total ? value : total;
}

uint32_t PlayerPort::PlayTime() const { return WithinFileTotal(clock.PlayTimeMs(), GetFileTimeMilliSec()); }

uint32_t PlayerPort::PlayedFrames() const { return WithinFileTotal(clock.PlayFrameNo(), GetFileTotalFrames()); }

uint32_t PlayerPort::GetFileTime() const {
  if (!openState.isOpen.load()) return 0;
  const uint32_t ms = openState.lastTimeStamp.load() - openState.firstTimeStamp.load();
  return static_cast<uint32_t>(static_cast<double>(ms) * 0.001);
}

uint32_t PlayerPort::GetFileTimeMilliSec() const {
  return openState.isOpen.load() ? openState.lastTimeStamp.load() - openState.firstTimeStamp.load() : 0;
}

uint32_t PlayerPort::GetFileTotalFrames() const {
  return openState.isOpen.load() ? openState.lastFrameNumber.load() - openState.firstFrameNumber.load() : 0;
}

int32_t PlayerPort::GetPictureSize(int32_t* width, int32_t* height) {
  if (!openState.isOpen.load()) return 0;
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->reader) return 0;
  int32_t w = 0, h = 0;
  s->reader->GetPictureSize(&w, &h);
  // A reader that does not know the size (R520) leaves it to the pictures
  // decoded so far; before the first there is no size to give.
  if (w <= 0 || h <= 0) {
    const uint32_t seen = s->pictureSize.load();
    w = static_cast<int32_t>(seen >> 16);
    h = static_cast<int32_t>(seen & 0xFFFFu);
  }
  if (w <= 0 || h <= 0) return 0;
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

int32_t PlayerPort::GetFileStartTime(KZ_SYSTEMTIME* time) {
  if (!time) return 0;
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->reader) return 0;
  s->reader->GetFileStartTime(time);
  return 1;
}

int32_t PlayerPort::GetProductID() {
  std::shared_ptr<player::Session> s = CurrentSession();
  return s ? static_cast<int32_t>(s->formatType) : static_cast<int32_t>(openState.closedStreamFamily.load());
}

bool PlayerPort::CopyLastShown(uint8_t* out, uint32_t capacity, uint32_t* width, uint32_t* height) {
  if (!clock.IsPlaying()) return false;
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s) return false;
  platform::LockGuard tick(s->tickLock);
  if (!s->hasLastShown || !s->picture) return false;
  const uint32_t w = s->lastShown.width, h = s->lastShown.height;
  const uint32_t bytes = w * h * 2;
  if (width) *width = w;
  if (height) *height = h;
  if (!out) return true;
  if (bytes > capacity || bytes > s->pictureCapacity) return false;
  std::memcpy(out, s->picture.get(), bytes);
  return true;
}

}  // namespace kz
