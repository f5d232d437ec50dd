#include "snapshot.h"

#include <cstdio>
#include <vector>

#include "commands.h"
#include "output_file.h"
#include "time_parse.h"

namespace kzplay {

std::string SnapshotName(const std::string& dir, const std::string& recordingPath, int64_t timeMs,
                         const std::string& format) {
  std::string base = dir.empty() ? std::string() : dir + "/";
  return base + Stem(recordingPath) + "-" + FileNameTime(timeMs) + (format == "bmp" ? ".bmp" : ".png");
}

bool ReadBmp24(const std::string& path, RgbImage* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  auto le = [&](size_t at, int count) {
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
    return v;
  };
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || le(28, 2) != 24 || le(30, 4) != 0) return false;
  const uint32_t dataAt = le(10, 4);
  const int32_t width = static_cast<int32_t>(le(18, 4)), rawHeight = static_cast<int32_t>(le(22, 4));
  const bool bottomUp = rawHeight > 0;
  const int32_t height = bottomUp ? rawHeight : -rawHeight;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  if (bytes.size() < dataAt + stride * static_cast<size_t>(height)) return false;
  out->width = width, out->height = height;
  out->rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + dataAt + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    uint8_t* to = out->rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (int32_t x = 0; x < width; ++x, row += 3, to += 3) to[0] = row[2], to[1] = row[1], to[2] = row[0];
  }
  return true;
}

bool SavePortPicture(KZ_PORT port, const std::string& path, std::string* error) {
  // The library writes BMP; kzplay keeps it, or turns it into the PNG asked
  // for. Under a temporary name either way, so that a failed snapshot leaves
  // nothing behind.
  OutputFile bmp;
  if (!bmp.Reserve(path)) {
    *error = bmp.error();
    return false;
  }
  if (!KZ_PLAY_SnapShot(port, bmp.temporaryPath().c_str())) {
    *error = "the library wrote no picture to " + path;
    return false;
  }
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0) {
    if (bmp.Commit()) return true;
    *error = bmp.error();
    return false;
  }
  RgbImage image;
  if (!ReadBmp24(bmp.temporaryPath(), &image)) {
    *error = "the library's picture for " + path + " cannot be read back";
    return false;
  }
  return WritePng(path, image, error);
}

}  // namespace kzplay
