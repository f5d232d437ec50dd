// Video surfaces on X11. Every device has its own connection; a surface, the
// clipper and the primary keep that connection alive between them, so any
// release order is safe.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xvlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/x11_connection.h"
#include "platform/posix/yuy2_stretch.h"
#include "platform/video_surface.h"

namespace kz::platform {
namespace {

constexpr int kFourccYuy2 = 0x32595559;  // 'Y' 'U' 'Y' '2'

using ConnectionPtr = std::shared_ptr<x11::Connection>;

// A shared-memory segment attached to the server; detached when destroyed.
struct ShmSegment {
  XShmSegmentInfo info{};
  bool attached = false;
  Display* display = nullptr;

  bool Create(x11::Connection& c, size_t bytes) {
    display = c.display;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // Marked for removal now, so the segment goes away with its last user
    // even when this process ends abruptly.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
      info.shmaddr = nullptr;
      return false;
    }
    info.readOnly = False;
    uint32_t before = c.errors.load();
    attached = XShmAttach(c.display, &info) && c.SyncedWithoutErrors(before);
    return attached;
  }
  ~ShmSegment() {
    if (attached) {
      XShmDetach(display, &info);
      XSync(display, False);
    }
    if (info.shmaddr) shmdt(info.shmaddr);
  }
};

// What the device found out about XVideo on its connection.
// Shared by the device and its surfaces: the port stays grabbed while any
// of them is alive.
struct XvState {
  ConnectionPtr connection;
  bool probed = false;
  XvPortID port = 0;  // grabbed YUY2-capable port, 0 when none

  explicit XvState(ConnectionPtr c) : connection(std::move(c)) {}
  ~XvState() {
    if (port) XvUngrabPort(connection->display, port, CurrentTime);
  }
};

class X11Clipper : public VideoClipper {
public:
  explicit X11Clipper(ConnectionPtr c) : connection_(std::move(c)), window_(std::make_shared<Window>(0)) {}
  bool SetWindow(WindowHandle window) override {
    *window_ = static_cast<Window>(window);
    return true;
  }
  std::shared_ptr<Window> window() const { return window_; }

private:
  ConnectionPtr connection_;
  std::shared_ptr<Window> window_;
};

class X11Yuy2Surface : public VideoSurface {
public:
  X11Yuy2Surface(ConnectionPtr c, std::shared_ptr<XvState> xv) : connection_(std::move(c)), xv_(std::move(xv)) {}
  ~X11Yuy2Surface() override {
    if (image_) {
      image_->data = nullptr;
      XFree(image_);
    }
    shm_.reset();
  }

  bool Create(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || (width & 1) || width > 8192 || height > 8192) return false;
    width_ = width;
    height_ = height;
    if (xv_->port && CreateXvImage()) return true;
    // Software path: client memory, converted at every blit.
    pitch_ = (width * 2 + 15) & ~15;
    memory_.assign(static_cast<size_t>(pitch_) * static_cast<size_t>(height), 0);
    return true;
  }

  bool IsLost() override { return false; }
  int32_t Restore() override { return 0; }
  bool Describe(int32_t* pitch, int32_t* width) override {
    *pitch = pitch_;
    *width = width_;
    return true;
  }
  bool Lock(uint32_t, SurfaceLock* lock) override {
    // Blits finish before they return, so the surface is only busy while a
    // lock is held.
    if (locked_) return false;
    locked_ = true;
    lock->bits = Bits();
    lock->pitch = pitch_;
    return true;
  }
  void Unlock() override { locked_ = false; }
  bool SetClipper(VideoClipper*) override { return false; }
  bool Blt(const Rect&, VideoSurface*, const Rect*, uint32_t) override { return false; }

  uint8_t* Bits() {
    if (image_) return reinterpret_cast<uint8_t*>(image_->data) + image_->offsets[0];
    return memory_.data();
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  XvImage* xvImage() const { return image_; }
  XvPortID xvPort() const { return xv_->port; }
  bool xvShm() const { return shm_ != nullptr; }
  const x11::Connection* connection() const { return connection_.get(); }

private:
  bool CreateXvImage() {
    x11::Connection& c = *connection_;
    if (c.shm) {
      auto shm = std::make_unique<ShmSegment>();
      XvImage* image = XvShmCreateImage(c.display, xv_->port, kFourccYuy2, nullptr, width_, height_, &shm->info);
      if (image) {
        if (image->width == width_ && image->height == height_ && shm->Create(c, static_cast<size_t>(image->data_size))) {
          image->data = shm->info.shmaddr;
          image_ = image;
          shm_ = std::move(shm);
          pitch_ = image->pitches[0];
          return true;
        }
        XFree(image);
      }
    }
    plainData_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 2 + 64, 0);
    XvImage* image = XvCreateImage(c.display, xv_->port, kFourccYuy2, reinterpret_cast<char*>(plainData_.data()),
                                   width_, height_);
    if (!image) return false;
    if (image->width != width_ || image->height != height_ ||
        static_cast<size_t>(image->data_size) > plainData_.size()) {
      image->data = nullptr;
      XFree(image);
      return false;
    }
    image_ = image;
    pitch_ = image->pitches[0];
    return true;
  }

  ConnectionPtr connection_;
  std::shared_ptr<XvState> xv_;
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  bool locked_ = false;
  std::vector<uint8_t> memory_;     // software path
  std::vector<uint8_t> plainData_;  // XVideo without shared memory
  XvImage* image_ = nullptr;
  std::unique_ptr<ShmSegment> shm_;
};

// The screen. A blit lands in the window of the clipper set last.
class X11Primary : public VideoSurface {
public:
  explicit X11Primary(ConnectionPtr c) : connection_(std::move(c)) {}
  ~X11Primary() override { ReleaseScratch(); }

  bool IsLost() override { return false; }
  int32_t Restore() override { return 0; }
  bool Describe(int32_t* pitch, int32_t* width) override {
    Display* d = connection_->display;
    int depth = DefaultDepth(d, connection_->screen);
    int bitsPerPixel = 32;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(d, &count)) {
      for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) bitsPerPixel = formats[i].bits_per_pixel;
      }
      XFree(formats);
    }
    *width = DisplayWidth(d, connection_->screen);
    *pitch = *width * (bitsPerPixel / 8);
    return true;
  }
  bool Lock(uint32_t, SurfaceLock*) override { return false; }
  void Unlock() override {}
  bool SetClipper(VideoClipper* clipper) override {
    auto* x = dynamic_cast<X11Clipper*>(clipper);
    if (!x) return false;
    window_ = x->window();
    return true;
  }

  bool Blt(const Rect& destination, VideoSurface* source, const Rect* sourceRect, uint32_t) override {
    auto* surface = dynamic_cast<X11Yuy2Surface*>(source);
    if (!surface || surface->connection() != connection_.get() || !window_ || !*window_) return false;
    Rect src = sourceRect ? *sourceRect : Rect{0, 0, surface->width(), surface->height()};
    if (src.left < 0 || src.top < 0 || src.right > surface->width() || src.bottom > surface->height() ||
        src.left >= src.right || src.top >= src.bottom)
      return false;
    if (destination.left >= destination.right || destination.top >= destination.bottom) return false;

    x11::Connection& c = *connection_;
    Window window = *window_;
    uint32_t before = c.errors.load();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display, window, &attributes)) return false;
    Window child = 0;
    int originX = 0, originY = 0;
    if (!XTranslateCoordinates(c.display, window, c.root, 0, 0, &originX, &originY, &child)) return false;
    // Destination in window coordinates; the server clips to the window.
    Rect dest{destination.left - originX, destination.top - originY, destination.right - originX,
              destination.bottom - originY};
    GC gc = XCreateGC(c.display, window, 0, nullptr);
    bool ok = surface->xvImage() ? PutXv(*surface, window, gc, src, dest)
                                 : PutSoftware(*surface, window, gc, attributes, src, dest);
    XFreeGC(c.display, gc);
    // Waiting here means the surface and scratch memory are free again
    // when the blit returns.
    return c.SyncedWithoutErrors(before) && ok;
  }

private:
  bool PutXv(X11Yuy2Surface& surface, Window window, GC gc, const Rect& src, const Rect& dest) {
    Display* d = connection_->display;
    auto sw = static_cast<unsigned>(src.right - src.left), sh = static_cast<unsigned>(src.bottom - src.top);
    auto dw = static_cast<unsigned>(dest.right - dest.left), dh = static_cast<unsigned>(dest.bottom - dest.top);
    if (surface.xvShm())
      XvShmPutImage(d, surface.xvPort(), window, gc, surface.xvImage(), src.left, src.top, sw, sh, dest.left,
                    dest.top, dw, dh, False);
    else
      XvPutImage(d, surface.xvPort(), window, gc, surface.xvImage(), src.left, src.top, sw, sh, dest.left, dest.top,
                 dw, dh);
    return true;
  }

  bool PutSoftware(X11Yuy2Surface& surface, Window window, GC gc, const XWindowAttributes& attributes,
                   const Rect& src, const Rect& dest) {
    Rect visible{std::max(dest.left, 0), std::max(dest.top, 0), std::min(dest.right, attributes.width),
                 std::min(dest.bottom, attributes.height)};
    if (visible.left >= visible.right || visible.top >= visible.bottom) return true;
    int w = visible.right - visible.left, h = visible.bottom - visible.top;
    if (!EnsureScratch(attributes, w, h)) return false;
    PixelLayout layout;
    layout.redMask = static_cast<uint32_t>(scratch_->red_mask);
    layout.greenMask = static_cast<uint32_t>(scratch_->green_mask);
    layout.blueMask = static_cast<uint32_t>(scratch_->blue_mask);
    layout.bytesPerPixel = scratch_->bits_per_pixel / 8;
    layout.msbFirst = scratch_->byte_order == MSBFirst;
    StretchYuy2(surface.Bits(), surface.pitch(), src, dest, visible, layout,
                reinterpret_cast<uint8_t*>(scratch_->data), scratch_->bytes_per_line);
    Display* d = connection_->display;
    if (scratchShm_)
      XShmPutImage(d, window, gc, scratch_, 0, 0, visible.left, visible.top, static_cast<unsigned>(w),
                   static_cast<unsigned>(h), False);
    else
      XPutImage(d, window, gc, scratch_, 0, 0, visible.left, visible.top, static_cast<unsigned>(w),
                static_cast<unsigned>(h));
    return true;
  }

  // One scratch image per primary, grown as windows need, in the window's
  // visual; a shared-memory image where MIT-SHM works.
  bool EnsureScratch(const XWindowAttributes& attributes, int w, int h) {
    if (scratch_ && scratchVisual_ == attributes.visual && scratchDepth_ == attributes.depth && scratch_->width >= w &&
        scratch_->height >= h)
      return true;
    if (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor) return false;
    int width = std::max(w, scratch_ ? scratch_->width : 0), height = std::max(h, scratch_ ? scratch_->height : 0);
    ReleaseScratch();
    x11::Connection& c = *connection_;
    if (c.shm) {
      auto shm = std::make_unique<ShmSegment>();
      XImage* image = XShmCreateImage(c.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                      nullptr, &shm->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
      if (image) {
        if (shm->Create(c, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height))) {
          image->data = shm->info.shmaddr;
          scratch_ = image;
          scratchShm_ = std::move(shm);
        } else {
          XDestroyImage(image);
        }
      }
    }
    if (!scratch_) {
      XImage* image = XCreateImage(c.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                                   nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
      if (!image) return false;
      image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(height)));
      if (!image->data) {
        XDestroyImage(image);
        return false;
      }
      scratch_ = image;
    }
    int bpp = scratch_->bits_per_pixel;
    if (bpp != 16 && bpp != 24 && bpp != 32) {
      ReleaseScratch();
      return false;
    }
    scratchVisual_ = attributes.visual;
    scratchDepth_ = attributes.depth;
    return true;
  }

  void ReleaseScratch() {
    if (scratch_) {
      if (scratchShm_) scratch_->data = nullptr;  // the segment's, not malloc'd
      XDestroyImage(scratch_);
      scratch_ = nullptr;
    }
    scratchShm_.reset();
    scratchVisual_ = nullptr;
  }

  ConnectionPtr connection_;
  std::shared_ptr<Window> window_;
  XImage* scratch_ = nullptr;
  std::unique_ptr<ShmSegment> scratchShm_;
  Visual* scratchVisual_ = nullptr;
  int scratchDepth_ = 0;
};

class X11Device : public VideoDevice {
public:
  explicit X11Device(ConnectionPtr c) : connection_(c), xv_(std::make_shared<XvState>(c)) {}
  bool SetCooperativeLevel(WindowHandle) override { return true; }
  std::unique_ptr<VideoSurface> CreatePrimary() override { return std::make_unique<X11Primary>(connection_); }
  bool GetCaps() override { return true; }
  std::unique_ptr<VideoClipper> CreateClipper() override { return std::make_unique<X11Clipper>(connection_); }
  std::unique_ptr<VideoSurface> CreateYuy2Surface(int32_t width, int32_t height) override {
    ProbeXv();
    auto surface = std::make_unique<X11Yuy2Surface>(connection_, xv_);
    if (!surface->Create(width, height)) return nullptr;
    return surface;
  }
  bool ClientRectOnScreen(WindowHandle window, Rect* rect) override {
    return x11::ClientRect(*connection_, static_cast<Window>(window), rect);
  }

private:
  // Takes the first free port of an adaptor that puts YUY2 images.
  void ProbeXv() {
    if (xv_->probed) return;
    xv_->probed = true;
    if (const char* off = std::getenv("KZPLAY_NO_XVIDEO"); off && *off) return;
    Display* d = connection_->display;
    x11::LockSetup();
    unsigned int version, release, request, event, error;
    bool present = XvQueryExtension(d, &version, &release, &request, &event, &error) == Success;
    x11::UnlockSetup();
    if (!present) return;
    unsigned int count = 0;
    XvAdaptorInfo* adaptors = nullptr;
    if (XvQueryAdaptors(d, connection_->root, &count, &adaptors) != Success) return;
    for (unsigned int a = 0; a < count && !xv_->port; ++a) {
      const XvAdaptorInfo& info = adaptors[a];
      if (!(info.type & XvInputMask) || !(info.type & XvImageMask)) continue;
      int formatCount = 0;
      XvImageFormatValues* formats = XvListImageFormats(d, info.base_id, &formatCount);
      bool yuy2 = false;
      for (int f = 0; f < formatCount; ++f) yuy2 = yuy2 || formats[f].id == kFourccYuy2;
      if (formats) XFree(formats);
      if (!yuy2) continue;
      for (unsigned long p = 0; p < info.num_ports; ++p) {
        XvPortID port = info.base_id + p;
        if (XvGrabPort(d, port, CurrentTime) == Success) {
          xv_->port = port;
          break;
        }
      }
    }
    if (adaptors) XvFreeAdaptorInfo(adaptors);
  }

  ConnectionPtr connection_;
  std::shared_ptr<XvState> xv_;
};

}  // namespace

std::unique_ptr<VideoDevice> CreateSystemVideoDevice() {
  ConnectionPtr connection = x11::Open();
  if (!connection) return nullptr;
  return std::make_unique<X11Device>(std::move(connection));
}

}  // namespace kz::platform
