#include "recording_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "container/video_decoder_adapter.h"
#include "formats/frame_record.h"
#include "output/colour.h"

namespace recsupport {

bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::string Temp(const std::string& prefix, const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<uint8_t> DirectDecode(const kz::rec::Recording& rec, uint32_t target) {
  const auto delivered = rec.DeliveredFrames();
  uint32_t key = target;
  while (key > 0 && !delivered[key]->key) --key;
  kz::VideoDecoderAdapter adapter;
  std::vector<uint8_t> picture(720 * 576 * 2);
  // A decoder made before: the play path never decodes with a fresh one.
  for (uint32_t i = key; i <= target; ++i) {
    const kz::rec::FrameTruth& f = *delivered[i];
    kz::FrameRecord r;
    r.width = f.width;
    r.height = f.height;
    r.payloadLength = f.payloadLength;
    r.payload = const_cast<uint8_t*>(f.payload.data());
    r.picture = picture.data();
    if (i == key) adapter.Prepare(&r);
    adapter.DecodeForPlay(&r);
  }
  picture.resize(size_t{delivered[target]->width} * delivered[target]->height * 2);
  return picture;
}

std::vector<uint8_t> FilePicture(const kz::rec::Recording& rec, uint32_t target) {
  std::vector<uint8_t> picture = DirectDecode(rec, target);
  const auto* f = rec.DeliveredFrames()[target];
  const int32_t rowBytes = static_cast<int32_t>(f->width * 2);
  kz::ExpandRange(picture.data(), rowBytes, static_cast<int32_t>(f->height), rowBytes, kz::kExpandPacked);
  return picture;
}

std::vector<uint8_t> Shown(kz::PlayerPort& port) {
  std::vector<uint8_t> picture(720 * 576 * 2);
  uint32_t w = 0, h = 0;
  if (!port.CopyLastShown(picture.data(), static_cast<uint32_t>(picture.size()), &w, &h)) return {};
  picture.resize(size_t{w} * h * 2);
  return picture;
}

}  // namespace recsupport
