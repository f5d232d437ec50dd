// The window kzplay plays into: X11 on Linux, Win32 on Windows. One child
// window per camera, which its port presents into, and the controller strip
// stacked above them, so the library's pictures never paint over it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "controller.h"

namespace kzplay {

// mpv's keys, by what they do.
enum class Key {
  Nothing, Pause, StepForward, StepBack, Back5s, Forward5s, Back1m, Forward1m, Back10m, Forward10m, Home, End,
  Slower, Faster, NormalSpeed, Fullscreen, Mute, VolumeDown, VolumeUp, Snapshot, CycleOsd, PrintStatus, Camera, Quit,
  ResetZoom
};

struct WindowEvent {
  // Press and Release: the left button; Wheel: notches up (+) or down (-).
  enum Type { NoEvent, KeyPressed, Press, Release, MouseMoved, Wheel, EndOfFile, Closed } type = NoEvent;
  Key key = Key::Nothing;
  int camera = 0;    // Key::Camera: 1..8
  int x = 0, y = 0;  // the pointer's events: in the top window's coordinates
  int notches = 0;   // Wheel
};

class PlayWindow {
public:
  virtual ~PlayWindow() = default;
  // The window camera i's port presents into.
  virtual KZ_HWND Cell(int i) const = 0;
  // The window and message number to give KZ_PLAY_SetFileEndMsg.
  virtual KZ_HWND Handle() const = 0;
  virtual uint32_t EndMessage() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Size(int* width, int* height) = 0;
  // Places the cameras' windows; a camera not shown leaves its place black.
  virtual void Layout(const std::vector<Rect>& cells, const std::vector<bool>& shown) = 0;
  // Each camera's label row (none where its width is 0) with its text.
  virtual void Label(const std::vector<Rect>& rows, const std::vector<std::string>& names) = 0;
  // Hides the controller, or shows it with this content.
  virtual void ShowController(bool visible, const ControllerView& view) = 0;
  virtual void ToggleFullscreen() = 0;
  // Waits at most timeoutMs for the next event.
  virtual WindowEvent Next(int timeoutMs) = 0;
};

// Null when no window can be made (no display).
std::unique_ptr<PlayWindow> CreatePlayWindow(int width, int height, int cameras, const std::string& title);

}  // namespace kzplay
