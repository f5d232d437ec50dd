#include "output/display_surface.h"

#include <cstddef>
#include <cstring>

#include "platform/thread.h"

namespace kz {

using platform::Rect;

Rect DisplaySurface::SharedRect::Load() const {
  for (;;) {
    uint32_t before = sequence.load(std::memory_order_acquire);
    if (before & 1u) {
      platform::YieldThread();
      continue;
    }
    Rect r{left.load(std::memory_order_relaxed), top.load(std::memory_order_relaxed),
           right.load(std::memory_order_relaxed), bottom.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) == before) return r;
  }
}

void DisplaySurface::SharedRect::Store(const Rect& r) {
  uint32_t current = sequence.load(std::memory_order_relaxed);
  // One writer at a time: take the count from even to odd.
  while ((current & 1u) || !sequence.compare_exchange_weak(current, current + 1, std::memory_order_acquire)) {
    platform::YieldThread();
    current = sequence.load(std::memory_order_relaxed);
  }
  std::atomic_thread_fence(std::memory_order_release);
  left.store(r.left, std::memory_order_relaxed);
  top.store(r.top, std::memory_order_relaxed);
  right.store(r.right, std::memory_order_relaxed);
  bottom.store(r.bottom, std::memory_order_relaxed);
  sequence.store(current + 2, std::memory_order_release);
}

DisplaySurface::DisplaySurface() {
  for (int i = 0; i < kRegions; ++i) {
    window_[i].store(0);
    enabled_[i].store(i == 0 ? 1 : 0);
    screenRect_[i] = Rect{0, 0, 0, 0};
  }
  sourceRect_[0].Store(Rect{0, 0, 352, 288});
  screenRect_[0] = Rect{0, 0, 352, 288};
}

DisplaySurface::~DisplaySurface() { ReleaseSurfaces(); }

void DisplaySurface::ReleaseCreated(bool device, bool primary, bool clipper, bool video) {
  if (video) videoSurface_.reset();
  if (clipper) clipper_.reset();
  if (primary) primary_.reset();
  if (device) directDraw_.reset();
}

int32_t DisplaySurface::CreateSurfaces() {
  if (created_) return 1;
  directDraw_ = platform::CreateVideoDevice();
  if (!directDraw_) return 0;
  if (!directDraw_->SetCooperativeLevel(0)) {
    ReleaseCreated(true, false, false, false);
    return 0;
  }
  primary_ = directDraw_->CreatePrimary();
  if (!primary_) {
    ReleaseCreated(true, false, false, false);
    return 0;
  }
  int32_t pitch = 0, screenWidth = 0;
  if (primary_->Describe(&pitch, &screenWidth) && screenWidth > 0)
    primaryBytesPerPixel_ = static_cast<uint32_t>(pitch / screenWidth);
  else
    primaryBytesPerPixel_ = 0;  // a screen of no width tells nothing; never divide by it
  if (!directDraw_->GetCaps()) {
    ReleaseCreated(true, true, false, false);
    return 0;
  }
  clipper_ = directDraw_->CreateClipper();
  if (!clipper_) {
    ReleaseCreated(true, true, false, false);
    return 0;
  }
  videoSurface_ = directDraw_->CreateYuy2Surface(width_.load(), height_.load());
  if (!videoSurface_) {
    ReleaseCreated(true, true, true, false);
    return 0;
  }
  platform::SurfaceLock lock;
  if (!videoSurface_->Lock(platform::kLockWait, &lock)) {
    ReleaseCreated(true, true, true, true);
    return 0;
  }
  videoPitch_ = lock.pitch;
  videoSurface_->Unlock();
  created_ = true;
  return 1;
}

void DisplaySurface::ReleaseSurfaces() {
  ReleaseCreated(true, true, true, true);
  created_ = false;
}

void DisplaySurface::SetMainWindow(WindowHandle window) {
  window_[0].store(window);
  enabled_[0].store(1);
}

int32_t DisplaySurface::SetRegion(uint32_t index, const Rect* source, WindowHandle window, int32_t enable) {
  if (index >= static_cast<uint32_t>(kRegions)) return 0;
  window_[index].store(window);
  if (source)
    sourceRect_[index].Store(*source);
  else
    sourceRect_[index].Store(Rect{0, 0, width_.load(), height_.load()});
  enabled_[index].store(enable);
  return 1;
}

DisplaySurface::WindowHandle DisplaySurface::RegionWindow(uint32_t index) const {
  return index < static_cast<uint32_t>(kRegions) ? window_[index].load() : 0;
}
bool DisplaySurface::RegionEnabled(uint32_t index) const {
  return index < static_cast<uint32_t>(kRegions) && enabled_[index].load() != 0;
}
Rect DisplaySurface::SourceRect(uint32_t index) const {
  return index < static_cast<uint32_t>(kRegions) ? sourceRect_[index].Load() : Rect{0, 0, 0, 0};
}
Rect DisplaySurface::ScreenRect(uint32_t index) const {
  return index < static_cast<uint32_t>(kRegions) ? screenRect_[index] : Rect{0, 0, 0, 0};
}

// Region 0 shows one column and one row less than the picture: its right
// and bottom edges name the last column and row.
void DisplaySurface::ResetMainSource() {
  sourceRect_[0].Store(Rect{0, 0, width_.load() - 1, height_.load() - 1});
}

bool DisplaySurface::PrepareFor(int32_t width, int32_t height) {
  if (!created_) {
    width_.store(width);
    height_.store(height);
    if (!CreateSurfaces()) return false;
    ResetMainSource();
  } else if (width != width_.load() || height != height_.load()) {
    ReleaseSurfaces();
    width_.store(width);
    height_.store(height);
    if (!CreateSurfaces()) return false;
    ResetMainSource();
  }
  return directDraw_ && videoSurface_ && primary_;
}

void DisplaySurface::ReadScreenRects(Rect* out) {
  for (int i = 0; i < kRegions; ++i) {
    WindowHandle window = window_[i].load();
    if (!window) {
      out[i] = screenRect_[i];
      continue;
    }
    Rect r{0, 0, 0, 0};
    directDraw_->ClientRectOnScreen(window, &r);
    out[i] = r;
  }
}

bool DisplaySurface::BindWindow(WindowHandle window) {
  if (!directDraw_->SetCooperativeLevel(window)) {
    // Dark until the surfaces are made again (a new size, or a new open).
    directDraw_.reset();
    return false;
  }
  if (!clipper_->SetWindow(window)) return false;
  return primary_->SetClipper(clipper_.get());
}

int32_t DisplaySurface::Present(uint8_t* picture, int32_t width, int32_t height) {
  if (!picture || width <= 0 || height <= 0) return 0;
  if (!PrepareFor(width, height)) return 0;
  const VideoColorRecord record = colourSource_.load()->Load(0);
  ReadScreenRects(screenRect_);
  if (primary_->IsLost()) primary_->Restore();
  if (videoSurface_->IsLost()) videoSurface_->Restore();
  platform::SurfaceLock lock;
  // A busy surface drops this picture rather than stall the play thread;
  // the picture kept for redraws and snapshots is adjusted all the same.
  if (!videoSurface_->Lock(platform::kLockDoNotWait, &lock)) {
    AdjustPicture(picture, width, height, record);
    return 0;
  }
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture + static_cast<size_t>(y) * rowBytes;
    AdjustPicture(row, width, 1, record);
    std::memcpy(lock.bits + static_cast<std::ptrdiff_t>(y) * lock.pitch, row, rowBytes);
  }
  videoSurface_->Unlock();
  for (int i = 0; i < kRegions; ++i) {
    if (!enabled_[i].load()) continue;
    if (!BindWindow(window_[i].load())) return 0;
    Rect& screen = screenRect_[i];
    // The blit keeps an even count of edge-to-edge columns.
    if ((screen.right - screen.left + 1) % 2 != 0) screen.right -= 1;
    const Rect source = sourceRect_[i].Load();
    primary_->Blt(screen, videoSurface_.get(), &source, platform::kBlitDoNotWait);
  }
  return 0;
}

int32_t DisplaySurface::Present(const FrameRecord& frame) {
  return Present(frame.picture, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
}

void DisplaySurface::Redraw(const uint8_t* picture, int32_t width, int32_t height) {
  if (!picture || width <= 0 || height <= 0) return;
  if (!PrepareFor(width, height)) return;
  if (videoSurface_->IsLost()) videoSurface_->Restore();
  Rect screen[kRegions];
  ReadScreenRects(screen);
  platform::SurfaceLock lock;
  if (!videoSurface_->Lock(platform::kLockWait | platform::kLockWriteOnly, &lock)) return;
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(lock.bits + static_cast<std::ptrdiff_t>(y) * lock.pitch, picture + static_cast<size_t>(y) * rowBytes,
                rowBytes);
  videoSurface_->Unlock();
  if (primary_->IsLost()) primary_->Restore();
  for (int i = 0; i < kRegions; ++i) {
    if (!enabled_[i].load()) continue;
    if (!BindWindow(window_[i].load())) return;
    const Rect source = sourceRect_[i].Load();
    primary_->Blt(screen[i], videoSurface_.get(), &source, platform::kBlitWait | platform::kBlitAsync);
  }
}

void DisplaySurface::Redraw(const FrameRecord& frame) {
  Redraw(frame.picture, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
}

}  // namespace kz
