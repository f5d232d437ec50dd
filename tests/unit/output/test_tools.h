// Helpers of the output tests: a scratch directory and the independent BMP
// readers (Pillow through the system python3, ImageMagick's identify).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kz::test {

// A fresh directory under the system temporary directory, removed when the
// test program ends.
std::string ScratchDir();

// Runs a shell command; its standard output, and the exit status in *status.
std::string RunCommand(const std::string& command, int* status);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

struct PillowImage {
  bool ok = false;
  int width = 0, height = 0;
  std::string format, mode;
  int compression = -1;
  std::string rawMode;       // Pillow's reading of the bit depth: BGR, BGRX, BGR;16
  std::vector<uint8_t> rgb;  // top row first
};
PillowImage ReadWithPillow(const std::string& path);

// identify -format of one file ("" when ImageMagick is missing).
std::string Identify(const std::string& format, const std::string& path);
// The pixels as ImageMagick's convert decodes them: RGB rows, top first.
std::vector<uint8_t> ReadWithMagick(const std::string& path);

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

}  // namespace kz::test
