// A recording opened on a free port, and what kzplay learns about it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "sound.h"

namespace kzplay {

struct RecordingInfo {
  int32_t family = 0;  // KZ_PLAY_GetProductID
  int32_t width = 0, height = 0;
  uint32_t durationMs = 0;
  uint32_t frames = 0;
  bool hasStartTime = false;
  KZ_SYSTEMTIME start{};
  bool indexReady = false;
  std::vector<KeyFrameEntry> keyFrames;
};

// Bytes of a recording that hold no chunk the reader accepts.
struct ByteSpan {
  uint64_t offset = 0, length = 0;
  bool cut = false;  // a chunk that runs past the end of the file
};

struct ChunkWalk {
  bool supported = false;  // the family has chunk ids to walk (not R520)
  uint32_t chunks = 0;
  std::vector<ByteSpan> damaged;
};

const char* FamilyName(int32_t family);
const char* AudioKind(int32_t family);

// One decoded picture as the player shows it: packed YUY2, top row first.
struct Picture {
  const uint8_t* yuy2;
  int32_t width, height;
  uint32_t playTimeMs;
  uint32_t frameNumber;  // relative to the first frame
};

class Recording {
public:
  ~Recording();
  // Opens path on the first free port. False with a message in error().
  bool Open(const std::string& path);
  void Close();
  KZ_PORT port() const { return port_; }
  const std::string& error() const { return error_; }

  // Waits up to timeoutMs for the background key-frame scan.
  RecordingInfo Info(uint32_t timeoutMs = 5000);

  // Plays the whole file as fast as it decodes (the player skips no frame)
  // and hands every picture to onPicture; returns the number delivered.
  // Stops early when onPicture returns false.
  uint32_t ForEachPicture(const std::function<bool(const Picture&)>& onPicture, uint32_t idleTimeoutMs = 3000);

  // Plays the file at normal speed with sound on and collects the sound
  // blocks as recorded (A-law bytes or G.722 codewords); onProgress gets the
  // play time.
  SoundBlocks CaptureSound(const std::function<void(uint32_t)>& onProgress);

  // Walks the chunks from the first key frame to the end with the library's
  // chunk search; what it skips to find the next chunk is damaged.
  ChunkWalk WalkChunks();

private:
  std::string path_;
  KZ_PORT port_ = 0;
  bool open_ = false;
  std::string error_;
};

struct Options;

// The common start of a subcommand on one recording: exactly one FILE among
// the options, opened. Returns kExitOk, or the exit code after a message.
int OpenTheRecording(const Options& options, const char* command, Recording* rec);

}  // namespace kzplay
