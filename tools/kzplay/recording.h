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

// An audio chunk and the play time of the video frame before it.
struct SoundChunk {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t timeMs = 0;
};

// Frame numbers relative to the first key frame.
struct FrameGap {
  uint32_t afterFrame, beforeFrame;
};

struct ChunkWalk {
  bool supported = false;  // the family has chunk ids to walk (not R520)
  uint32_t chunks = 0, videoChunks = 0;
  uint64_t fileSize = 0;
  std::vector<ByteSpan> damaged;
  std::vector<FrameGap> gaps;
  std::vector<SoundChunk> sound;
};

// Play times, in ms, of the frames an export takes (both ends included).
struct TimeRange {
  uint32_t fromMs = 0;
  uint32_t toMs = 0xFFFFFFFF;
  bool Holds(uint32_t t) const { return t >= fromMs && t <= toMs; }
};

const char* FamilyName(int32_t family);
const char* AudioKind(int32_t family);

// Frames a second as a reduced fraction, from the frame-number span and the
// duration ({0, 0} when the recording is too short to tell).
struct Rational {
  uint32_t num = 0, den = 0;
};
Rational FrameRate(const RecordingInfo& info);
// The recorder's clock at the first key frame, ISO 8601; empty when not recorded.
std::string StartTimeIso(const RecordingInfo& info);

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
  // Opens path on the first free port ("-": standard input, kept in a
  // temporary file, since the library reads recordings by name). False with
  // the cause in error() and the exit code that goes with it in failure().
  bool Open(const std::string& path);
  int failure() const { return failure_; }
  void Close();
  KZ_PORT port() const { return port_; }
  uint64_t FileSize() const;
  const std::string& error() const { return error_; }

  // Waits for the background key-frame scan (it reports only when it found
  // a key frame): up to timeoutMs, and 1 ms more per 10 KB of file, of time
  // this process ran.
  RecordingInfo Info(uint32_t timeoutMs = 10000);

  // Plays the range as fast as it decodes (the player skips no frame),
  // starting through the library's seek at the key frame before the range,
  // and hands every picture from there on to onPicture until the range or
  // the file ends; returns the number delivered. Stops early when onPicture
  // returns false. stalled() tells that the player stopped moving before the
  // end of the file or the range, so that the pictures are fewer than asked.
  uint32_t ForEachPicture(const RecordingInfo& info, const TimeRange& range,
                          const std::function<bool(const Picture&)>& onPicture, uint32_t idleTimeoutMs = 3000);

  bool stalled() const { return stalled_; }

  // Walks the chunks from the first key frame to the end with the library's
  // chunk search; what it skips to find the next chunk is damaged. Reads the
  // frame number and time of every video chunk (for the gaps and the times
  // of the sound), nothing more; onProgress gets the bytes walked.
  ChunkWalk WalkChunks(const RecordingInfo& info, const std::function<void(uint64_t)>& onProgress);

  // The recorded bytes of the sound chunks in the range, header stripped.
  bool ReadSound(const ChunkWalk& walk, int32_t family, const TimeRange& range, SoundBlocks* blocks);

private:
  std::string path_;
  std::string stdinCopy_;  // removed with the Recording
  KZ_PORT port_ = 0;
  bool stalled_ = false;
  bool open_ = false;
  std::string error_;
  int failure_ = 0;
};

struct Options;

// The common start of a subcommand on one recording: exactly one FILE among
// the options, opened. Returns kExitOk, or the exit code after a message.
int OpenTheRecording(const Options& options, const char* command, Recording* rec);
// The same for a FILE already taken from the command line.
int OpenRecording(const std::string& path, Recording* rec);
// After a ForEachPicture that stalled: the message, and kExitDamaged (what
// was written is incomplete).
int StallExit(const std::string& path);

}  // namespace kzplay
