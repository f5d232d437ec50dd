#include "player/session.h"

#include <cstring>
#include <new>

namespace kz::player {

Session::Session(std::unique_ptr<Source> binding) : source(std::move(binding)) {}

Session::~Session() {
  feeder_.Close();
  if (stopped) return;
  if (sound) sound->StopOutput();
  if (reader) {
    reader->StopIndexThread();
    reader->Stop();
  }
}

namespace {

bool Bind(Session& s, bool found, const SourceParts& parts) {
  if (!found || !parts.reader || !parts.decoder) return false;
  s.reader = parts.reader;
  s.decoder = parts.decoder;
  s.sound = parts.sound;
  s.formatType = parts.formatType;
  return true;
}

}  // namespace

bool Session::DetectFile(const char* path) {
  SourceParts parts;
  return Bind(*this, source->DetectFile(path, &parts), parts);
}

bool Session::DetectStream(const uint8_t* header, uint32_t length) {
  SourceParts parts;
  return Bind(*this, source->DetectStream(header, length, &parts), parts);
}

uint32_t Session::PictureBytesFor(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > 4096 || height > 4096) return 0;
  // The decoder writes whole 16 x 16 macroblocks.
  const uint32_t coded = ((width + 15) & ~15u) * ((height + 15) & ~15u) * 2;
  return coded < kPictureBytes ? kPictureBytes : coded;
}

bool Session::EnsurePicture(uint32_t width, uint32_t height) {
  const uint32_t need = PictureBytesFor(width, height);
  if (need == 0) return false;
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

void Session::SetFileName(const char* name) {
  // Names of 256 characters or more are cut to 255.
  std::strncpy(fileName_, name, sizeof(fileName_) - 1);
  fileName_[sizeof(fileName_) - 1] = 0;
}

void Session::RestartReader() {
  platform::LockGuard walk(walkLock);
  reader->Restart();
}

void Session::OpenFeed(uint32_t start) {
  platform::LockGuard guard(feedLock_);
  feeder_.Close();
  feeder_.Open(fileName_);
  feeder_.Seek(start);
  reader->SetInputEnd(0);
}

void Session::RestartAt(uint32_t offset) {
  platform::LockGuard guard(feedLock_);
  RestartReader();
  feeder_.Reset();
  feeder_.Seek(offset);
  reader->SetInputEnd(0);
}

Session::Fed Session::FeedChunk() {
  platform::LockGuard guard(feedLock_);
  if (!feeder_.file) return Fed::NoFile;
  uint32_t length = 0;
  const uint8_t* chunk = feeder_.Read(&length);
  if (chunk && length != 0) {
    const int32_t taken = reader->InputData(chunk, length, 0);
    feeder_.SetTakeNext(taken);
    return taken ? Fed::Chunk : Fed::Full;
  }
  if (feeder_.AtEnd()) {
    reader->SetInputEnd(1);
    return Fed::Ended;
  }
  return Fed::NoFile;
}

bool Session::FeedAtEnd() {
  platform::LockGuard guard(feedLock_);
  return feeder_.AtEnd() != 0;
}

void Session::CloseFeed() {
  platform::LockGuard guard(feedLock_);
  feeder_.Close();
}

}  // namespace kz::player
