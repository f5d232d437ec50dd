// Runs the readers over written recordings and compares what they report with
// the writer's ground truth.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "damage.h"
#include "formats/frame_record.h"
#include "formats/stream_reader.h"
#include "recording_writer.h"
#include "stream_feeder.h"

namespace kz::rt {

// A delivered record, copied before it was released.
struct SeenRecord {
  FrameHeader header;            // osdItems kept only as "was set"
  bool itemsSet = false;
  std::vector<OsdItem> items;    // the first osdCount items
  std::vector<uint8_t> payload;
  bool payloadSet = false;
  bool pictureSet = false;
  uint32_t reserved1 = 0, reserved2 = 0, nextOffset = 0;
};

struct Collected {
  std::vector<SeenRecord> frames;
  std::vector<std::vector<uint8_t>> audio;
  bool fedAll = true;
};

// The recording written to a file of its own, removed again at the end.
class TempFile {
public:
  explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& tag = "");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// withItems: copy the on-screen-text items too (each queued record keeps its
// own items, so this is safe while the parse thread runs).
SeenRecord Copy(const FrameRecord& record, bool withItems = true);

// File mode: Start(0), audio on, the data pushed with the plan, one GetFrame
// (and release) at a time until the parser makes no more progress.
Collected RunFileMode(StreamReader& reader, const uint8_t* data, size_t size, const rec::FeedPlan& plan);
// The R520 reader reads its file itself: Start(0), GetFrame until null.
Collected RunSelfReading(StreamReader& reader);
// Stream mode: Start(1), the reader's thread parses; PeekFrame/ReleaseFrame
// until `expected` records and `expectedAudio` audio frames were seen or the
// wait ends. Without copyAudio only the audio lengths are taken (the data of
// a long chunk may already be overwritten by the next one: the audio ring
// holds 2048 bytes).
Collected RunThreaded(StreamReader& reader, const uint8_t* data, size_t size, const rec::FeedPlan& plan,
                      size_t expected, size_t expectedAudio, bool copyAudio = true);

// Every field of the record against the truth. checkItems: compare the
// on-screen-text items (only meaningful when the record was taken before the
// next frame was parsed).
::testing::AssertionResult SameRecord(const SeenRecord& seen, const rec::FrameTruth& truth, rec::Kind kind,
                                      bool checkItems);
// Records and audio in order against the truth's delivered lists.
void ExpectDelivery(const Collected& got, const std::vector<const rec::FrameTruth*>& frames,
                    const std::vector<const rec::AudioTruth*>& audio, rec::Kind kind, bool checkItems,
                    bool checkAudio);

std::vector<rec::SeenFrame> AsSeen(const Collected& got);

}  // namespace kz::rt
