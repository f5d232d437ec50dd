#include "player/session.h"

#include <new>

namespace kz::player {

Session::Session(std::unique_ptr<Source> src) : source(std::move(src)) {}

Session::~Session() {
  feeder.Close();
  if (source && !stopped) {
    source->StopOutput();
    source->StopIndexThread();
    source->Stop();
  }
}

bool Session::EnsurePicture(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > 4096 || height > 4096) return false;
  // The decoder writes whole 16 x 16 macroblocks.
  const uint32_t coded = ((width + 15) & ~15u) * ((height + 15) & ~15u) * 2;
  uint32_t need = coded;
  if (need < kPictureBytes) need = kPictureBytes;
  if (picture && need <= pictureCapacity) return true;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[need]());
  if (!grown) return false;
  picture = std::move(grown);
  pictureCapacity = need;
  return true;
}

uint8_t* Session::Planar(uint32_t bytes) {
  if (planar && bytes <= planarCapacity) return planar.get();
  planar.reset(new (std::nothrow) uint8_t[bytes + 4]());
  planarCapacity = planar ? bytes : 0;
  return planar.get();
}

}  // namespace kz::player
