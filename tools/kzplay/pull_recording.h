// A recording read through the library's pull API: its figures, its
// key-frame index, and demuxers for worker threads. kzplay reads no
// recording format itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KZPlaySDK.h"

namespace kzplay {

const char* FamilyName(int32_t family);
// "A-law", "G.722" or "none", for a KZ_SOUND_ code.
const char* SoundName(int32_t codec);

struct Rational {
  uint32_t num = 0, den = 0;
};

class PullRecording {
public:
  PullRecording() = default;
  PullRecording(const PullRecording&) = delete;
  PullRecording& operator=(const PullRecording&) = delete;
  ~PullRecording();

  // Opens path ("-": standard input, kept in a bounded temporary copy, since
  // a pipe cannot seek) and scans its index. False with the cause in
  // error() and the exit code that goes with it in failure().
  bool Open(const std::string& path);
  const std::string& error() const { return error_; }
  int failure() const { return failure_; }

  const KZ_DEMUX_INFO& info() const { return info_; }
  const std::vector<KZ_KEY_FRAME>& keys() const { return keys_; }
  KZ_DEMUXER demuxer() const { return demuxer_; }
  // The key-frame group a play time falls in: the last key frame at or
  // before it (the first for a time before every key frame).
  size_t GroupAt(uint32_t timeMs) const;

  // Another demuxer on the same input, with this one's index, for a thread
  // of its own; null when it cannot be opened.
  KZ_DEMUXER OpenAnother() const;

  Rational FrameRate() const;
  // Milliseconds since 1970-01-01 of the recorder's clock at the start (0: none).
  int64_t StartWallMs() const;

private:
  std::string path_, stdinCopy_, error_;
  int failure_ = 0;
  KZ_DEMUXER demuxer_ = nullptr;
  KZ_DEMUX_INFO info_{};
  std::vector<KZ_KEY_FRAME> keys_;
};

// The common start of a subcommand on one recording: opened, or the exit
// code after a message.
int OpenPull(const std::string& path, PullRecording* rec);

// A demuxer and a decoder of the player's pictures, one per thread.
struct PullWorker {
  KZ_DEMUXER demuxer = nullptr;
  KZ_DEMUX_DECODER decoder = nullptr;
  bool ownsDemuxer = false;
  std::vector<uint8_t> i420, rgb;  // conversions of the packed picture, reused from frame to frame
  ~PullWorker();
  // The recording's own demuxer (ownDemuxer false) or another one.
  bool Open(const PullRecording& rec, bool ownDemuxer);
};

}  // namespace kzplay
