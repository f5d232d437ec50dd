// A video-surface backend that draws nothing and records what would have
// been drawn: the display objects made and released, every call in order,
// every blit with its rectangles and the picture the surface held. Steps
// can be made to fail. For tests of the display rules; install it with
// InstallDisplayRecorder, which replaces the system backend of every later
// display device.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video_surface.h"
#include "platform/window.h"

namespace kz {

struct RecordedBlit {
  int32_t device = 0;                 // 1, 2, ... in order of creation
  platform::WindowHandle window = 0;  // the clipper's window
  platform::Rect destination{};
  platform::Rect source{};
  bool hadSourceRect = false;
  uint32_t flags = 0;
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  std::vector<uint8_t> picture;  // the surface's rows as blitted, 2 x width bytes each
};

struct DisplayRecorder {
  // ---- Settings ----
  // Client rectangles on screen per window; unknown windows have none.
  std::map<platform::WindowHandle, platform::Rect> clientRects;
  // Step name -> how many more calls fail (-1: all). Names: "CreateDevice",
  // "SetCooperativeLevel" (with a window), "SetCooperativeLevel0" (none),
  // "CreatePrimary", "GetCaps", "CreateClipper", "CreateYuy2Surface", "Lock"
  // (waiting), "LockNoWait", "SetWindow", "SetClipper", "Blt", "Restore".
  std::map<std::string, int32_t> failures;
  bool primaryLost = false;  // reported lost until restored
  bool surfaceLost = false;
  int32_t pitchPadding = 32;  // video pitch = 2 x width + padding
  int32_t screenWidth = 1024, screenBytesPerPixel = 4;

  // ---- Records ----
  int32_t devicesCreated = 0, devicesReleased = 0;
  int32_t surfacesCreated = 0, surfacesReleased = 0;
  std::vector<std::pair<int32_t, int32_t>> surfaceSizes;  // of each YUY2 surface made
  int32_t primaryRestores = 0, surfaceRestores = 0;
  std::vector<std::string> calls;  // e.g. "SetCooperativeLevel(0)", "Release(videoSurface)"
  std::vector<RecordedBlit> blits;

  bool Fails(const std::string& step);  // consumes one failure
  void Clear();                         // records and settings
  std::mutex mutex;                     // held by every backend call
};

// The recorder the installed backend writes to.
DisplayRecorder& TheDisplayRecorder();
// Clears the recorder and makes it the backend of every later device.
void InstallDisplayRecorder();
// Back to the system backend.
void RemoveDisplayRecorder();

}  // namespace kz
