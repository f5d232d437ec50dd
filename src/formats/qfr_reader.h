// Reader of the QFR family (file kinds 0x1801 and 0x1802, and every QFR
// stream): "00dc" chunks with the bit-packed FrameHeader, "00db" audio.
#pragma once
#include "formats/chunk_file.h"
#include "formats/stream_reader.h"

namespace kz {

class QfrReader : public StreamReader {
public:
  QfrReader();
  ~QfrReader() override;

  int32_t Start(uint32_t mode) override;
  void Stop() override;
  void GetPictureSize(int32_t* width, int32_t* height) override;
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) override;
  int32_t GetFileInfo(FileInfo* info) override;
  int32_t OpenFile() override;
  void StartIndexThread() override;
  void StopIndexThread() override;
  int32_t FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) override;
  int32_t NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) override;
  void SetIndex(const KeyFrameEntry* entries, uint32_t count) override;
  void GetFileStartTime(SystemTime* time) override;
  bool WallClockRange(SystemTime* start, SystemTime* end) const override;

  const FrameHeader& FirstKeyHeader() const { return firstKeyHeader_; }
  const FrameHeader& LastHeader() const { return lastHeader_; }
  // The items of the most recently parsed frame; every record points here.
  const OsdItem* OsdStore() const { return osdStore_.get(); }

protected:
  int32_t ParseStep() override;
  uint32_t StopWaitMs() const override { return 100; }

private:
  int32_t VideoStep(uint32_t available, bool endedBefore);
  int32_t AudioStep(uint32_t available);
  int32_t Resynchronise();
  int32_t QueueVideo(const FrameHeader& header, uint8_t* payload, bool key);
  bool ParseInto(FrameHeader& out, const uint8_t* chunk, uint32_t length);
  bool FindLastHeader(ChunkFile& f);
  int32_t FindFirstKey(ChunkFile& f);

  FrameHeader firstKeyHeader_;
  FrameHeader lastHeader_;
  std::unique_ptr<OsdItem[]> osdStore_;    // items as parsed; predicted frames keep the key frame's
  // One copy of the items per ring slot: a queued record points at its own
  // copy, so the parse thread never writes what the player is drawing.
  std::unique_ptr<OsdItem[]> osdSlots_;
  std::unique_ptr<OsdItem[]> osdScratch_;  // items of headers parsed for scans
  ChunkFile file_;                         // FindKeyFrame / NextChunk
};

}  // namespace kz
