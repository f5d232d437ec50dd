// The window kzplay plays into: X11 on Linux, Win32 on Windows.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "KZPlaySDK.h"

namespace kzplay {

enum class Key { Nothing, Space, Left, Right, Up, Down, SeekBack, SeekForward, Home, End, Snapshot, Quit };

struct WindowEvent {
  enum Type { NoEvent, KeyPressed, EndOfFile, Closed } type = NoEvent;
  Key key = Key::Nothing;
};

class PlayWindow {
public:
  virtual ~PlayWindow() = default;
  virtual KZ_HWND Handle() const = 0;
  // The end-of-file message number to give KZ_PLAY_SetFileEndMsg.
  virtual uint32_t EndMessage() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Waits at most timeoutMs for the next event.
  virtual WindowEvent Next(int timeoutMs) = 0;
};

// Null when no window can be made (no display).
std::unique_ptr<PlayWindow> CreatePlayWindow(int width, int height, const std::string& title);

}  // namespace kzplay
