#include "output/draw_context.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace kz {

using platform::Rect;

DrawContext::DrawContext(int32_t width, int32_t height) : width_(width), height_(height) {}

DrawContext* DrawContext::Create(int32_t width, int32_t height) {
  auto* context = new (std::nothrow) DrawContext(width, height);
  if (!context) return nullptr;
  context->SetUp();
  context->sourceRects_[0] = Rect{0, 0, width - 1, height - 1};
  return context;
}

void DrawContext::SetUp() {
  directDraw_ = platform::CreateVideoDevice();
  if (!directDraw_) return;
  bool ok = directDraw_->SetCooperativeLevel(0);
  if (ok) ok = (primary_ = directDraw_->CreatePrimary()) != nullptr;
  if (ok) ok = (clipper_ = directDraw_->CreateClipper()) != nullptr;
  if (ok) ok = (videoSurface_ = directDraw_->CreateYuy2Surface(width_, height_)) != nullptr;
  if (!ok) {
    videoSurface_.reset();
    clipper_.reset();
    primary_.reset();
    directDraw_.reset();
    return;
  }
  platform::SurfaceLock lock;
  if (!videoSurface_->Lock(platform::kLockWait | platform::kLockWriteOnly, &lock)) {
    videoSurface_.reset();
    return;
  }
  videoPitch_ = lock.pitch;
  videoSurface_->Unlock();
}

DrawContext::~DrawContext() {
  videoSurface_.reset();
  clipper_.reset();
  primary_.reset();
  directDraw_.reset();
}

int32_t DrawContext::AddWindow(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h) {
  const Rect source{x, y, x + w - 1, y + h - 1};
  for (int32_t i = 0; i < kSlots; ++i) {
    if (windows_[i] == window) {
      sourceRects_[i] = source;
      return 1;
    }
  }
  for (int32_t i = 0; i < kSlots; ++i) {
    if (windows_[i] == 0) {
      windows_[i] = window;
      sourceRects_[i] = source;
      return 1;
    }
  }
  return 0;
}

int32_t DrawContext::DelWindow(WindowHandle window) {
  for (int32_t i = 0; i < kSlots; ++i) {
    if (windows_[i] == window) {
      windows_[i] = 0;
      return 1;
    }
  }
  return 0;
}

// Rows of the picture as far as the surface reaches; the picture may be
// another size than the context.
void DrawContext::CopyPicture(const uint8_t* picture, int32_t width, int32_t height) {
  if (!picture || width <= 0 || height <= 0) return;
  platform::SurfaceLock lock;
  if (!videoSurface_->Lock(platform::kLockWait | platform::kLockWriteOnly, &lock)) return;
  const int32_t rows = std::min(height, height_);
  const size_t rowBytes = static_cast<size_t>(std::min(width, width_)) * 2;
  const size_t sourcePitch = static_cast<size_t>(width) * 2;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(lock.bits + static_cast<std::ptrdiff_t>(y) * lock.pitch, picture + static_cast<size_t>(y) * sourcePitch,
                rowBytes);
  videoSurface_->Unlock();
}

Rect DrawContext::Destination(WindowHandle window) {
  Rect r{0, 0, 0, 0};
  directDraw_->ClientRectOnScreen(window, &r);
  r.left -= r.left % 2;
  return r;
}

bool DrawContext::BindWindow(WindowHandle window) {
  return directDraw_->SetCooperativeLevel(window) && clipper_->SetWindow(window) &&
         primary_->SetClipper(clipper_.get());
}

int32_t DrawContext::ShowPicture(WindowHandle window, const uint8_t* picture, int32_t width, int32_t height) {
  if (!HasDisplay()) return 1;
  if (videoSurface_->IsLost()) videoSurface_->Restore();
  const Rect destination = Destination(window);
  CopyPicture(picture, width, height);
  if (primary_->IsLost()) primary_->Restore();
  if (!BindWindow(window)) return 1;
  // The whole picture, as far as it fits the surface.
  const Rect source{0, 0, std::min(width, width_), std::min(height, height_)};
  primary_->Blt(destination, videoSurface_.get(), &source, platform::kBlitWait | platform::kBlitAsync);
  return 1;
}

int32_t DrawContext::ShowPictureEx(const uint8_t* picture, int32_t width, int32_t height) {
  if (!HasDisplay()) return 1;
  if (videoSurface_->IsLost()) videoSurface_->Restore();
  CopyPicture(picture, width, height);
  Rect destinations[kSlots] = {};
  for (int32_t i = 0; i < kSlots; ++i) {
    if (windows_[i]) destinations[i] = Destination(windows_[i]);
  }
  if (primary_->IsLost()) primary_->Restore();
  for (int32_t i = 0; i < kSlots; ++i) {
    if (!windows_[i]) continue;
    if (!BindWindow(windows_[i])) return 0;
    if (!primary_->Blt(destinations[i], videoSurface_.get(), &sourceRects_[i],
                       platform::kBlitWait | platform::kBlitAsync))
      return 0;
  }
  return 1;
}

int32_t DrawContext::RestoreSurface() {
  if (!primary_ || !primary_->IsLost()) return 0;
  return primary_->Restore();
}

}  // namespace kz
