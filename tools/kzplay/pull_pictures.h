// The player's pictures of a range, decoded key-frame group by key-frame
// group through the pull API: groups on several threads at once, each
// thread with its own demuxer and decoder, handed out in frame order.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "image.h"
#include "pull_recording.h"

namespace kzplay {

// The layouts an output takes, from the library's own conversions.
struct PictureNeeds {
  bool i420 = false;  // Y4M, MP4
  bool rgb = false;   // PNG, BMP, sheets
};

// A picture's layouts are views: into its decoder's buffers while the sink
// has it (valid until the next decode), or into its own storage once kept.
struct PulledPicture {
  PulledPicture() = default;
  PulledPicture(PulledPicture&&) = default;
  PulledPicture& operator=(PulledPicture&&) = default;
  PulledPicture(const PulledPicture&) = delete;  // the views would point into the original
  PulledPicture& operator=(const PulledPicture&) = delete;

  uint32_t frameNumber = 0;  // from the first key frame
  uint32_t timeMs = 0;       // play time
  bool key = false;
  int width = 0, height = 0;
  const uint8_t* i420 = nullptr;  // planes one after the other, chroma (width+1)/2 x (height+1)/2
  size_t i420Bytes = 0;
  const uint8_t* rgb = nullptr;  // R G B, rows top first
  size_t rgbBytes = 0;
  // Copies the layouts into storage (spare: a buffer to reuse), for a
  // picture that outlives its decode.
  void Keep(std::vector<uint8_t>&& spare = {});
  // The storage, for another picture's Keep.
  std::vector<uint8_t> TakeStorage() { return std::move(storage_); }

private:
  std::vector<uint8_t> storage_;
};

// A copy of the picture's RGB layout.
RgbImage RgbPicture(const PulledPicture& p);

// The frames whose play time lies in [fromMs, toMs].
struct RangeRequest {
  uint32_t fromMs = 0;
  uint32_t toMs = 0xFFFFFFFF;
  bool keysOnly = false;  // decodes key frames and nothing else
  PictureNeeds needs;
  unsigned threads = 1;
};

struct RangeOutcome {
  uint32_t decoded = 0;      // frames decoded, those before the range in its first group included
  uint32_t delivered = 0;    // pictures handed to the sink
  uint32_t undecodable = 0;  // frames the decoder refused (shown by no player either)
  int32_t readError = 0;     // a KZ_ERROR of the demuxer other than the end
};

// Hands every picture of the range to sink in frame order; sink returns
// false to stop early.
RangeOutcome DecodeRange(const PullRecording& rec, const RangeRequest& request,
                         const std::function<bool(const PulledPicture&)>& sink);

// The first picture at or after timeMs and no later than limitMs, decoded
// from the key frame before it; false when there is none.
bool DecodePictureAt(PullWorker& worker, const PullRecording& rec, uint32_t timeMs, uint32_t limitMs,
                     const PictureNeeds& needs, PulledPicture* out, uint32_t* decoded);

// fn(worker, i) for every i below count, on up to threads threads, each
// with a worker of its own (one thread: the recording's own demuxer).
// False when a worker could not be opened.
bool ParallelFor(const PullRecording& rec, size_t count, unsigned threads,
                 const std::function<void(PullWorker&, size_t)>& fn);

// The machine's cores, at least 1.
unsigned DefaultThreads();

}  // namespace kzplay
