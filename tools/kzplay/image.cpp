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

#include "output_file.h"

namespace kzplay {
namespace {

void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// stb_image_write picks a row filter for every row, as libpng would, and
// builds for both the Linux and the mingw kzplay.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    *error = "writing " + path + " failed: an empty picture";
    return false;
  }
  std::vector<uint8_t> bytes;
  auto append = [](void* to, void* data, int size) {
    auto* b = static_cast<std::vector<uint8_t>*>(to);
    b->insert(b->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, 3, image.rgb.data(), image.width * 3)) {
    *error = "writing " + path + " failed: the PNG could not be made (out of memory)";
    return false;
  }
  return WriteWholeFile(path, bytes, error);
}

bool WriteBmp(const std::string& path, const RgbImage& image, std::string* error) {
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
  return WriteWholeFile(path, file, error);
}

bool WriteImage(const std::string& path, const RgbImage& image, std::string* error) {
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".bmp" ? WriteBmp(path, image, error) : WritePng(path, image, error);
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

int TileHeight(int width, int height, int tileWidth) {
  return static_cast<int>(std::max<int64_t>(1, int64_t{height} * tileWidth / std::max(1, width)));
}

namespace {

// Nearest-neighbour copy of the whole of from into a w x h box of to at x0, y0.
void Blit(const RgbImage& from, RgbImage& to, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y) {
    int sy = std::min(from.height - 1, static_cast<int>(int64_t{y} * from.height / h));
    for (int x = 0; x < w; ++x) {
      int sx = std::min(from.width - 1, static_cast<int>(int64_t{x} * from.width / w));
      const uint8_t* s = &from.rgb[(static_cast<size_t>(sy) * from.width + sx) * 3];
      uint8_t* d = &to.rgb[(static_cast<size_t>(y0 + y) * to.width + x0 + x) * 3];
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

RgbImage ScaleToWidth(const RgbImage& image, int width) {
  RgbImage out;
  if (image.width <= 0 || image.height <= 0 || width <= 0) return out;
  out.width = width;
  out.height = TileHeight(image.width, image.height, width);
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  Blit(image, out, 0, 0, out.width, out.height);
  return out;
}

RgbImage ContactSheet(const std::vector<RgbImage>& tiles, const std::vector<std::string>& labels, int columns,
                      int tileWidth) {
  RgbImage sheet;
  if (tiles.empty() || columns < 1 || tileWidth < 1) return sheet;
  const int gap = 4;
  int tileHeight = TileHeight(tiles[0].width, tiles[0].height, tileWidth);
  int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
  int cols = std::min(columns, static_cast<int>(tiles.size()));
  sheet.width = cols * tileWidth + (cols + 1) * gap;
  sheet.height = rows * tileHeight + (rows + 1) * gap;
  sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 32);
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (tiles[i].width <= 0 || tiles[i].height <= 0) continue;
    int ox = gap + static_cast<int>(i % columns) * (tileWidth + gap);
    int oy = gap + static_cast<int>(i / columns) * (tileHeight + gap);
    Blit(tiles[i], sheet, ox, oy, tileWidth, tileHeight);
    if (i < labels.size()) DrawLabel(sheet, ox + 2, oy + 2, labels[i]);
  }
  return sheet;
}

}  // namespace kzplay
