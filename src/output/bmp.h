// Windows BMP files from pictures: the packed 4:2:2 to BGR conversion, the
// 24-bit writer of snapshots, and the three picture types that
// KZ_PLAY_ConvertToBMPFile accepts.
#pragma once
#include <cstdint>

namespace kz {

// Picture type codes of KZ_PLAY_ConvertToBMPFile.
constexpr int32_t kBmpTypePacked = 258;   // packed 4:2:2, written as 24-bit
constexpr int32_t kBmpTypeRgb32 = 516;
constexpr int32_t kBmpTypeRgb565 = 1026;

constexpr uint32_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;

// Packed picture (rows 2 x width bytes) to B, G, R bytes, rows of 3 x width
// bytes, top row first when topRowFirst is set, else bottom row first.
// Works in groups of 4 pixels; pixels beyond a multiple of 4 are not written.
void PackedToBgr24(const uint8_t* picture, int32_t width, int32_t height, uint8_t* output, bool topRowFirst);

// The 14 + 40 header bytes (and for RGB565 the three masks) of a picture of
// the given type; returns the number of bytes written to out (54 or 66), or
// 0 for a type without a header. out must hold 66 bytes.
uint32_t BuildBmpHeaders(int32_t type, int32_t width, int32_t height, uint8_t* out);

// Writes a 24-bit BMP from a top-row-first BGR buffer (rows written last to
// first). bitsPerPixel must be 24. 0 for an empty name, a file that cannot
// be created or a failed write; else 1.
int32_t WriteBmp24(const char* fileName, const uint8_t* bgr, int32_t bitsPerPixel, int32_t width, int32_t height);

// The results of ConvertToBmpFile.
enum class BmpResult { kWritten, kEmptyName, kNotCreated, kFailed };

// KZ_PLAY_ConvertToBMPFile without the port: types 258, 516 and 1026 write
// the file; any other type leaves the created file empty (kWritten).
// kFailed: the buffer is missing, the size is impossible, the conversion
// buffer cannot be had or the write failed (the file is closed).
BmpResult ConvertToBmpFile(const uint8_t* buffer, int32_t width, int32_t height, int32_t type,
                           const char* fileName);

}  // namespace kz
