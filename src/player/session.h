// One playback run of a port: the reader, decoder adapter and sound output
// of its recording's family, the picture buffers and the feed state. Shared by the port and each of its
// threads; destroyed, and its reader stopped, when the last of them lets go.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "platform/lock.h"
#include "player/file_feeder.h"
#include "player/source.h"

namespace kz::player {

// Largest picture the port's buffer holds at first: 720 x 576 packed YUY2.
constexpr uint32_t kPictureBytes = 720u * 576u * 2u;

struct Session {
  explicit Session(std::unique_ptr<Source> binding);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Room for a packed picture of width x height (grown when a frame needs
  // more); false when the size is impossible or memory is short.
  bool EnsurePicture(uint32_t width, uint32_t height);
  // Bytes the picture buffer needs for width x height; 0 for an impossible size.
  static uint32_t PictureBytesFor(uint32_t width, uint32_t height);
  uint8_t* Planar(uint32_t bytes);

  // Binds the parts of the recording's family (before the session is
  // published); false when no family fits.
  bool DetectFile(const char* path);
  bool DetectStream(const uint8_t* header, uint32_t length);

  std::unique_ptr<Source> source;  // the family's binding
  // Bound by a detection: every published session has its reader and
  // decoder; sound is null for a family without it.
  std::shared_ptr<StreamReader> reader;
  std::shared_ptr<FrameDecoder> decoder;
  std::shared_ptr<SoundOutput> sound;
  uint32_t formatType = 0;
  std::atomic<int32_t> run{1};  // cleared by a close: every thread of the run ends
  std::atomic<bool> stopped{false};  // nothing left to stop (no reader was bound)
  std::atomic<bool> started{false};  // the reader was started by a play call

  // Held by the thread that decodes and shows (a tick, a seek, a single
  // frame decode) for the whole of its work, callbacks included.
  platform::CriticalSection tickLock;
  // Held by the reader's own file walks and index copies (which the ticks
  // never touch), and by whatever restarts the reader or replaces its index
  // under them. A walk never waits for a tick, so playback never stands
  // still for one. Taken after tickLock and the feed lock, never before.
  platform::CriticalSection walkLock;
  std::unique_ptr<uint8_t[]> picture;
  uint32_t pictureCapacity = 0;
  std::unique_ptr<uint8_t[]> planar;
  uint32_t planarCapacity = 0;
  FrameRecord lastShown;
  bool hasLastShown = false;
  // Width << 16 | height of the last picture decoded, for the size query of
  // a family whose reader does not know it (R520); 0 before any.
  std::atomic<uint32_t> pictureSize{0};
  void NotePictureSize(const FrameRecord& frame) { pictureSize.store(frame.width << 16 | (frame.height & 0xFFFFu)); }
  uint32_t lastRedrawTick = 0;  // of the paused picture
  // Counts repositionings, so a tick whose callback seeked does not release
  // a frame of the restarted reader.
  std::atomic<uint32_t> repositions{0};

  // The file's feed position has this one owner: the feed thread, a seek, a
  // restart and a seek's own catch-up reach it only through these calls, so
  // none of them can move or close what another is reading.
  enum class Fed { Chunk, Full, Ended, NoFile };
  // The file this session was opened on, set before it is published: a
  // start feeds from it, never from a name a later open is writing.
  void SetFileName(const char* name);
  // Opens the file (again) at start: what a play start does before any
  // seek can move it.
  void OpenFeed(uint32_t start);
  // A seek: the reader restarts empty and the next chunk comes from offset;
  // the input has not ended. One step to the feed thread, which cannot slip
  // a chunk of the old position in between.
  void RestartAt(uint32_t offset);
  // The reader restarts empty (its walk handle closed) out of any walk's way.
  void RestartReader();
  // One chunk into the reader (or the held chunk again when it was refused).
  Fed FeedChunk();
  bool FeedAtEnd();
  void CloseFeed();
  // Wakes the feed thread early (a seek, a resume, a released frame).
  platform::Event feedWake;

  // Borrowed view of the reader's key-frame table, taken on the first seek.
  const KeyFrameEntry* keyIndex = nullptr;
  int32_t keyIndexCount = 0;

private:
  char fileName_[256] = {};
  platform::CriticalSection feedLock_;
  FileFeeder feeder_;
};

}  // namespace kz::player
