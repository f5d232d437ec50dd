#include "image.h"

#include <zlib.h>

#include <cstdlib>

// stb_image_write chooses the row filters; zlib (Debian has it for both
// builds) packs the rows tighter than stb's own deflate.
static unsigned char* KzplayDeflate(unsigned char* data, int length, int* outLength, int) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out || compress2(out, &size, data, static_cast<uLong>(length), 6) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(size);
  return out;
}
#define STBIW_ZLIB_COMPRESS KzplayDeflate
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>

namespace kzplay {
namespace {

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

void ToRgb(int y, int cb, int cr, uint8_t* out) {
  // Full-range BT.601, fixed point with 16 fractional bits.
  int d = cb - 128, e = cr - 128;
  out[0] = Clamp(y + ((91881 * e + 32768) >> 16));
  out[1] = Clamp(y - ((22554 * d + 46802 * e - 32768) >> 16));
  out[2] = Clamp(y + ((116130 * d + 32768) >> 16));
}

void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

RgbImage Yuy2ToRgb(const uint8_t* yuy2, int width, int height) {
  RgbImage img;
  img.width = width;
  img.height = height;
  img.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = yuy2 + static_cast<size_t>(y) * width * 2;
    uint8_t* out = &img.rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x + 1 < width; x += 2) {
      const uint8_t* q = row + x * 2;
      ToRgb(q[0], q[1], q[3], out + x * 3);
      ToRgb(q[2], q[1], q[3], out + x * 3 + 3);
    }
  }
  return img;
}

std::vector<uint8_t> Yuy2ToI420(const uint8_t* yuy2, int width, int height) {
  size_t luma = static_cast<size_t>(width) * height;
  std::vector<uint8_t> out(luma + 2 * (luma / 4));
  uint8_t* cb = &out[luma];
  uint8_t* cr = cb + luma / 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = yuy2 + static_cast<size_t>(y) * width * 2;
    for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = row[x * 2];
    if (y % 2) continue;
    const uint8_t* next = y + 1 < height ? row + width * 2 : row;
    for (int x = 0; x + 1 < width; x += 2) {
      size_t at = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
      cb[at] = static_cast<uint8_t>((row[x * 2 + 1] + next[x * 2 + 1] + 1) / 2);
      cr[at] = static_cast<uint8_t>((row[x * 2 + 3] + next[x * 2 + 3] + 1) / 2);
    }
  }
  return out;
}

// stb_image_write picks a row filter for every row, as libpng would, and
// builds for both the Linux and the mingw kzplay.
bool WritePng(const std::string& path, const RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

bool WriteBmp(const std::string& path, const RgbImage& image) {
  size_t stride = (static_cast<size_t>(image.width) * 3 + 3) & ~size_t{3};
  size_t dataSize = stride * image.height;
  std::vector<uint8_t> file(54 + dataSize, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLe(file, 2, static_cast<uint32_t>(file.size()), 4);
  PutLe(file, 10, 54, 4);
  PutLe(file, 14, 40, 4);
  PutLe(file, 18, static_cast<uint32_t>(image.width), 4);
  PutLe(file, 22, static_cast<uint32_t>(image.height), 4);
  PutLe(file, 26, 1, 2);
  PutLe(file, 28, 24, 2);
  PutLe(file, 34, static_cast<uint32_t>(dataSize), 4);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = &image.rgb[static_cast<size_t>(image.height - 1 - y) * image.width * 3];
    uint8_t* dst = &file[54 + y * stride];
    for (int x = 0; x < image.width; ++x) {
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

bool WriteImage(const std::string& path, const RgbImage& image) {
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".bmp" ? WriteBmp(path, image) : WritePng(path, image);
}

namespace {

// 3 x 5 glyphs, a row a byte, bit 2 the left column.
const uint8_t* Glyph(char c) {
  static const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                         {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                         {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
  static const uint8_t kColon[5] = {0, 2, 0, 2, 0}, kDot[5] = {0, 0, 0, 0, 2}, kBlank[5] = {};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  return c == ':' ? kColon : c == '.' ? kDot : kBlank;
}

// White text, two pixels a glyph pixel, on a black box.
void DrawLabel(RgbImage& image, int x0, int y0, const std::string& text) {
  const int scale = 2, advance = 4 * scale;
  int w = static_cast<int>(text.size()) * advance + scale, h = 5 * scale + 2 * scale;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int px = x0 + x, py = y0 + y;
      if (px >= image.width || py >= image.height) continue;
      int gx = (x - scale) , gy = (y - scale) / scale;
      size_t i = static_cast<size_t>(x - scale) / advance;
      bool on = x >= scale && y >= scale && gy < 5 && i < text.size() && gx % advance < 3 * scale &&
                (Glyph(text[i])[gy] >> (2 - gx % advance / scale) & 1);
      uint8_t* d = &image.rgb[(static_cast<size_t>(py) * image.width + px) * 3];
      d[0] = d[1] = d[2] = on ? 255 : 0;
    }
}

}  // namespace

RgbImage ContactSheet(const std::vector<RgbImage>& tiles, const std::vector<std::string>& labels, int columns,
                      int tileWidth) {
  RgbImage sheet;
  if (tiles.empty() || columns < 1 || tileWidth < 1) return sheet;
  const int gap = 4;
  int tileHeight = std::max(1, tiles[0].height * tileWidth / std::max(1, tiles[0].width));
  int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
  int cols = std::min(columns, static_cast<int>(tiles.size()));
  sheet.width = cols * tileWidth + (cols + 1) * gap;
  sheet.height = rows * tileHeight + (rows + 1) * gap;
  sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 32);
  for (size_t i = 0; i < tiles.size(); ++i) {
    const RgbImage& t = tiles[i];
    int ox = gap + static_cast<int>(i % columns) * (tileWidth + gap);
    int oy = gap + static_cast<int>(i / columns) * (tileHeight + gap);
    for (int y = 0; y < tileHeight; ++y) {
      int sy = std::min(t.height - 1, y * t.height / tileHeight);
      for (int x = 0; x < tileWidth; ++x) {
        int sx = std::min(t.width - 1, x * t.width / tileWidth);
        const uint8_t* s = &t.rgb[(static_cast<size_t>(sy) * t.width + sx) * 3];
        uint8_t* d = &sheet.rgb[(static_cast<size_t>(oy + y) * sheet.width + ox + x) * 3];
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
    if (i < labels.size()) DrawLabel(sheet, ox + 2, oy + 2, labels[i]);
  }
  return sheet;
}

}  // namespace kzplay
