// The display that belongs to no port: one YUY2 video surface of a fixed
// picture size, shown in up to 16 windows, each with its own source
// rectangle. The application owns it through its address and calls it from
// one thread at a time.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/video_surface.h"
#include "platform/window.h"

namespace kz {

class DrawContext {
public:
  static constexpr int32_t kSlots = 16;
  using Rect = platform::Rect;
  using WindowHandle = platform::WindowHandle;

  // A context for width x height pictures; null only when memory runs out.
  // When the display cannot be set up the context is still made, without
  // display objects, and every show call does nothing.
  static DrawContext* Create(int32_t width, int32_t height);
  ~DrawContext();  // video surface, clipper, primary, device; in that order
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  // A window already registered gets the new rectangle; else the first free
  // slot. 0 when all 16 slots are taken.
  int32_t AddWindow(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h);
  // 1, or 0 when the window is not registered. The slot keeps its rectangle.
  int32_t DelWindow(WindowHandle window);
  // The whole picture into the window's client area. Always 1.
  int32_t ShowPicture(WindowHandle window, const uint8_t* picture, int32_t width, int32_t height);
  // Each registered window with its slot's rectangle. 0 when a step for a
  // window fails (the rest are not drawn), else 1.
  int32_t ShowPictureEx(const uint8_t* picture, int32_t width, int32_t height);
  // 0 when the primary is not lost (or missing), else the restore result.
  int32_t RestoreSurface();

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t VideoPitch() const { return videoPitch_; }
  bool HasDisplay() const { return directDraw_ && primary_ && videoSurface_; }
  WindowHandle SlotWindow(int32_t slot) const { return slot >= 0 && slot < kSlots ? windows_[slot] : 0; }
  Rect SlotSource(int32_t slot) const { return slot >= 0 && slot < kSlots ? sourceRects_[slot] : Rect{0, 0, 0, 0}; }

private:
  DrawContext(int32_t width, int32_t height);
  void SetUp();
  void CopyPicture(const uint8_t* picture, int32_t width, int32_t height);
  // The client area on screen with its left edge made even.
  Rect Destination(WindowHandle window);
  bool BindWindow(WindowHandle window);

  std::unique_ptr<platform::VideoDevice> directDraw_;
  std::unique_ptr<platform::VideoSurface> primary_;
  std::unique_ptr<platform::VideoClipper> clipper_;
  std::unique_ptr<platform::VideoSurface> videoSurface_;
  int32_t videoPitch_ = 0;
  Rect sourceRects_[kSlots] = {};
  WindowHandle windows_[kSlots] = {};
  int32_t width_ = 0, height_ = 0;
};

}  // namespace kz
