// A recording opened on a free player port, for play: the port plays it in
// a window, and kzplay learns its figures and key frames from the port.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KZPlaySDK.h"

namespace kzplay {

struct RecordingInfo {
  int32_t family = 0;  // KZ_PLAY_GetProductID
  int32_t width = 0, height = 0;
  uint32_t durationMs = 0;
  uint32_t frames = 0;  // the span of the frame numbers: the last frame's number
  bool hasStartTime = false;
  KZ_SYSTEMTIME start{};
  bool indexReady = false;
  std::vector<KeyFrameEntry> keyFrames;
};

class Recording {
public:
  ~Recording();
  // Opens path on the first free port ("-": standard input, kept in a
  // temporary file, since the library reads recordings by name). False with
  // the cause in error() and the exit code that goes with it in failure().
  bool Open(const std::string& path);
  int failure() const { return failure_; }
  void Close();
  KZ_PORT port() const { return port_; }
  const std::string& error() const { return error_; }

  // Waits for the background key-frame scan (it reports only when it found
  // a key frame): up to timeoutMs, and 1 ms more per 10 KB of file, of time
  // this process ran.
  RecordingInfo Info(uint32_t timeoutMs = 10000);

private:
  std::string path_;
  std::string stdinCopy_;  // removed with the Recording
  KZ_PORT port_ = 0;
  bool open_ = false;
  std::string error_;
  int failure_ = 0;
};

}  // namespace kzplay
