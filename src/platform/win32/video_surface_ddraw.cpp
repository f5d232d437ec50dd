// Video surfaces on Windows: DirectDraw 7. Each object wraps one COM
// interface and releases it when destroyed; DirectDraw's own reference
// counts keep the device alive while a surface made from it exists.
#include <windows.h>
#include <ddraw.h>

#include "platform/video_surface.h"
#include "platform/window.h"

namespace kz::platform {
namespace {

DWORD LockFlags(uint32_t flags) {
  DWORD f = 0;
  if (flags & kLockWait) f |= DDLOCK_WAIT;
  if (flags & kLockDoNotWait) f |= DDLOCK_DONOTWAIT;
  if (flags & kLockWriteOnly) f |= DDLOCK_WRITEONLY;
  return f;
}

DWORD BlitFlags(uint32_t flags) {
  DWORD f = 0;
  if (flags & kBlitWait) f |= DDBLT_WAIT;
  if (flags & kBlitDoNotWait) f |= DDBLT_DONOTWAIT;
  if (flags & kBlitAsync) f |= DDBLT_ASYNC;
  return f;
}

// Wine's DirectDraw (8.0) differs from the display drivers in two ways that
// matter here: it accepts a YUY2 surface in video memory but never shows
// what is written into it (its blitter converts YUY2 only from system
// memory), and it refuses YUY2 source rectangles whose left or right edge is
// odd. There, and only there, the surface goes to system memory and source
// edges are widened to the pixel pair.
bool RunningOnWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

class DDrawClipper : public VideoClipper {
public:
  explicit DDrawClipper(IDirectDrawClipper* c) : clipper_(c) {}
  ~DDrawClipper() override { clipper_->Release(); }
  bool SetWindow(WindowHandle window) override {
    return SUCCEEDED(clipper_->SetHWnd(0, reinterpret_cast<HWND>(window)));
  }
  IDirectDrawClipper* get() const { return clipper_; }

private:
  IDirectDrawClipper* clipper_;
};

class DDrawSurface : public VideoSurface {
public:
  explicit DDrawSurface(IDirectDrawSurface7* s) : surface_(s) {}
  ~DDrawSurface() override { surface_->Release(); }
  bool IsLost() override { return surface_->IsLost() == DDERR_SURFACELOST; }
  int32_t Restore() override { return static_cast<int32_t>(surface_->Restore()); }
  bool Describe(int32_t* pitch, int32_t* width) override {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (FAILED(surface_->GetSurfaceDesc(&desc))) return false;
    *pitch = desc.lPitch;
    *width = static_cast<int32_t>(desc.dwWidth);
    return true;
  }
  bool Lock(uint32_t flags, SurfaceLock* lock) override {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (FAILED(surface_->Lock(nullptr, &desc, LockFlags(flags), nullptr)) || !desc.lpSurface) return false;
    lock->bits = static_cast<uint8_t*>(desc.lpSurface);
    lock->pitch = desc.lPitch;
    return true;
  }
  void Unlock() override { surface_->Unlock(nullptr); }
  bool SetClipper(VideoClipper* clipper) override {
    auto* c = static_cast<DDrawClipper*>(clipper);
    return c && surface_->SetClipper(c->get()) == DD_OK;
  }
  bool Blt(const Rect& destination, VideoSurface* source, const Rect* sourceRect, uint32_t flags) override {
    auto* s = static_cast<DDrawSurface*>(source);
    RECT dst{destination.left, destination.top, destination.right, destination.bottom};
    RECT src{};
    if (sourceRect) src = RECT{sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
    if (sourceRect && RunningOnWine()) {
      src.left &= ~1L;
      src.right += src.right & 1L;
    }
    return SUCCEEDED(surface_->Blt(&dst, s ? s->surface_ : nullptr, sourceRect ? &src : nullptr, BlitFlags(flags),
                                   nullptr));
  }

private:
  IDirectDrawSurface7* surface_;
};

class DDrawDevice : public VideoDevice {
public:
  explicit DDrawDevice(IDirectDraw7* dd) : dd_(dd) {}
  ~DDrawDevice() override { dd_->Release(); }
  bool SetCooperativeLevel(WindowHandle window) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    // A window that does not exist (any more) is refused here: some
    // DirectDraw implementations accept it, build their presentation state
    // on it and fault later, on another thread.
    if (hwnd && !IsWindow(hwnd)) return false;
    return SUCCEEDED(dd_->SetCooperativeLevel(hwnd, DDSCL_NORMAL));
  }
  std::unique_ptr<VideoSurface> CreatePrimary() override {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);  // 124
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* surface = nullptr;
    if (FAILED(dd_->CreateSurface(&desc, &surface, nullptr)) || !surface) return nullptr;
    return std::make_unique<DDrawSurface>(surface);
  }
  bool GetCaps() override {
    DDCAPS caps{};
    caps.dwSize = sizeof(caps);  // 380
    return SUCCEEDED(dd_->GetCaps(&caps, nullptr));
  }
  std::unique_ptr<VideoClipper> CreateClipper() override {
    IDirectDrawClipper* clipper = nullptr;
    if (FAILED(dd_->CreateClipper(0, &clipper, nullptr)) || !clipper) return nullptr;
    return std::make_unique<DDrawClipper>(clipper);
  }
  std::unique_ptr<VideoSurface> CreateYuy2Surface(int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0) return nullptr;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);  // 32
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    desc.ddsCaps.dwCaps =
        DDSCAPS_OFFSCREENPLAIN | (RunningOnWine() ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
    IDirectDrawSurface7* surface = nullptr;
    if (FAILED(dd_->CreateSurface(&desc, &surface, nullptr)) || !surface) return nullptr;
    return std::make_unique<DDrawSurface>(surface);
  }
  bool ClientRectOnScreen(WindowHandle window, Rect* rect) override {
    return platform::ClientRectOnScreen(window, rect);
  }

private:
  IDirectDraw7* dd_;
};

static_assert(sizeof(DDSURFACEDESC2) == 124, "DDSURFACEDESC2 is 124 bytes");
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT is 32 bytes");

}  // namespace

std::unique_ptr<VideoDevice> CreateSystemVideoDevice() {
  IDirectDraw7* dd = nullptr;
  if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)) || !dd)
    return nullptr;
  return std::make_unique<DDrawDevice>(dd);
}

}  // namespace kz::platform
