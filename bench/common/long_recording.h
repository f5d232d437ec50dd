// Recordings of real length for the benchmarks, written at run time: one
// group of coded pictures from the recording writer, repeated with running
// frame numbers until the file has the wanted length. The PALOR family's
// plain chunk headers make the repetition a copy; each frame is padded to the
// wanted bit rate after its coded length (the decoder reads what its frame
// word says, the reader what the chunk says).
#pragma once
#include <cstdint>
#include <string>

namespace bench {

struct LongRecordingPlan {
  uint32_t width = 352, height = 288;
  uint32_t frameBytes = 5000;  // payload per frame: 1 Mbit/s at 25 frames a second
  uint32_t minutes = 1;        // length, or
  uint64_t bytes = 0;          // when not 0, the file's size instead
  uint32_t gop = 25;
  // The QFR family instead: written one minute at a time with running frame
  // numbers, times and dates, fill frames for pictures (for measuring what
  // reading and indexing cost, not decoding).
  bool qfr = false;
};

struct LongFile {
  std::string path;
  uint64_t bytes = 0;
  uint32_t frames = 0;       // video frames written
  uint32_t gop = 0;
  uint32_t durationMs = 0;   // from the first frame to the last
};

// Writes the file; false and a reason when it cannot.
bool WriteLongRecording(const LongRecordingPlan& plan, const std::string& path, LongFile* out, std::string* error);

// A directory for the files, removed with what is in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

double NowMs();
void SleepMs(uint32_t ms);

}  // namespace bench
