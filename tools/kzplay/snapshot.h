// kzplay's snapshots: the picture a port shows, as PNG or BMP, named after
// the recording's own time.
#pragma once
#include <cstdint>
#include <string>

#include "KZPlaySDK.h"
#include "image.h"

namespace kzplay {

// "<dir>/<recording>-<HH-MM-SS.mmm>.<ext>": timeMs is the wall-clock time
// of the picture, or its play time for recordings without a start time.
std::string SnapshotName(const std::string& dir, const std::string& recordingPath, int64_t timeMs,
                         const std::string& format);

// The port's last picture into path, as PNG or BMP by its extension.
bool SavePortPicture(KZ_PORT port, const std::string& path, std::string* error);

// A 24-bit BMP as the library writes it; false for anything else.
bool ReadBmp24(const std::string& path, RgbImage* out);

}  // namespace kzplay
