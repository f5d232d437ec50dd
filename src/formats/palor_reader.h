// Reader of the PALOR family (0x1501): "PALORQFR" files and streams with
// short fixed chunk headers; time stamps come from frame numbers.
#pragma once
#include "formats/chunk_file.h"
#include "formats/stream_reader.h"

namespace kz {

class PalorReader : public StreamReader {
public:
  PalorReader();
  ~PalorReader() override;

  int32_t Start(uint32_t mode) override;
  void Stop() override;
  void GetPictureSize(int32_t* width, int32_t* height) override;
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) override;
  int32_t GetFileInfo(FileInfo* info) override;
  void OpenStream(const uint8_t* header, uint32_t length) override;
  int32_t OpenFile() override;
  void StartIndexThread() override;
  void StopIndexThread() override;
  int32_t FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) override;
  int32_t NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) override;
  void SetIndex(const KeyFrameEntry* entries, uint32_t count) override;

  uint32_t NominalFrameRate() const override { return frameRate_; }
  uint32_t ChunkHeaderSize() const { return chunkHeaderSize_; }
  uint32_t FrameDuration() const { return frameDuration_; }
  uint32_t FrameRate() const { return frameRate_; }
  uint32_t AudioKind() const { return audioKind_; }
  uint32_t FirstFrameNumber() const { return firstFrameNumber_; }
  uint32_t LastFrameNumber() const { return lastFrameNumber_; }

protected:
  int32_t ParseStep() override;

private:
  void ReadHeaderFields(const uint8_t* header, bool fromStream);
  int32_t VideoStep(uint32_t available);
  int32_t AudioStep(uint32_t available);
  int32_t QueueVideo(uint32_t frameNumber, uint32_t payloadLength, uint8_t* payload);

  uint32_t palFlag_ = 0;
  uint32_t frameRate_ = 30;
  uint32_t frameDuration_ = 33;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t audioKind_ = 0;
  uint32_t chunkHeaderSize_ = 16;
  ChunkFile file_;  // FindKeyFrame / NextChunk
};

}  // namespace kz
