// Pictures kzplay writes (in RGB from the library): PNG and BMP files, contact sheets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kzplay {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes per pixel
};

// Through an OutputFile: false with "writing PATH failed: CAUSE" in *error.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);
bool WriteBmp(const std::string& path, const RgbImage& image, std::string* error);
// By extension: .png or .bmp.
bool WriteImage(const std::string& path, const RgbImage& image, std::string* error);

// The height of a tile tileWidth wide with the picture's aspect (at least 1).
int TileHeight(int width, int height, int tileWidth);
// The picture scaled to width pixels across, nearest neighbour.
RgbImage ScaleToWidth(const RgbImage& image, int width);

// Tiles pictures, each scaled to tileWidth, in rows of columns; each tile
// with its label (digits, ':' and '.') in its top left corner.
RgbImage ContactSheet(const std::vector<RgbImage>& tiles, const std::vector<std::string>& labels, int columns,
                      int tileWidth);

}  // namespace kzplay
