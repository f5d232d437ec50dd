// How a port reaches the recording it plays: the reader of its family, the
// decoder adapter and the sound output, each through its own interface and
// held by the session (shared with the port's threads, so a thread that
// outlives a close never touches freed memory). A Source is only the
// binding of a family: it recognises the recording and hands out the three.
// container_source.cpp binds it to the SourceContainer; tests bind fakes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "KZPlaySDK.h"
#include "audio/sound_output.h"
#include "container/frame_decoder.h"
#include "formats/stream_reader.h"

namespace kz {
class PlayerPort;
}

namespace kz::player {

// What a detection finds: the parts that serve the recording's family.
struct SourceParts {
  std::shared_ptr<StreamReader> reader;
  std::shared_ptr<FrameDecoder> decoder;
  std::shared_ptr<SoundOutput> sound;  // null: the family carries no sound
  uint32_t formatType = 0;
};

class Source {
public:
  virtual ~Source() = default;

  // Detection: the parts of the family that fits; false when none does.
  virtual bool DetectFile(const char* path, SourceParts* parts) = 0;
  virtual bool DetectStream(const uint8_t* header, uint32_t length, SourceParts* parts) = 0;

  // The family's frame header, for KZ_PLAY_DecodeOneFrame: parses the one at
  // data into frame; false when the block holds no complete frame header.
  virtual bool ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* frame) = 0;
  // Forgets the on-screen text items ParseFrame has gathered.
  virtual void ClearOsdItems() = 0;
  // Length the frame's own length field announces (mask 0xFFFC), 0 if unknown.
  virtual uint32_t AnnouncedLength(const FrameRecord& frame) = 0;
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
