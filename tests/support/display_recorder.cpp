/*
 * Stands in for the video backend. The installed factory makes a Device, which makes Surfaces and
 * Clippers, and all of them write to the single DisplayRecorder under its mutex. Steps that can be
 * made to fail log their name first and then ask Fails, so a refused step still shows in the call
 * list. Pixels travel through a locked off-screen surface, whose rows a later Blt on the primary
 * copies into the record. Install the recorder before creating the devices to be watched, since
 * only the factory connects them to it.
 */
#include "display_recorder.h"

#include <cstring>
#include <memory>

namespace kz {
namespace {

using platform::Rect;
using platform::WindowHandle;

std::string Text(WindowHandle w) { return std::to_string(static_cast<unsigned long long>(w)); }

// Keeps the window that Blt later reports. A refused SetWindow leaves the previous window in
// place.
class Clipper : public platform::VideoClipper {
public:
  explicit Clipper(DisplayRecorder& r) : r_(r) {}
  ~Clipper() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("Release(clipper)");
  }
  bool SetWindow(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("SetWindow(" + Text(window) + ")");
    if (r_.Fails("SetWindow")) return false;
    window_ = window;
    return true;
  }
  WindowHandle window_ = 0;

private:
  DisplayRecorder& r_;
};

// Plays two roles. The primary has no pixels and accepts SetClipper and Blt; an off-screen surface
// owns pixels and accepts Lock.
class Surface : public platform::VideoSurface {
public:
  Surface(DisplayRecorder& r, int32_t device, bool primary, int32_t width, int32_t height)
      : r_(r), device_(device), primary_(primary), width_(width), height_(height) {
    if (!primary) {
      // Padding makes the pitch differ from the row size, so code that ignores the pitch yields a
      // skewed picture. Width 352 with padding 32 gives 352 * 2 + 32 = 736 bytes per row. The
      // padding is read once here, so later changes affect new surfaces only.
      pitch_ = width * 2 + r.pitchPadding;
      bits_.assign(static_cast<size_t>(pitch_) * static_cast<size_t>(height), 0);
    }
  }
  ~Surface() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back(primary_ ? "Release(primary)" : "Release(videoSurface)");
    // Only off-screen surfaces are counted, matching surfacesCreated, so the two counters can be
    // compared to find one still held.
    if (!primary_) ++r_.surfacesReleased;
  }
  bool IsLost() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    // The lost flags live in the recorder, so they apply to all surfaces of the same role at once.
    // This query adds nothing to the call list.
    return primary_ ? r_.primaryLost : r_.surfaceLost;
  }
  int32_t Restore() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back(primary_ ? "Restore(primary)" : "Restore(videoSurface)");
    // Nonzero means failure. The lost flag then stays set, so the next IsLost still reports the
    // loss.
    if (r_.Fails("Restore")) return 1;
    if (primary_) {
      r_.primaryLost = false;
      ++r_.primaryRestores;
    } else {
      r_.surfaceLost = false;
      ++r_.surfaceRestores;
    }
    return 0;
  }
  bool Describe(int32_t* pitch, int32_t* width) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    *width = primary_ ? r_.screenWidth : width_;
    *pitch = primary_ ? r_.screenWidth * r_.screenBytesPerPixel : pitch_;
    return true;
  }
  bool Lock(uint32_t flags, platform::SurfaceLock* lock) override {
    std::lock_guard<std::mutex> guard(r_.mutex);
    r_.calls.push_back("Lock(" + std::to_string(flags) + ")");
    // Refused before Fails is asked, so locking the primary or locking twice does not use up a
    // planned failure.
    if (primary_ || locked_) return false;
    // The two kinds of lock fail under separate names, so a test can refuse the non-waiting
    // attempt and let a waiting one succeed.
    if (r_.Fails((flags & platform::kLockDoNotWait) ? "LockNoWait" : "Lock")) return false;
    locked_ = true;
    lock->bits = bits_.data();
    lock->pitch = pitch_;
    return true;
  }
  void Unlock() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("Unlock");
    locked_ = false;
  }
  bool SetClipper(platform::VideoClipper* clipper) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("SetClipper");
    if (!primary_ || r_.Fails("SetClipper")) return false;
    // Kept as a bare pointer without ownership: the clipper must outlive every Blt made on this
    // surface. Null detaches it, and blits then record window 0.
    clipper_ = static_cast<Clipper*>(clipper);
    return true;
  }
  bool Blt(const Rect& destination, platform::VideoSurface* source, const Rect* sourceRect, uint32_t flags) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("Blt");
    // An off-screen destination is refused before Fails is asked; a bad source is refused only
    // afterwards, so it can use up a planned failure.
    if (!primary_ || r_.Fails("Blt")) return false;
    auto* s = static_cast<Surface*>(source);
    if (!s || s->primary_) return false;
    RecordedBlit b;
    b.device = device_;
    b.window = clipper_ ? clipper_->window_ : 0;
    b.destination = destination;
    b.hadSourceRect = sourceRect != nullptr;
    if (sourceRect) b.source = *sourceRect;
    b.flags = flags;
    b.surfaceWidth = s->width_;
    b.surfaceHeight = s->height_;
    // Rows are packed without their padding. At width 352 and pitch 736, row 1 is read from offset
    // 736 and stored at offset 704.
    const size_t rowBytes = static_cast<size_t>(s->width_) * 2;
    b.picture.resize(rowBytes * static_cast<size_t>(s->height_));
    for (int32_t y = 0; y < s->height_; ++y)
      std::memcpy(b.picture.data() + rowBytes * static_cast<size_t>(y),
                  s->bits_.data() + static_cast<size_t>(s->pitch_) * static_cast<size_t>(y), rowBytes);
    r_.blits.push_back(std::move(b));
    return true;
  }

private:
  DisplayRecorder& r_;
  int32_t device_;
  bool primary_;
  int32_t width_, height_, pitch_ = 0;
  bool locked_ = false;
  std::vector<uint8_t> bits_;
  Clipper* clipper_ = nullptr;
};

class Device : public platform::VideoDevice {
public:
  Device(DisplayRecorder& r, int32_t id) : r_(r), id_(id) {}
  ~Device() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("Release(device)");
    ++r_.devicesReleased;
  }
  bool SetCooperativeLevel(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("SetCooperativeLevel(" + Text(window) + ")");
    // Calls with and without a window fail under different names, so either can be refused on its
    // own.
    return !r_.Fails(window ? "SetCooperativeLevel" : "SetCooperativeLevel0");
  }
  std::unique_ptr<platform::VideoSurface> CreatePrimary() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("CreatePrimary");
    if (r_.Fails("CreatePrimary")) return nullptr;
    return std::make_unique<Surface>(r_, id_, true, 0, 0);
  }
  bool GetCaps() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("GetCaps");
    return !r_.Fails("GetCaps");
  }
  std::unique_ptr<platform::VideoClipper> CreateClipper() override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("CreateClipper");
    if (r_.Fails("CreateClipper")) return nullptr;
    return std::make_unique<Clipper>(r_);
  }
  std::unique_ptr<platform::VideoSurface> CreateYuy2Surface(int32_t width, int32_t height) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    r_.calls.push_back("CreateYuy2Surface(" + std::to_string(width) + "x" + std::to_string(height) + ")");
    // An empty size is refused without using up a planned failure, and refused surfaces enter
    // neither surfacesCreated nor surfaceSizes.
    if (width <= 0 || height <= 0 || r_.Fails("CreateYuy2Surface")) return nullptr;
    ++r_.surfacesCreated;
    r_.surfaceSizes.emplace_back(width, height);
    return std::make_unique<Surface>(r_, id_, false, width, height);
  }
  bool ClientRectOnScreen(WindowHandle window, Rect* rect) override {
    std::lock_guard<std::mutex> lock(r_.mutex);
    // An unknown window gets an empty rectangle as well as false, so the output is set either way.
    auto it = r_.clientRects.find(window);
    *rect = it == r_.clientRects.end() ? Rect{0, 0, 0, 0} : it->second;
    return it != r_.clientRects.end();
  }

private:
  DisplayRecorder& r_;
  int32_t id_;
};

std::unique_ptr<platform::VideoDevice> MakeRecordingDevice() {
  DisplayRecorder& r = TheDisplayRecorder();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.calls.push_back("CreateDevice");
  if (r.Fails("CreateDevice")) return nullptr;
  // The incremented count doubles as the device's id, so the first device after a Clear is 1. A
  // refused creation takes no number.
  return std::make_unique<Device>(r, ++r.devicesCreated);
}

}  // namespace

// Takes no lock itself: the caller must already hold the mutex, which is not recursive. A count of
// 2 fails two calls, reaches 0 and then lets calls through; -1 is never decremented and so fails
// every time.
bool DisplayRecorder::Fails(const std::string& step) {
  auto it = failures.find(step);
  if (it == failures.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

// Locks the mutex, so don't call it while holding that. The values set here repeat the member
// defaults in the header and must change with them.
void DisplayRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  clientRects.clear();
  failures.clear();
  primaryLost = surfaceLost = false;
  pitchPadding = 32;
  screenWidth = 1024;
  screenBytesPerPixel = 4;
  devicesCreated = devicesReleased = surfacesCreated = surfacesReleased = 0;
  surfaceSizes.clear();
  primaryRestores = surfaceRestores = 0;
  calls.clear();
  blits.clear();
}

DisplayRecorder& TheDisplayRecorder() {
  static DisplayRecorder* recorder = new DisplayRecorder;  // outlives every display
  return *recorder;
}

void InstallDisplayRecorder() {
  // Clearing also wipes settings, so a test sets its rectangles and failures after installing.
  TheDisplayRecorder().Clear();
  platform::SetVideoDeviceFactory(&MakeRecordingDevice);
}

// Leaves the records readable, and devices already made go on writing to them.
void RemoveDisplayRecorder() { platform::SetVideoDeviceFactory(nullptr); }

}  // namespace kz
