// What a port needs of the recording it plays: the reader of its family, the
// decoder adapter, the audio player and the picture output, as one object
// per open recording. The port's threads share it with the port (shared
// ownership), so a thread that outlives a close never touches freed memory.
// container_source.cpp binds it to the SourceContainer; tests bind it to fakes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "KZPlaySDK.h"

namespace kz {
class PlayerPort;
}

namespace kz::player {

// The player's view of one FrameRecord. `native` carries the reader's own
// record so that the binding can hand it on unchanged to the decoder,
// on-screen text and display.
struct FrameView {
  uint32_t frameType = 0;
  uint32_t timeStamp = 0;
  uint32_t frameNumber = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t osdCount = 0;
  uint32_t headerLength = 0;
  uint32_t payloadLength = 0;
  const uint8_t* payload = nullptr;
  uint8_t* picture = nullptr;
  uint32_t pictureCapacity = 0;  // bytes the decoder may write at picture
  alignas(8) unsigned char native[128] = {};
};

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
  virtual bool GetFrame(FrameView* frame) = 0;
  virtual bool PeekFrame(FrameView* frame) = 0;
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
  virtual bool ParseFrame(const uint8_t* data, uint32_t length, FrameView* frame) = 0;
  virtual void ClearOsdItems() = 0;
  // Length the frame's own length field announces (mask 0xFFFC), 0 if unknown.
  virtual uint32_t AnnouncedLength(const FrameView& frame) = 0;

  // Decoder adapter: > 0 a picture was written into frame.picture.
  // Every file picture, however it was reached (played, stepped, seeked),
  // is decoded this way, so a frame always looks the same.
  virtual int32_t DecodeForPlay(FrameView& frame) = 0;
  // A frame a seek passes on its way: the decoder's pictures advance,
  // nothing is written.
  virtual int32_t DecodeToCatchUp(FrameView& frame) = 0;

  // Picture work of the port's output path.
  virtual void ExpandRange(uint8_t* picture, uint32_t width, uint32_t height) = 0;
  virtual void DrawOnScreenText(FrameView& frame) = 0;
  // Planar 4:2:0 (luma, Cb, Cr) from the packed picture, row width = width.
  virtual void PackedToPlanar(const uint8_t* packed, uint32_t width, uint32_t height, uint8_t* planar) = 0;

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
  virtual void Present(FrameView& frame) = 0;
  virtual void Redraw(FrameView& frame) = 0;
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
