// Reader of the R520 family (0x6001): a 32768-byte frame table, then the
// frames; it reads its file itself and gives each frame a heap block.
#pragma once
#include <vector>

#include "formats/chunk_file.h"
#include "formats/stream_reader.h"

namespace kz {

class R520Reader : public StreamReader {
public:
  static constexpr uint32_t kTableBytes = 32768;
  static constexpr uint32_t kTableEntries = 8192;

  R520Reader();
  ~R520Reader() override;

  int32_t Start(uint32_t mode) override;
  void Stop() override;
  void GetPictureSize(int32_t* width, int32_t* height) override;
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) override;
  int32_t GetFileInfo(FileInfo* info) override;
  void OpenStream(const uint8_t* header, uint32_t length) override;
  int32_t OpenFile() override;
  void SetInputEnd(uint32_t flag) override;
  AudioFrame* GetAudioFrame() override;
  void ReleaseFrame() override;
  void StartIndexThread() override;
  void StopIndexThread() override;
  void ClearFrames() override;
  int32_t FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) override;
  int32_t NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) override;
  int32_t GetIndex(KeyFrameEntry* buffer, uint32_t* size) override;
  void SetIndex(const KeyFrameEntry* entries, uint32_t count) override;
  void GetFileStartTime(SystemTime* time) override;

  PullStep PullOnce() override;
  uint32_t NominalFrameRate() const override { return 25; }
  PullPlace PlaceOf(const FrameRecord& record) const override;
  // Walks the frames' length words from the table on; false past the last
  // frame or on a cut file.
  bool PositionAt(uint32_t ordinal, uint64_t* offset) override;

  uint32_t FrameCount() const { return frameCount_; }
  uint32_t FramesRead() const { return framesRead_; }

protected:
  int32_t ParseStep() override;

private:
  void FreeQueued();

  uint32_t frameCount_ = 0;
  uint32_t framesRead_ = 0;
  bool ended_ = false;  // a damaged or cut frame ended the reading
  uint64_t nextOffset_ = kTableBytes;
  std::vector<uint8_t> isKey_;  // per frame ordinal, from the frame table
  ChunkFile file_;
};

}  // namespace kz
