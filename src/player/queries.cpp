// Time, frame, rate and picture queries of a port.
#include <cstring>

#include "player/player_port.h"
#include "player/session.h"

namespace kz {

double PlayerPort::GetDynamicBPS() const {
  if (!openState.isOpen.load() || !clock.isPlaying.load()) return 0.0;
  return static_cast<double>(static_cast<uint32_t>(stats.ByteRate() * 8));
}

double PlayerPort::GetAverageBPS() const {
  if (!openState.isOpen.load() || !clock.isPlaying.load()) return 0.0;
  return static_cast<double>(stats.AverageBitsPerMs());
}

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
  if (!s || !s->source->HasReader()) return 0;
  int32_t w = 0, h = 0;
  s->source->GetPictureSize(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

int32_t PlayerPort::GetFileStartTime(KZ_SYSTEMTIME* time) {
  if (!time) return 0;
  std::shared_ptr<player::Session> s = CurrentSession();
  if (!s || !s->source->HasReader()) return 0;
  s->source->GetFileStartTime(time);
  return 1;
}

int32_t PlayerPort::GetProductID() {
  std::shared_ptr<player::Session> s = CurrentSession();
  return s ? static_cast<int32_t>(s->source->FormatType()) : 0;
}

bool PlayerPort::CopyLastShown(uint8_t* out, uint32_t capacity, uint32_t* width, uint32_t* height) {
  if (!clock.isPlaying.load()) return false;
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
