#include "output/bmp.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kz {
namespace {

// Larger pictures than any recorder sends are refused before a size is
// computed, so that width x height x 4 cannot wrap in 32 bits.
constexpr int64_t kMaxBmpPixels = 16384LL * 16384LL;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint8_t ToByte(double v) {
  if (v > 255.0) v = 255.0;
  if (v < 0.0) v = 0.0;
  return static_cast<uint8_t>(v);  // truncation toward zero
}

bool SizeOk(int32_t width, int32_t height) {
  return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kMaxBmpPixels;
}

// Writes rows of rowBytes from the last row of src to the first.
bool WriteRowsBottomUp(std::FILE* f, const uint8_t* src, size_t rowBytes, int32_t height) {
  for (int32_t r = height - 1; r >= 0; --r) {
    if (std::fwrite(src + static_cast<size_t>(r) * rowBytes, 1, rowBytes, f) != rowBytes) return false;
  }
  return true;
}

}  // namespace

void PackedToBgr24(const uint8_t* picture, int32_t width, int32_t height, uint8_t* output, bool topRowFirst) {
  if (picture == nullptr || output == nullptr || width < 1 || height < 1) return;
  const size_t srcStride = static_cast<size_t>(width) * 2;
  const size_t dstStride = static_cast<size_t>(width) * 3;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = picture + static_cast<size_t>(row) * srcStride;
    const int32_t outRow = topRowFirst ? row : height - 1 - row;
    uint8_t* d = output + static_cast<size_t>(outRow) * dstStride;
    for (int32_t g = 0; g < width / 4; ++g, s += 8) {
      for (int i = 0; i < 4; ++i) {
        const int half = i / 2;
        const double y = 1.164 * (s[2 * i] - 16);
        const double u = s[1 + 4 * half] - 128;
        const double v = s[3 + 4 * half] - 128;
        *d++ = ToByte(y + 1.972 * u);
        *d++ = ToByte(y - 0.794 * v - 0.382 * u);
        *d++ = ToByte(y + 1.561 * v);
      }
    }
  }
}

uint32_t BuildBmpHeaders(int32_t type, int32_t width, int32_t height, uint8_t* out) {
  uint32_t bits, compression, extra;
  switch (type) {
    case kBmpTypePacked: bits = 24; compression = 0; extra = 0; break;
    case kBmpTypeRgb32: bits = 32; compression = 0; extra = 0; break;
    case kBmpTypeRgb565: bits = 16; compression = 3; extra = 12; break;
    default: return 0;
  }
  const uint32_t offBits = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + extra;
  const uint32_t imageBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * (bits / 8);
  std::memset(out, 0, offBits);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, offBits + imageBytes);
  Put32(out + 10, offBits);
  uint8_t* info = out + kBmpFileHeaderBytes;
  Put32(info + 0, kBmpInfoHeaderBytes);
  Put32(info + 4, static_cast<uint32_t>(width));
  Put32(info + 8, static_cast<uint32_t>(height));
  Put16(info + 12, 1);
  Put16(info + 14, bits);
  Put32(info + 16, compression);
  Put32(info + 20, imageBytes);
  if (extra != 0) {
    uint8_t* masks = info + kBmpInfoHeaderBytes;
    Put32(masks + 0, 0xF800);
    Put32(masks + 4, 0x07E0);
    Put32(masks + 8, 0x001F);
  }
  return offBits;
}

int32_t WriteBmp24(const char* fileName, const uint8_t* bgr, int32_t bitsPerPixel, int32_t width, int32_t height) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  if (bgr == nullptr || bitsPerPixel != 24 || !SizeOk(width, height)) return 0;
  std::FILE* f = std::fopen(fileName, "w+b");
  if (f == nullptr) return 0;
  uint8_t header[66];
  const uint32_t headerBytes = BuildBmpHeaders(kBmpTypePacked, width, height, header);
  bool ok = std::fwrite(header, 1, headerBytes, f) == headerBytes &&
            WriteRowsBottomUp(f, bgr, static_cast<size_t>(width) * 3, height);
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

BmpResult ConvertToBmpFile(const uint8_t* buffer, int32_t width, int32_t height, int32_t type,
                           const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return BmpResult::kEmptyName;
  std::FILE* f = std::fopen(fileName, "w+b");
  if (f == nullptr) return BmpResult::kNotCreated;
  uint8_t header[66];
  if (type != kBmpTypePacked && type != kBmpTypeRgb32 && type != kBmpTypeRgb565) {
    std::fclose(f);  // an unknown type leaves the file empty
    return BmpResult::kWritten;
  }
  if (buffer == nullptr || !SizeOk(width, height)) {
    std::fclose(f);
    return BmpResult::kFailed;
  }
  const uint32_t headerBytes = BuildBmpHeaders(type, width, height, header);
  bool ok = false;
  if (type == kBmpTypePacked) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    uint8_t* bgr = new (std::nothrow) uint8_t[bytes]();
    if (bgr == nullptr) {
      std::fclose(f);
      return BmpResult::kFailed;
    }
    PackedToBgr24(buffer, width, height, bgr, false);  // already in file order
    ok = std::fwrite(header, 1, headerBytes, f) == headerBytes && std::fwrite(bgr, 1, bytes, f) == bytes;
    delete[] bgr;
  } else {
    const size_t rowBytes = static_cast<size_t>(width) * (type == kBmpTypeRgb32 ? 4 : 2);
    ok = std::fwrite(header, 1, headerBytes, f) == headerBytes && WriteRowsBottomUp(f, buffer, rowBytes, height);
  }
  ok = std::fclose(f) == 0 && ok;
  return ok ? BmpResult::kWritten : BmpResult::kFailed;
}

}  // namespace kz
