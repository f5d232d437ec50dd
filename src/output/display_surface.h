// The display of one port: the decoded picture copied into one YUY2 video
// surface and stretched onto the screen once for each of up to four
// windows (display regions), each showing its own source rectangle.
//
// Threads: Present and Redraw run on the port's play thread. SetMainWindow,
// SetRegion and the colour records are written from the application's
// thread; their fields are atomic and each presentation reads them as they
// stand. ReleaseSurfaces runs after the play thread has stopped (the port
// keeps presentation and release apart).
//
// Failures are silent: the picture is not shown, nothing else changes.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "formats/frame_record.h"
#include "output/colour.h"
#include "platform/video_surface.h"
#include "platform/window.h"

namespace kz {

class DisplaySurface {
public:
  static constexpr int32_t kRegions = 4;
  using Rect = platform::Rect;
  using WindowHandle = platform::WindowHandle;

  DisplaySurface();
  virtual ~DisplaySurface();  // ReleaseSurfaces
  DisplaySurface(const DisplaySurface&) = delete;
  DisplaySurface& operator=(const DisplaySurface&) = delete;

  // Makes the four display objects for the current width and height.
  // 1 when they exist; 0 (and nothing kept) when one cannot be made.
  int32_t CreateSurfaces();
  // Video surface, clipper, primary and device, in that order.
  void ReleaseSurfaces();

  // Shows a newly decoded packed picture (rows 2 x width bytes), applying
  // colour record 0 to it in place first. Always 0.
  int32_t Present(uint8_t* picture, int32_t width, int32_t height);
  int32_t Present(const FrameRecord& frame);
  // Shows the picture again as it is (no adjustment); waits for a busy surface.
  void Redraw(const uint8_t* picture, int32_t width, int32_t height);
  void Redraw(const FrameRecord& frame);

  // Region 0 shows the main window and is enabled.
  void SetMainWindow(WindowHandle window);
  // Behind KZ_PLAY_SetDisplayRegion. 0 for an index of 4 or more. A null
  // source means the whole picture as far as one has been shown.
  int32_t SetRegion(uint32_t index, const Rect* source, WindowHandle window, int32_t enable);

  // The settings AdjustPicture applies (record 0). By default the surface's
  // own records; a port points this at the records KZ_PLAY_SetVideoColor
  // writes.
  VideoColorRecords& OwnColour() { return colour_; }
  void SetColourSource(const VideoColorRecords* records) { colourSource_.store(records ? records : &colour_); }

  // Region state as it stands (tests and the play loop).
  WindowHandle RegionWindow(uint32_t index) const;
  bool RegionEnabled(uint32_t index) const;
  Rect SourceRect(uint32_t index) const;
  // As last computed by Present (the play loop reads region 0's edges).
  Rect ScreenRect(uint32_t index) const;
  int32_t Width() const { return width_.load(); }
  int32_t Height() const { return height_.load(); }
  bool Created() const { return created_; }
  uint32_t PrimaryBytesPerPixel() const { return primaryBytesPerPixel_; }
  int32_t VideoPitch() const { return videoPitch_; }
  uint32_t ColorKey() const { return colorKey_; }
  bool HasDevice() const { return directDraw_ != nullptr; }

private:
  // A rectangle written by the application's thread and read whole by the
  // presenting one: a sequence count makes a reader retry a read that
  // overlapped a write, so no picture uses half of an old rectangle.
  struct SharedRect {
    std::atomic<uint32_t> sequence{0};  // odd while a write is under way
    std::atomic<int32_t> left{0}, top{0}, right{0}, bottom{0};
    Rect Load() const;
    void Store(const Rect& r);
  };

  // Creation on the first picture and re-creation on a size change; false
  // when there is nothing to show on.
  bool PrepareFor(int32_t width, int32_t height);
  void ResetMainSource();
  void ReadScreenRects(Rect* out);
  // Cooperative level, clipper window, clipper on the primary. False: stop.
  bool BindWindow(WindowHandle window);
  void ReleaseCreated(bool device, bool primary, bool clipper, bool video);

  std::unique_ptr<platform::VideoDevice> directDraw_;
  std::unique_ptr<platform::VideoSurface> primary_;
  std::unique_ptr<platform::VideoClipper> clipper_;
  std::unique_ptr<platform::VideoSurface> videoSurface_;
  uint32_t primaryBytesPerPixel_ = 0;
  int32_t videoPitch_ = 0;
  uint32_t colorKey_ = 0;  // 0x00BBGGRR; nothing sets it
  std::atomic<int32_t> width_{0}, height_{0};
  VideoColorRecords colour_;
  std::atomic<const VideoColorRecords*> colourSource_{&colour_};
  std::atomic<WindowHandle> window_[kRegions];
  std::atomic<int32_t> enabled_[kRegions];
  SharedRect sourceRect_[kRegions];
  Rect screenRect_[kRegions];
  bool created_ = false;
};

}  // namespace kz
