// MP4 files of a recording: the pictures as H.264 (libx264 when libavcodec
// has it, else MPEG-4 Part 2), the sound as AAC, the recording's frame rate
// and start time. Muxed by libavformat where kzplay is built with it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kzplay {

struct Mp4Settings {
  int width = 0, height = 0;
  uint32_t rateNum = 25, rateDen = 1;  // frames a second
  std::string creationTime;            // ISO 8601, empty for none
  uint32_t sampleRate = 0;             // 0: no sound stream
  std::string vcodec;                  // "h264", "mpeg4", or empty: H.264 where there is libx264
  int crf = -1;                        // H.264's constant rate factor; -1: 20
  std::string preset;                  // libx264's preset; empty: veryfast
  // Fragments at each key frame with an empty header, for an output that
  // cannot seek back to write the index (standard output).
  bool fragmented = false;
};

class Mp4Writer {
public:
  virtual ~Mp4Writer() = default;
  // Full-range 4:2:0 planes (Y, Cb, Cr) shown at timeMs, counted from the
  // first picture.
  virtual bool AddPicture(const uint8_t* i420, size_t bytes, uint32_t timeMs) = 0;
  // Sound from the first picture's time on, in order; any amount at a time.
  virtual bool AddSound(const int16_t* samples, size_t count) = 0;
  virtual bool Finish() = 0;
  virtual const std::string& error() const = 0;
};

// Empty when this kzplay writes MP4; else why not.
std::string Mp4Unavailable();
// Empty when settings' encoder choices can be had; else why not.
std::string Mp4SettingsRefused(const Mp4Settings& settings);
// Null with the reason in *error when path cannot be written; "pipe:1" is
// standard output.
std::unique_ptr<Mp4Writer> OpenMp4(const std::string& path, const Mp4Settings& settings, std::string* error);

}  // namespace kzplay
