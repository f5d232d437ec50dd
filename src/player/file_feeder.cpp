#include "player/file_feeder.h"

#include <cstdlib>
#include <cstring>

namespace kz {

FileFeeder::FileFeeder() = default;

FileFeeder::~FileFeeder() {
  if (file) std::fclose(file);
  std::free(buffer);
}

int32_t FileFeeder::Open(const char* fileName) {
  if (file) return 0;
  std::strncpy(name, fileName ? fileName : "", sizeof(name) - 1);
  name[sizeof(name) - 1] = 0;
  if (name[0]) file = std::fopen(name, "rb");
  if (!buffer) buffer = static_cast<uint8_t*>(std::malloc(chunkSize + 1));
  if (buffer) std::memset(buffer, 0, chunkSize + 1);
  return 1;
}

int32_t FileFeeder::Seek(uint32_t offset) {
  if (!file) return 0;
  // Offsets up to 4 GB: beyond a 32-bit long on the Windows build.
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0 ? 1 : 0;
#else
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 ? 1 : 0;
#endif
}

const uint8_t* FileFeeder::Read(uint32_t* length) {
  if (!file || atEnd || !buffer) return nullptr;
  if (takeNext) {
    chunkLength = static_cast<uint32_t>(std::fread(buffer, 1, chunkSize, file));
    if (chunkLength == 0) atEnd = 1;
  }
  if (length) *length = chunkLength;
  return buffer;
}

void FileFeeder::Reset() {
  takeNext = 1;
  name[0] = 0;
  chunkSize = 32768;
  chunkLength = 0;
  atEnd = 0;
  if (buffer) std::memset(buffer, 0, chunkSize);
}

void FileFeeder::Close() {
  if (file) std::fclose(file);
  file = nullptr;
  Reset();
  std::free(buffer);
  buffer = nullptr;
}

}  // namespace kz
