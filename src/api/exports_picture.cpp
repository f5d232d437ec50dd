// Colour settings and BMP snapshots of a port.
#include "api/export_frame.h"
#include "output/bmp.h"
#include "output/colour.h"
#include "output/picture_state.h"

using namespace kz;
using namespace kz::api;

namespace {

// The picture state of the port a reference names, or nullptr.
PictureState* StateOf(int32_t reference) { return PictureStateAt(ResolvePort(reference)); }

}  // namespace

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_SetVideoColor(KZ_PORT port, int32_t brightness, int32_t contrast, int32_t saturation,
                                     int32_t hue, int32_t region) {
  PictureState* state = StateOf(port);
  if (state == nullptr) return 0;
  const VideoColorRecord record = MakeVideoColorRecord(brightness, contrast, saturation, hue);
  // Both copies get the same values; the display's shows from the next
  // presented picture. A region outside 0..3 stores nothing.
  state->colour.Store(region, record);
  state->displayColour.Store(region, record);
  return 1;
}

KZ_API KZ_BOOL KZ_PLAY_GetVideoColor(KZ_PORT port, int32_t* brightness, int32_t* contrast, int32_t* saturation,
                                     int32_t* hue, int32_t region) {
  PictureState* state = StateOf(port);
  if (state == nullptr) return 0;
  VideoColorRecord record;
  if (!state->colour.Load(region, record)) return 1;
  const VideoColorSettings s = ReadVideoColorRecord(record);
  if (brightness != nullptr) *brightness = s.brightness;
  if (contrast != nullptr) *contrast = s.contrast;
  if (saturation != nullptr) *saturation = s.saturation;
  if (hue != nullptr) *hue = s.hue;
  return 1;
}

KZ_API KZ_BOOL KZ_PLAY_SnapShot(KZ_PORT port, const char* fileName) {
  return WithPort(port, 0, [&](PlayerPort& player) -> KZ_BOOL {
    // The picture is the copy presentation published after its last Present
    // (range-expanded, with text and colour adjustment), taken whole.
    if (!player.IsPlaying()) return 0;
    PictureState* state = StateOf(port);
    return state != nullptr ? SaveSnapshot(state->lastShown, fileName) : 0;
  });
}

KZ_API KZ_BOOL KZ_PLAY_ConvertToBMPFile(KZ_PORT port, const uint8_t* buffer, int32_t /*size*/, int32_t width,
                                        int32_t height, int32_t type, const char* fileName) {
  return WithPort(port, 0, [&](PlayerPort& player) -> KZ_BOOL {
    switch (ConvertToBmpFile(buffer, width, height, type, fileName)) {
      case BmpResult::kWritten: return 1;
      case BmpResult::kEmptyName: player.SetLastError(2); return 0;
      case BmpResult::kNotCreated: player.SetLastError(9); return 0;
      case BmpResult::kFailed: return 0;
    }
    return 0;
  });
}

}  // extern "C"
