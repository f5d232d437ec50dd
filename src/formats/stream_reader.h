// The one interface through which the player reaches a recording, and the
// base class every family reader shares: the circular stream buffer, the
// frame ring, the audio queue, the key-frame index and the callback settings.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KZPlaySDK.h"
#include "formats/chunk_file.h"
#include "formats/frame_record.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace kz {

using KeyFrameEntry = ::KeyFrameEntry;  // {fileOffset, frameNumber, timeStamp}
using SystemTime = ::KZ_SYSTEMTIME;
static_assert(sizeof(KeyFrameEntry) == 12, "index entries are three 32-bit words");

constexpr uint32_t kStreamBufferSize = 0x180000;
// Room for the largest frame that can wrap: a header of up to 16383 bytes
// plus a payload of up to 0x40000 bytes.
constexpr uint32_t kScratchSize = 0x40000 + 0x4000;
constexpr uint32_t kAudioBufferSize = 2048;
// Longest sound chunk taken whole (its length field is 16 bits in QFR).
constexpr uint32_t kMaxSoundChunk = 0xFFFF;
constexpr uint32_t kPathRoom = 256;  // 255 characters and the terminator
constexpr uint32_t kDefaultSourceThreshold = 0x10000;

// OpenFile results.
constexpr int32_t kOpenOk = 0;
constexpr int32_t kOpenNoPath = 1;
constexpr int32_t kOpenCannotOpen = 2;
constexpr int32_t kOpenFirstRead = 3;    // R520: no memory
constexpr int32_t kOpenBadFile = 4;      // PALOR magic, QFR end seek, R520 short table
constexpr int32_t kOpenEndSeek = 5;      // PALOR end seek
constexpr int32_t kOpenNoFrame = 15;
constexpr int32_t kOpenFirstAfterLast = 108;

// The recorder's clock of a frame header as callers see it.
SystemTime ToSystemTime(const FrameDateTime& d);

struct FileInfo {
  uint32_t fileSizeLow = 0;
  uint32_t fileSizeHigh = 0;
  uint32_t dataStart = 0;
  uint32_t firstFrameNumber = 0;
  uint32_t lastFrameNumber = 0;
  uint32_t firstTimeStamp = 0;
  uint32_t lastTimeStamp = 0;
};

// One queued block of sound.
struct AudioFrame {
  uint32_t audioLength = 0;      // bytes
  uint8_t* audioData = nullptr;  // into the audio ring or its linear copy
};

// The key-frame table. The player reads entries.data() and count once ready
// is 1; ready is published last.
struct KeyFrameIndex {
  static constexpr uint32_t kGrowth = 2048;
  std::vector<KeyFrameEntry> entries;
  uint32_t capacity = kGrowth;
  std::atomic<uint32_t> ready{0};
  std::atomic<uint32_t> count{0};
  const KeyFrameEntry* Entries() const { return entries.data(); }
};

// What a reader thread shares with its owner: the run flag, and a gate the
// thread holds while it touches the reader, so that a stop that could not
// join the thread still knows when the reader is no longer in use.
struct ReaderThreadGate {
  std::atomic<int32_t> run{0};
  platform::CriticalSection gate;
};

class StreamReader {
public:
  StreamReader();
  virtual ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // ---- the reader interface ---------------------------------------------------
  virtual void ReadLoop();                       // body of the stream-mode thread
  virtual int32_t Start(uint32_t mode);          // 0 file, 1 stream, 2 paced stream
  virtual void Stop();
  virtual void Restart();                        // after every seek
  virtual FrameRecord* GetFrame();               // parse one more, then the oldest
  virtual void GetPictureSize(int32_t* width, int32_t* height);
  virtual int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag);  // 1 taken, 0 refused
  virtual int32_t GetFileInfo(FileInfo* info);
  virtual void OpenStream(const uint8_t* header, uint32_t length);
  virtual int32_t OpenFile();                    // kOpen* result
  virtual void SetInputEnd(uint32_t flag);
  virtual FrameRecord* PeekFrame();              // oldest, once 2 are queued (1 once the input ended)
  virtual AudioFrame* GetAudioFrame();
  virtual void ReleaseFrame();
  virtual void ReleaseAudioFrame();
  virtual void StartIndexThread();
  virtual void StopIndexThread();
  virtual void ClearFrames();                    // empties the ring
  virtual int32_t FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size);
  virtual int32_t NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind);
  virtual int32_t GetIndex(KeyFrameEntry* buffer, uint32_t* size);  // size in bytes
  virtual void SetIndex(const KeyFrameEntry* entries, uint32_t count);
  virtual void GetFileStartTime(SystemTime* time);
  virtual uint32_t QueuedFrames() const { return frames_.Count(); }
  // Bytes written but not yet given back by a released frame.
  virtual uint32_t SourceBufferRemain() const;

  // ---- one parse step on the caller's thread (the pull API) -----------------
  struct PullStep {
    enum Kind : uint32_t { kNothing = 0, kVideo, kSound, kSkipped };
    Kind kind = kNothing;
    uint32_t bytes = 0;               // input bytes the step consumed
    FrameRecord* record = nullptr;    // kVideo: the queued record, until ReleaseFrame
    const uint8_t* sound = nullptr;   // kSound: the chunk's sound bytes, until the next step
    uint32_t soundBytes = 0;
    bool startedAtChunkId = false;    // kSkipped: the bytes began with a chunk id
  };
  // Parses one step with every earlier record released (the ring empty).
  // kNothing: more input is needed, or none is left once the input ended.
  virtual PullStep PullOnce();
  // A record's place counted from the first key frame: its frame number,
  // its play time in ms, and whether it is a key frame.
  struct PullPlace {
    uint32_t frame = 0;
    uint32_t timeMs = 0;
    bool key = false;
  };
  virtual PullPlace PlaceOf(const FrameRecord& record) const;
  // Frames a second where the family fixes them; 0 where they follow from
  // the time stamps.
  virtual uint32_t NominalFrameRate() const { return 0; }
  // A family that reads its input itself: positions the reading at frame
  // ordinal (from the first frame), the input offset of that frame in *offset.
  virtual bool PositionAt(uint32_t ordinal, uint64_t* offset) {
    (void)ordinal;
    (void)offset;
    return false;
  }
  // The recorder's clock at the first key frame and at the last frame; false
  // for a family that records no clock.
  virtual bool WallClockRange(SystemTime* start, SystemTime* end) const;

  // ---- non-virtual services ------------------------------------------------
  // GetFrame and PeekFrame with the record copied out; its payload and
  // text items stay the reader's until ReleaseFrame. False when none.
  bool GetFrame(FrameRecord* copy);
  bool PeekFrame(FrameRecord* copy);
  bool InputEnded() const { return inputEnded.load() != 0; }
  bool Drained() const { return drained.load() != 0; }
  // Reads the recording through source instead of by name (the pull API).
  void SetInput(std::shared_ptr<ByteSource> source) { input_ = std::move(source); }
  uint32_t DataStart() const { return dataStart_; }
  void EnableAudio() { audioEnabled = 1; }
  void DisableAudio() { audioEnabled = 0; }
  // Copies the file name for OpenFile; refuses null and names of 256
  // characters or more (the path is then left empty).
  bool SetPath(const char* path);
  const char* Path() const { return path_; }
  uint32_t Mode() const { return mode_; }
  // False for a family that reads its file itself: nothing is fed to it.
  bool UsesStreamBuffer() const { return usesStreamBuffer_; }

  // ---- settings the player writes directly ----------------------------------
  std::atomic<int32_t> portNumber{0};
  std::atomic<uint32_t> needKeyFrame{0};
  std::atomic<uint32_t> sourceBufferArmed{0};
  std::atomic<uint32_t> sourceBufferThreshold{kDefaultSourceThreshold};
  std::atomic<KZ_USER> sourceBufferUser1{0};
  std::atomic<KZ_USER> sourceBufferUser2{0};
  std::atomic<KZ_SourceBufferCallback> sourceBufferCallback{nullptr};
  std::atomic<KZ_USER> indexUser{0};
  std::atomic<KZ_IndexCallback> indexCallback{nullptr};

  // The key-frame table, read directly by the player to seek.
  KeyFrameIndex index;

  // Offsets into the stream buffer (exposed for the player's fill level).
  std::atomic<uint32_t> streamWrite{0};
  std::atomic<uint32_t> streamRead{0};
  std::atomic<uint32_t> releasedOffset{0};
  std::atomic<uint32_t> inputEnded{0};
  std::atomic<uint32_t> drained{0};
  std::atomic<uint32_t> audioEnabled{0};

protected:
  // One parse step of the family after the low-water test; 1 when it queued
  // a record. Called with the reader's buffers present (unless the family
  // needs none) and, on the stream thread, inside its gate.
  virtual int32_t ParseStep() { return 0; }
  // CheckSourceBuffer, then ParseStep inside the stream thread's gate: what
  // GetFrame runs on the caller's thread.
  int32_t ParseOnce();
  // Body of the stream thread, bound to the gate it was started with.
  void RunLoop(const std::shared_ptr<ReaderThreadGate>& gate);
  // How long Stop waits for the stream thread.
  virtual uint32_t StopWaitMs() const { return 50; }

  // A chunk of chunkBytes at the read position that the input ends with: it
  // is whole, and no chunk id can follow it, so none is waited for.
  bool EndsTheInput(uint32_t chunkBytes, uint32_t available) const {
    return inputEnded.load() != 0 && chunkBytes <= available && available - chunkBytes < 4;
  }

  // The recording given by name or as a source.
  bool HasInput() const { return input_ != nullptr || path_[0] != '\0'; }
  bool OpenInput(ChunkFile& f) const { return input_ ? f.Open(input_) : f.Open(path_); }

  // Buffers of Start; false when memory is short.
  bool AllocateBuffers();
  void FreeBuffers();
  bool HaveBuffers() const { return streamBuffer_ != nullptr; }
  // Common part of Start/Stop without the family differences.
  int32_t StartCommon(uint32_t mode);
  void StopThread();

  // The low-water test at the start of a parse step; calls the callback once
  // per arming.
  void CheckSourceBuffer();
  // The low-water test without the call: true (and disarmed) when the
  // callback is due; what to call it with is returned in the arguments.
  bool TakeLowWater(KZ_SourceBufferCallback& cb, int32_t& port, uint32_t& remaining, KZ_USER& user1,
                    KZ_USER& user2);
  // The audio chunk at the read position, headerBytes then length bytes of
  // sound. The whole chunk is taken once it is here and a chunk id follows
  // it (or the input ends with it); the first kAudioBufferSize bytes are
  // queued when queue is set. A length that is impossible, or that no chunk
  // id follows, is damage: the chunk id is skipped and the parse resynchronises.
  // Returns 0 (no record).
  int32_t AudioChunkStep(uint32_t headerBytes, uint32_t length, uint32_t available, bool queue);
  // Queues a parsed frame whose data ends at the read position; a key frame
  // was seen. Returns 1 (a record).
  int32_t QueueRecord(FrameRecord& rec);
  // Queues a copy of an audio chunk's data (at most 2048 bytes).
  void QueueAudio(const uint8_t* data, uint32_t length);
  void ClearAudioQueue();

  // Appends a block with wrap at streamEnd; the caller holds streamLock_ and
  // has checked the room.
  void AppendWrapped(const uint8_t* data, uint32_t length);
  // Free bytes that a block may use without reaching streamRead.
  uint32_t FreeRoom() const;
  uint32_t Available() const;  // (streamWrite - streamRead) mod size
  // Moves the last t (< 4) bytes before streamEnd to the buffer's start.
  void RotateTail();
  // Copies n bytes starting at offset off of the circular buffer to dst.
  void CopyOut(uint32_t off, uint8_t* dst, uint32_t n) const;
  bool IdAt(uint32_t off, bool (*test)(const uint8_t*)) const;  // 4 bytes, wrapping

  // Index thread: scan runs on its own thread with copies of what it needs;
  // its entries are installed (count, then ready) only while this reader
  // still waits for them, then indexCallback is called.
  using IndexScan = std::function<void(const std::atomic<int32_t>& run, std::vector<KeyFrameEntry>& out)>;
  void LaunchIndexThread(IndexScan scan);
  void HaltIndexThread(uint32_t waitMs);
  // SetIndex of the families with an index thread: ignored once an index is
  // ready; otherwise the thread is halted (waiting at most waitMs) and a copy
  // of the entries, passed through relativise, is installed as a ready index.
  void ReplaceIndex(const KeyFrameEntry* entries, uint32_t count, uint32_t waitMs,
                    const std::function<void(std::vector<KeyFrameEntry>&)>& relativise);
  // StopIndexThread of the families with an index thread: halt it, then
  // forget the index (not ready, empty, capacity back to its start).
  void HaltIndexThreadAndForget(uint32_t waitMs);
  void InstallIndex(std::vector<KeyFrameEntry> entries);

  std::shared_ptr<ByteSource> input_;  // read instead of path_ when set
  // What the last audio chunk step took, for PullOnce.
  const uint8_t* lastSound_ = nullptr;
  uint32_t lastSoundBytes_ = 0;
  bool rotatedRead_ = false;  // RotateTail moved the read position to 0
  bool usesStreamBuffer_ = true;  // false: the family reads its file itself
  uint32_t mode_ = 0;
  char path_[kPathRoom] = {};
  uint32_t streamEnd_ = kStreamBufferSize;
  std::unique_ptr<uint8_t[]> streamBuffer_;
  std::unique_ptr<uint8_t[]> scratch_;
  std::unique_ptr<uint8_t[]> audioRing_;
  std::unique_ptr<uint8_t[]> audioLinear_;
  std::unique_ptr<uint8_t[]> audioWork_;   // gathers a chunk that wraps in the stream buffer
  uint32_t audioWrite_ = 0;
  uint32_t dataStart_ = 0;
  uint32_t firstFrameNumber_ = 0;
  uint32_t lastFrameNumber_ = 0;
  uint64_t fileSize_ = 0;
  FrameRing frames_;
  platform::CriticalSection streamLock_;

  std::shared_ptr<ReaderThreadGate> readerGate_;
  platform::Thread readerThread_;

private:
  struct AudioNode {
    AudioNode* next = nullptr;
    AudioFrame frame;
    uint8_t data[kAudioBufferSize];
  };
  struct IndexJob;
  AudioNode* audioHead_ = nullptr;
  AudioNode* audioTail_ = nullptr;
  uint32_t audioCount_ = 0;
  platform::CriticalSection audioLock_;
  std::shared_ptr<IndexJob> indexJob_;
  platform::Thread indexThread_;
};

}  // namespace kz
