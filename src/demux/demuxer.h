// The pull side of the readers: packets of a recording or a pushed stream on
// the caller's thread, with a definite end, and seeks by key frame. It drives
// the same reader (and so the same framer) that a player port reads through:
// bytes go into the reader's stream buffer, one parse step at a time comes out.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "KZPlaySDK.h"
#include "demux/pushed_input.h"
#include "formats/chunk_file.h"

namespace kz {

class SourceContainer;
class StreamReader;

class Demuxer {
public:
  Demuxer();
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // KZ_ERROR codes.
  int32_t OpenSource(std::shared_ptr<ByteSource> source);
  // A stream's header; or none (null, 0): a recording's bytes pushed from
  // its first byte, whose family the first bytes tell.
  int32_t OpenStream(const uint8_t* header, uint32_t length);
  int32_t Push(const uint8_t* data, uint32_t length);
  int32_t EndInput();
  int32_t Read(KZ_PACKET* packet);
  int32_t ScanIndex();
  int32_t SetIndex(const KeyFrameEntry* entries, uint32_t count);
  int32_t KeyFrames(KZ_KEY_FRAME* out, uint32_t capacity, uint32_t* count);
  enum class Target { Frame, Time };
  int32_t Seek(Target by, uint32_t value, KZ_KEY_FRAME* landed);
  int32_t SeekWallClock(const KZ_SYSTEMTIME& time, KZ_KEY_FRAME* landed);
  void Info(KZ_DEMUX_INFO* info) const;

private:
  struct Damage {
    uint64_t offset = 0;
    uint32_t bytes = 0;
    int32_t cause = 0;
  };
  bool Seekable() const { return source_ != nullptr; }
  // The reader of what DetectInput found, opened as a file and placed at
  // its first frame.
  int32_t OpenDetected(StreamReader* reader);
  // A pushed file: its family and its first frame once enough has arrived.
  int32_t OpenPushedFile();
  // A family that reads a pushed file itself reads it only as far as it has
  // arrived: true while less than its longest step lies ahead.
  bool WaitsForInput();
  // Moves up to one block of input into the reader: 1 fed, 0 nothing left
  // to feed, -1 read error.
  int32_t Feed();
  void Rebase(uint32_t* frame, uint32_t* timeMs, uint32_t rawFrame, uint32_t rawTime);
  void Flush(KZ_PACKET* p);
  int32_t SeekToKey(size_t entry, KZ_KEY_FRAME* landed);
  // After a stretch without chunks too long to walk: the rest as damage.
  int32_t ReportTheRest(KZ_PACKET* packet);
  void Restart(uint64_t offset);
  int32_t EnsureIndex();

  std::unique_ptr<SourceContainer> container_;
  StreamReader* reader_ = nullptr;
  std::shared_ptr<ByteSource> source_;  // null for pushed input
  std::shared_ptr<PushedInput> pushed_; // pushed bytes not yet taken; null for a source
  bool pushedFile_ = false;             // pushed from a file's first byte: numbered as the file
  int32_t pushedOpen_ = KZ_ERR_AGAIN;   // a pushed file's open: AGAIN until it is decided
  uint64_t nextOpenTry_ = 0;            // pushed bytes before the open is tried again
  std::vector<uint8_t> block_;
  bool inputEnded_ = false;   // nothing more will arrive
  bool readerToldEnd_ = false;
  bool finished_ = false;     // every packet has been handed out
  bool abandoned_ = false;    // the rest of the input is reported, not parsed
  bool holding_ = false;      // a record was handed out and is still queued
  uint64_t fedOffset_ = 0;    // input offset of the next byte to feed
  uint64_t readOffset_ = 0;   // input offset of the reader's parse position
  Damage damage_;             // skipped bytes not yet reported
  bool haveAhead_ = false;    // a packet that waits behind a damage record
  KZ_PACKET ahead_{};
  uint32_t lastFrame_ = 0, lastTime_ = 0;
  uint32_t seenWidth_ = 0, seenHeight_ = 0;  // of the last frame read
  bool rebased_ = false;      // pushed input: numbers from the first frame
  uint32_t baseFrame_ = 0, baseTime_ = 0;

  // The index and what a scan learnt.
  std::vector<KZ_KEY_FRAME> keys_;
  bool haveIndex_ = false, scanned_ = false, scanClock_ = false;
  uint32_t frameCount_ = 0, soundChunks_ = 0, damagedRanges_ = 0;
};

}  // namespace kz
