// What the picture exports need of a port: its two copies of the colour
// records and a whole copy of the picture it showed last.
//
// Snapshots run on the application's thread while the play thread decodes
// the next frame into the port's picture buffer. So presentation publishes
// each shown picture into ShownPicture (one copy under its lock, after the
// colour adjustment) and a snapshot copies it out under the same lock: a
// snapshot is always one whole picture, never the halves of two.
#pragma once
#include <atomic>
#include <cstdint>

#include "output/colour.h"
#include "platform/lock.h"

namespace kz {

class ShownPicture {
public:
  // The port's picture buffer holds at most 720 x 576 pixels.
  static constexpr int32_t kMaxWidth = 720;
  static constexpr int32_t kMaxHeight = 576;
  static constexpr uint32_t kMaxBytes = kMaxWidth * kMaxHeight * 2;

  ShownPicture() = default;
  ~ShownPicture();
  ShownPicture(const ShownPicture&) = delete;
  ShownPicture& operator=(const ShownPicture&) = delete;

  // Presentation: the packed picture (rows 2 x width bytes) as it was shown.
  // False, and nothing kept, for an empty or too large picture or when the
  // copy buffer cannot be had.
  bool Publish(const uint8_t* picture, int32_t width, int32_t height);
  // No picture shown any more (a new file or stream).
  void Forget();
  bool HasPicture() const;

  // Snapshot side: copies the last shown picture into out (kMaxBytes room)
  // and gives its size; false when none was shown.
  bool CopyOut(uint8_t* out, int32_t& width, int32_t& height) const;

private:
  mutable platform::CriticalSection lock_;
  uint8_t* pixels_ = nullptr;  // kMaxBytes, allocated at the first Publish
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool shown_ = false;
};

struct PictureState {
  VideoColorRecords colour;         // the port's copy: KZ_PLAY_GetVideoColor
  VideoColorRecords displayColour;  // the display's copy: AdjustPicture uses record 0
  ShownPicture lastShown;
};

// KZ_PLAY_SnapShot after its port checks: writes the last shown picture as
// a 24-bit BMP. 0 for an empty name or one of 128 characters or more, when
// no picture was shown, or when memory or the file cannot be had.
int32_t SaveSnapshot(const ShownPicture& shown, const char* fileName);

// The picture state of port index 0..127 (nullptr outside).
PictureState* PictureStateAt(int32_t portIndex);

}  // namespace kz
