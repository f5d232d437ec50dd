// What a port needs of the recording it plays: the reader of its family, the
// decoder adapter and the audio player, as one object per open recording.
// Frames travel as the reader's own FrameRecord. The port's threads share
// it with the port (shared ownership), so a thread that outlives a close
// never touches freed memory.
// container_source.cpp binds it to the SourceContainer; tests bind it to fakes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "KZPlaySDK.h"
#include "formats/frame_record.h"

namespace kz {
class PlayerPort;
}

namespace kz::player {

struct SourceFileInfo {
  uint32_t fileSizeLow, fileSizeHigh, dataStart, firstFrameNumber, lastFrameNumber, firstTimeStamp, lastTimeStamp;
};

// Settings of the port that the reader calls back with.
struct ReaderSettings {
  int32_t portNumber = 0;
  KZ_USER indexUser = 0;
  KZ_IndexCallback indexCallback = nullptr;
  int32_t sourceBufferArmed = 0;
  uint32_t sourceBufferThreshold = 0;
  KZ_USER sourceBufferUser1 = 0;
  KZ_USER sourceBufferUser2 = 0;
  KZ_SourceBufferCallback sourceBufferCallback = nullptr;
};

struct IndexView {
  const KeyFrameEntry* entries = nullptr;
  int32_t count = 0;
  bool ready = false;
};

class Source {
public:
  virtual ~Source() = default;

  // Detection: picks the reader of the family. False when none fits.
  virtual bool DetectFile(const char* path) = 0;
  virtual bool DetectStream(const uint8_t* header, uint32_t length) = 0;
  virtual uint32_t FormatType() const = 0;
  virtual bool HasReader() const = 0;
  virtual bool HasDecoder() const = 0;
  virtual bool HasAudio() const = 0;
  // False for a family that reads its file itself (no feed thread).
  virtual bool UsesFeed() const { return true; }

  // Reader.
  virtual int32_t OpenFile() = 0;  // 0 or the reader's error code
  virtual void OpenStream(const uint8_t* header, uint32_t length) = 0;
  virtual void ClearIndexReady() = 0;
  virtual void ApplySettings(const ReaderSettings& settings, bool withSourceBuffer) = 0;
  virtual void SetNeedKeyFrame() = 0;
  virtual void ReArmSourceBuffer() = 0;
  virtual void StartIndexThread() = 0;
  virtual void StopIndexThread() = 0;
  virtual void GetFileInfo(SourceFileInfo* info) = 0;
  virtual void Start(int32_t mode) = 0;
  virtual void Stop() = 0;
  virtual void Restart() = 0;
  // Copies the reader's record (payload and OSD items stay the reader's
  // until ReleaseFrame).
  virtual bool GetFrame(FrameRecord* frame) = 0;
  virtual bool PeekFrame(FrameRecord* frame) = 0;
  virtual void ReleaseFrame() = 0;
  virtual uint32_t QueuedFrames() = 0;
  virtual int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) = 0;
  virtual void SetInputEnd(int32_t flag) = 0;
  virtual bool InputEnded() = 0;
  virtual bool Drained() = 0;
  // Bytes written but not yet given back by a released frame.
  virtual uint32_t Remaining() = 0;
  virtual IndexView Index() = 0;
  virtual bool GetAudioFrame(const uint8_t** data, uint32_t* length) = 0;
  virtual void ReleaseAudioFrame() = 0;
  virtual void EnableAudio() = 0;
  virtual void DisableAudio() = 0;
  virtual int32_t FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) = 0;
  virtual int32_t NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) = 0;
  virtual int32_t GetIndex(KeyFrameEntry* buffer, uint32_t* length) = 0;
  virtual void SetIndex(const KeyFrameEntry* entries, uint32_t count) = 0;
  virtual void GetFileStartTime(KZ_SYSTEMTIME* time) = 0;
  virtual void GetPictureSize(int32_t* width, int32_t* height) = 0;
  // Parses one frame header at data into frame (KZ_PLAY_DecodeOneFrame);
  // false when the block holds no complete frame header.
  virtual bool ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* frame) = 0;
  virtual void ClearOsdItems() = 0;
  // Length the frame's own length field announces (mask 0xFFFC), 0 if unknown.
  virtual uint32_t AnnouncedLength(const FrameRecord& frame) = 0;

  // Decoder adapter: > 0 a picture was written into frame.picture, which
  // holds capacity bytes. Every file picture, however it was reached
  // (played, stepped, seeked), is decoded this way, so a frame always looks
  // the same. expand: written range-expanded in the same pass.
  virtual int32_t DecodeForPlay(const FrameRecord& frame, uint32_t capacity, bool expand) = 0;
  // A frame a seek passes on its way: the decoder's pictures advance,
  // nothing is written (capacity: the room the picture would get).
  virtual int32_t DecodeToCatchUp(const FrameRecord& frame, uint32_t capacity) = 0;

  // Audio player.
  virtual void StartOutput() = 0;
  virtual void StopOutput() = 0;
  virtual void WriteAudio(const uint8_t* data, uint32_t length) = 0;
  virtual void SetVolume(uint32_t volume) = 0;
  virtual uint16_t GetVolume() = 0;
};

// The port's presentation object.
class PictureOutput {
public:
  virtual ~PictureOutput() = default;
  virtual void SetMainWindow(KZ_HWND window) = 0;
  virtual void Present(const FrameRecord& frame) = 0;
  virtual void Redraw(const FrameRecord& frame) = 0;
  virtual void ReleaseSurfaces() = 0;
  // A window shows this port's pictures (so a paused picture needs repainting).
  virtual bool ShowsInAWindow() const = 0;
  // A new recording: no picture shown yet.
  virtual void Forget() = 0;
};

// The presentation object of a port (its DisplaySurface when the library
// has one; else an output that shows nothing).
std::unique_ptr<PictureOutput> MakePictureOutput(kz::PlayerPort& port);

using SourceFactory = std::function<std::unique_ptr<Source>()>;
// The container-backed source; null when the library has no readers.
std::unique_ptr<Source> MakeContainerSource();
// Tests replace the source of every later open; null restores the default.
void SetSourceFactory(SourceFactory factory);
std::unique_ptr<Source> MakeSource();

}  // namespace kz::player
