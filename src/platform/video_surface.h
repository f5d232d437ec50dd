// Video surfaces: a YUY2 picture surface stretched onto the screen, clipped
// to a window. The objects follow the DirectDraw 7 model that the display
// code is written against (device, primary surface, clipper, off-screen
// surface), so the Windows backend is a thin wrapper and the X11 backend
// gives each object the same meaning:
//  - device: one X connection of its own (threads never share Xlib state);
//  - primary: the screen; a blit to it lands in the clipper's window;
//  - YUY2 surface: an XVideo shared-memory image where the server has a YUY2
//    adaptor, else client memory converted to the window's visual and
//    stretched in software into a shared-memory image (KZPLAY_NO_XVIDEO=1
//    in the environment takes the software path on any server).
// Every failure is reported by a false or null result only; nothing is
// printed and nothing ends the process.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/window.h"

namespace kz::platform {

// Lock flags (DDLOCK_WAIT, DDLOCK_DONOTWAIT, DDLOCK_WRITEONLY).
constexpr uint32_t kLockWait = 1;
constexpr uint32_t kLockDoNotWait = 2;
constexpr uint32_t kLockWriteOnly = 4;
// Blit flags (DDBLT_WAIT, DDBLT_DONOTWAIT, DDBLT_ASYNC).
constexpr uint32_t kBlitWait = 1;
constexpr uint32_t kBlitDoNotWait = 2;
constexpr uint32_t kBlitAsync = 4;

struct SurfaceLock {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
};

class VideoClipper {
public:
  virtual ~VideoClipper() = default;
  // Clips later blits of the primary that uses this clipper to the window.
  virtual bool SetWindow(WindowHandle window) = 0;
};

class VideoSurface {
public:
  virtual ~VideoSurface() = default;
  virtual bool IsLost() = 0;
  virtual int32_t Restore() = 0;  // 0 when restored
  // Pitch and width in pixels of the surface (GetSurfaceDesc).
  virtual bool Describe(int32_t* pitch, int32_t* width) = 0;
  // Locks the whole surface. With kLockDoNotWait a busy surface fails at once.
  virtual bool Lock(uint32_t flags, SurfaceLock* lock) = 0;
  virtual void Unlock() = 0;
  // Primary surface only.
  virtual bool SetClipper(VideoClipper* clipper) = 0;
  // Stretches sourceRect of source (the whole surface when null) onto
  // destination (screen coordinates), clipped to the clipper's window.
  // Rectangles are as Windows' RECT: right and bottom exclusive.
  virtual bool Blt(const Rect& destination, VideoSurface* source, const Rect* sourceRect, uint32_t flags) = 0;
};

class VideoDevice {
public:
  virtual ~VideoDevice() = default;
  // Window 0: no window. Normal (shared) use of the display.
  virtual bool SetCooperativeLevel(WindowHandle window) = 0;
  virtual std::unique_ptr<VideoSurface> CreatePrimary() = 0;
  virtual bool GetCaps() = 0;
  virtual std::unique_ptr<VideoClipper> CreateClipper() = 0;
  // A width x height YUY2 surface in video memory; null when there is none.
  virtual std::unique_ptr<VideoSurface> CreateYuy2Surface(int32_t width, int32_t height) = 0;
  // ClientRectOnScreen of window.h through this device's own connection.
  virtual bool ClientRectOnScreen(WindowHandle window, Rect* rect) = 0;
};

// The system backend: DirectDrawCreateEx on Windows, an X connection on
// Linux. Null when there is no display.
std::unique_ptr<VideoDevice> CreateSystemVideoDevice();

using VideoDeviceFactory = std::unique_ptr<VideoDevice> (*)();

namespace detail {
inline std::atomic<VideoDeviceFactory>& VideoDeviceFactorySlot() {
  static std::atomic<VideoDeviceFactory> slot{nullptr};
  return slot;
}
}  // namespace detail

// Makes every later CreateVideoDevice use factory (null: the system
// backend again). Tests install a recording backend this way. Returns the
// factory that was installed before.
inline VideoDeviceFactory SetVideoDeviceFactory(VideoDeviceFactory factory) {
  return detail::VideoDeviceFactorySlot().exchange(factory);
}

inline std::unique_ptr<VideoDevice> CreateVideoDevice() {
  VideoDeviceFactory factory = detail::VideoDeviceFactorySlot().load();
  return factory ? factory() : CreateSystemVideoDevice();
}

}  // namespace kz::platform
