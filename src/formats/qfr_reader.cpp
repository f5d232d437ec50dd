#include "formats/qfr_reader.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/chunk_scan.h"
#include "platform/debug.h"
#include "platform/thread.h"

namespace kz {

namespace {

constexpr uint32_t kFullRoom = 0xC0000;     // free bytes a block needs once data waits
constexpr uint32_t kLastBlock = 16384;      // backwards steps of the last-frame search
constexpr uint32_t kIndexLookAhead = 65535;
constexpr uint32_t kScanLookAhead = 51200;
constexpr uint32_t kMinHeader = 27;         // fixed fields of a header, rounded up to bytes

bool IsStreamHeaderId(const uint8_t* p) { return p[0] == 'K' && p[1] == 'Z' && p[2] == 'T' && p[3] == 'M'; }
bool IsAnyId(const uint8_t* p) { return IsVideoId(p) || IsAudioId(p); }

// Reads the whole header of the video chunk at off into buf (which holds at
// least 16384 bytes); false when the file ends first.
bool ReadHeaderAt(ChunkFile& f, int64_t off, uint32_t hl, uint8_t* buf) {
  if (!f.Seek(off)) return false;
  return f.Read(buf, hl) == hl;
}

}  // namespace

QfrReader::QfrReader()
    : osdStore_(new (std::nothrow) OsdItem[kOsdMaxItems]()),
      osdSlots_(new (std::nothrow) OsdItem[FrameRing::kSlots * kOsdMaxItems]()) {}

QfrReader::~QfrReader() {
  HaltIndexThread(100);
  StopThread();
  file_.Close();
}

// ---- life cycle ---------------------------------------------------------------

int32_t QfrReader::Start(uint32_t mode) {
  inputEnded = 0;
  drained = 0;
  return StartCommon(mode);
}

void QfrReader::Stop() {
  StreamReader::Stop();
  FreeBuffers();
  inputEnded = 0;
  drained = 0;
  file_.Close();
}

int32_t QfrReader::InputData(const uint8_t* data, uint32_t length, int32_t) {
  if (!streamLock_.TryEnter()) return 0;
  if (!streamBuffer_ || (data == nullptr && length != 0)) {
    streamLock_.Leave();
    return 0;
  }
  const uint32_t waiting = Available();
  if (waiting != 0 && streamEnd_ - waiting < kFullRoom) {
    streamLock_.Leave();
    platform::SleepMs(1);
    return 0;
  }
  // A block that does not fit the free room would overwrite unread data.
  if (length > FreeRoom()) {
    streamLock_.Leave();
    return 0;
  }
  if (length != 0) AppendWrapped(data, length);
  streamLock_.Leave();
  return 1;
}

void QfrReader::GetPictureSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = static_cast<int32_t>(firstKeyHeader_.width);
  if (height != nullptr) *height = static_cast<int32_t>(firstKeyHeader_.height);
}

int32_t QfrReader::GetFileInfo(FileInfo* info) {
  if (info == nullptr) return 1;
  info->fileSizeLow = 0;
  info->fileSizeHigh = 0;
  info->dataStart = dataStart_;
  info->firstFrameNumber = firstKeyHeader_.frameNumber;
  info->firstTimeStamp = firstKeyHeader_.timeStamp;
  info->lastFrameNumber = lastHeader_.frameNumber;
  info->lastTimeStamp = lastHeader_.timeStamp;
  return 1;
}

void QfrReader::GetFileStartTime(SystemTime* time) {
  if (time != nullptr) *time = ToSystemTime(firstKeyHeader_.dateTime);
}

bool QfrReader::WallClockRange(SystemTime* start, SystemTime* end) const {
  // A recorder that sets no clock writes year 0.
  if (firstKeyHeader_.dateTime.year == 0) return false;
  if (start != nullptr) *start = ToSystemTime(firstKeyHeader_.dateTime);
  if (end != nullptr) *end = ToSystemTime(lastHeader_.dateTime);
  return true;
}

// ---- OpenFile ---------------------------------------------------------------------

bool QfrReader::FindLastHeader(ChunkFile& f) {
  const int64_t size = f.Size();
  if (size < 0) return false;
  std::vector<uint8_t> block(kLastBlock);
  bool found = false;
  for (int64_t back = kLastBlock;; back += kLastBlock) {
    // A file shorter than one block is walked from its start.
    int64_t start = size - back;
    if (start < 0) {
      if (back > kLastBlock && size - (back - kLastBlock) <= 0) return found;
      start = 0;
    }
    if (!f.Seek(start)) return found;
    const uint32_t want = static_cast<uint32_t>(size - start < kLastBlock ? size - start : kLastBlock);
    const uint32_t n = f.Read(block.data(), want);
    uint32_t pos = 0;
    while (pos + 32 < n) {
      const uint8_t* p = block.data() + pos;
      if (IsVideoId(p)) {
        const uint32_t hl = HeaderLengthFromBytes(p);
        if (pos + hl > n) break;
        FrameHeader h;
        if (hl >= kMinHeader && ParseUsableHeader(h, p, hl)) {
          lastHeader_ = h;
          found = true;
          const uint64_t next = static_cast<uint64_t>(pos) + hl + h.payloadLength;
          pos = next > n ? n : static_cast<uint32_t>(next);
        } else {
          ++pos;
        }
      } else if (IsAudioId(p)) {
        pos += AudioLengthFromBytes(p) + 12;
      } else {
        ++pos;
      }
    }
    if (lastHeader_.frameNumber != 0) return true;
    if (start == 0 || (!found && static_cast<uint64_t>(back) >= kSearchBudget)) return found;
  }
}

int32_t QfrReader::FindFirstKey(ChunkFile& f) {
  // First chunk: the header area before it is never interpreted.
  uint8_t id[4];
  if (!f.Seek(dataStart_)) return kOpenNoFrame;
  if (f.Read(id, 4) != 4) return kOpenNoFrame;
  if (!IsVideoId(id) && !FindFirstVideoChunk(f, &dataStart_)) return kOpenNoFrame;

  std::vector<uint8_t> header(16384);
  int64_t off = dataStart_;
  for (;;) {
    uint8_t head[32];
    if (!f.Seek(off) || f.Read(head, 32) < 32) return kOpenNoFrame;
    if (IsVideoId(head)) {
      const uint32_t hl = HeaderLengthFromBytes(head);
      FrameHeader h;
      const bool whole = hl >= kMinHeader && ReadHeaderAt(f, off, hl, header.data());
      const bool usable = whole && ParseUsableHeader(h, header.data(), hl);
      if (IsKeyFrameFromBytes(head) && (usable || !whole)) {
        dataStart_ = static_cast<uint32_t>(off);
        // A key header cut short by the end of the file leaves the first
        // frame's values at 0; a complete but unusable one is damage.
        if (usable) firstKeyHeader_ = h;
        return kOpenOk;
      }
      if (usable) {
        if (h.frameType == 0) return kOpenNoFrame;
        const int64_t next = off + static_cast<int64_t>(hl) + h.payloadLength;
        off = ChunkFollows(f, next) ? next : off + hl;
        continue;
      }
      // Not a usable header: fall through to the resynchronisation below.
    } else if (IsAudioId(head)) {
      const int64_t next = off + static_cast<int64_t>(AudioLengthFromBytes(head)) + 12;
      off = ChunkFollows(f, next) ? next : off + 4;
      continue;
    }
    // Damage: look for the next chunk id in non-overlapping 4096-byte blocks,
    // starting one byte on so that the damaged id itself is not found again.
    if (!FindNextChunkInBlocks(f, off + 1, &off)) return kOpenOk;
  }
}

int32_t QfrReader::OpenFile() {
  if (!HasInput()) return kOpenNoPath;
  ChunkFile f;
  if (!OpenInput(f)) return kOpenCannotOpen;
  uint8_t magic[8];
  if (f.Read(magic, 8) == 0) return kOpenFirstRead;

  firstKeyHeader_ = FrameHeader{};
  lastHeader_ = FrameHeader{};
  dataStart_ = 0;
  if (!FindLastHeader(f)) return kOpenBadFile;
  const int32_t first = FindFirstKey(f);
  if (first != kOpenOk) return first;
  if (firstKeyHeader_.frameNumber > lastHeader_.frameNumber || firstKeyHeader_.timeStamp > lastHeader_.timeStamp)
    return kOpenFirstAfterLast;
  return kOpenOk;
}

// ---- parse step -------------------------------------------------------------------

int32_t QfrReader::ParseStep() {
  // The end as it was before the bytes were counted: read after, a feed that
  // put the rest in meanwhile would make a frame still to come look drained.
  const bool endedBefore = inputEnded.load() != 0;
  const uint32_t available = Available();
  if (available < 32) return 0;
  if (streamEnd_ - streamRead.load() < 4) RotateTail();
  const uint32_t r = streamRead.load();
  if (IdAt(r, IsVideoId)) return VideoStep(available, endedBefore);
  if (IdAt(r, IsAudioId)) return AudioStep(available);
  return Resynchronise();
}

bool QfrReader::ParseInto(FrameHeader& out, const uint8_t* chunk, uint32_t length) {
  return length >= kMinHeader && ParseUsableHeader(out, chunk, length, osdStore_.get());
}

int32_t QfrReader::VideoStep(uint32_t available, bool endedBefore) {
  uint8_t* buf = streamBuffer_.get();
  uint8_t* scratch = scratch_.get();
  const uint32_t r = streamRead.load();
  const uint32_t t = streamEnd_ - r;
  FrameHeader h;

  if (t <= 32) {
    // The header itself crosses the end of the buffer: gather it.
    CopyOut(r, scratch, 32);
    const uint32_t hl = HeaderLengthFromBytes(scratch);
    if (hl > 32) {
      if (hl >= streamWrite.load() || hl > available) return 0;
      CopyOut(r, scratch, hl);
    }
    const bool key = IsKeyFrameFromBytes(scratch);
    if (!ParseInto(h, scratch, hl)) {
      streamRead = (r + 4) % streamEnd_;
      return 0;
    }
    if (!QfrPayloadPossible(h.payloadLength)) {
      if (hl > 32) platform::DebugOutput("stream error1!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
      streamRead = (r + hl) % streamEnd_;
      return 0;
    }
    const bool last = EndsTheInput(hl + h.payloadLength, available);
    if (!last && h.payloadLength + hl >= available - 32) return 0;
    if (hl + h.payloadLength > kScratchSize) {
      streamRead = (r + 4) % streamEnd_;
      return 0;
    }
    CopyOut(r, scratch, hl + h.payloadLength);
    const uint32_t end = (r + hl + h.payloadLength) % streamEnd_;
    if (!last && !IdAt(end, IsAnyId)) {
      streamRead = (r + hl) % streamEnd_;
      return 0;
    }
    streamRead = end;
    return QueueVideo(h, scratch + hl, key);
  }

  const uint8_t* chunk = buf + r;
  const uint32_t hl = HeaderLengthFromBytes(chunk);
  const bool key = IsKeyFrameFromBytes(chunk);
  if (hl > available) {
    drained = endedBefore;
    return 0;
  }
  // A header that runs past the end of the buffer is parsed from a copy.
  const uint8_t* headerBytes = chunk;
  if (hl > t) {
    CopyOut(r, scratch, hl);
    headerBytes = scratch;
  }
  if (!ParseInto(h, headerBytes, hl)) {
    streamRead = (r + 4) % streamEnd_;
    return 0;
  }
  if (!QfrPayloadPossible(h.payloadLength)) {
    platform::DebugOutput("stream error1!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    streamRead = (r + hl) % streamEnd_;
    return 0;
  }
  const bool last = EndsTheInput(hl + h.payloadLength, available);
  if (!last && h.payloadLength + hl + 4 >= available) {
    drained = endedBefore;
    return 0;
  }
  const uint32_t frameEnd = r + hl + h.payloadLength;
  if (frameEnd <= streamEnd_) {
    if (!last && frameEnd + 4 <= streamEnd_ && !IsAnyId(buf + frameEnd)) {
      streamRead = (r + hl) % streamEnd_;
      return 0;
    }
    streamRead = frameEnd % streamEnd_;
    return QueueVideo(h, buf + r + hl, key);
  }
  if (hl + h.payloadLength > kScratchSize) {
    streamRead = (r + 4) % streamEnd_;
    return 0;
  }
  CopyOut(r, scratch, hl + h.payloadLength);
  const uint32_t end = frameEnd - streamEnd_;
  if (!last && !IdAt(end, IsAnyId)) {
    // Only the id, not the header as above: damaged recordings resume at the byte the recorders' player did.
    streamRead = (r + 4) % streamEnd_;
    return 0;
  }
  streamRead = end;
  return QueueVideo(h, scratch + hl, key);
}

int32_t QfrReader::QueueVideo(const FrameHeader& header, uint8_t* payload, bool key) {
  if (needKeyFrame.load() != 0 && !key) return 0;
  FrameRecord rec;
  static_cast<FrameHeader&>(rec) = header;
  OsdItem* items = osdStore_.get();
  if (osdSlots_ && items) {
    // The slot the ring fills next is never one a queued record uses.
    items = &osdSlots_[frames_.NextSlot() * kOsdMaxItems];
    std::memcpy(items, osdStore_.get(), sizeof(OsdItem) * kOsdMaxItems);
  }
  rec.osdItems = items;
  rec.payload = payload;
  return QueueRecord(rec);
}

int32_t QfrReader::AudioStep(uint32_t available) {
  uint8_t head[12];
  CopyOut(streamRead.load(), head, 12);
  return AudioChunkStep(12, AudioLengthFromBytes(head), available, audioEnabled.load() != 0);
}

int32_t QfrReader::Resynchronise() {
  platform::DebugOutput("error!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!11\n");
  const uint32_t r = streamRead.load();
  if (IdAt(r, IsStreamHeaderId)) {
    // A stream header block inside the data; skipped once it is all here.
    if (Available() < 64) return 0;
    streamRead = (r + 64) % streamEnd_;
    needKeyFrame = 0;
    return 0;
  }
  platform::LockGuard guard(streamLock_);
  uint32_t pos = r;
  const uint32_t w = streamWrite.load();
  do {
    pos = (pos + 1) % streamEnd_;
  } while ((w + streamEnd_ - pos) % streamEnd_ >= 32 && !IdAt(pos, IsVideoId));
  streamRead = pos;
  return 0;
}

// ---- index thread -------------------------------------------------------------------

namespace {

struct QfrScanSetup {
  std::string path;
  uint32_t dataStart = 0;
  uint32_t firstFrameNumber = 0;
  uint32_t firstTimeStamp = 0;
};

void QfrIndexScan(const QfrScanSetup& s, const std::atomic<int32_t>& run, std::vector<KeyFrameEntry>& out) {
  ChunkFile f;
  if (s.path.empty() || !f.Open(s.path.c_str()) || !f.Seek(s.dataStart)) return;
  std::vector<uint8_t> header(16384);
  int64_t off = s.dataStart;
  uint32_t chunks = 0;
  SearchBudget budget;
  while (run.load() != 0) {
    uint8_t head[32];
    if (!f.Seek(off) || f.Read(head, 32) < 32) break;
    if (IsVideoId(head)) {
      const uint32_t hl = HeaderLengthFromBytes(head);
      if (!f.Seek(off)) platform::DebugOutput("fseek error!");
      if (hl >= kMinHeader) {
        if (f.Read(header.data(), hl) < hl) break;
        FrameHeader h;
        if (ParseUsableHeader(h, header.data(), hl)) {
          const int64_t next = off + static_cast<int64_t>(hl) + h.payloadLength;
          if (!QfrPayloadPossible(h.payloadLength) || (h.frameType <= 1 && !ChunkFollows(f, next))) {
            // Not a frame, as the player's parser sees it: past the header.
            off += hl;
            continue;
          }
          if (h.frameType == 0) {
            if (out.size() == out.capacity()) out.reserve(out.size() + KeyFrameIndex::kGrowth);
            out.push_back(KeyFrameEntry{static_cast<uint32_t>(off), h.frameNumber - s.firstFrameNumber,
                                        h.timeStamp - s.firstTimeStamp});
            off += static_cast<int64_t>(hl) + h.payloadLength;
          } else if (h.frameType == 1) {
            off += static_cast<int64_t>(hl) + h.payloadLength;
          } else {
            // Other frame types: the payload is not skipped; what follows
            // the header is resynchronised by the next read.
            off += hl;
          }
          // Gives way to the play threads now and then, not after every
          // chunk: a pause per key frame made a two-hour file take seconds
          // of sleeping before its first seek.
          if (++chunks % kIndexYieldChunks == 0) platform::YieldThread();
          continue;
        }
      }
    } else if (IsAudioId(head)) {
      const int64_t next = off + static_cast<int64_t>(AudioLengthFromBytes(head)) + 12;
      off = ChunkFollows(f, next) ? next : off + 4;
      continue;
    }
    platform::DebugOutput("frame error!");
    // A window without an id leaves the file at its end: go on from there.
    const int32_t found = SeekNextChunkId(f, off + 1, kIndexLookAhead, 64);
    if (found < 0 || (found == 0 && !budget.Spend(kIndexLookAhead))) break;
    if (found > 0) budget.Found();
    off = f.Tell();
  }
}

}  // namespace

void QfrReader::StartIndexThread() {
  QfrScanSetup setup;
  setup.path = path_;
  setup.dataStart = dataStart_;
  setup.firstFrameNumber = firstKeyHeader_.frameNumber;
  setup.firstTimeStamp = firstKeyHeader_.timeStamp;
  LaunchIndexThread([setup](const std::atomic<int32_t>& run, std::vector<KeyFrameEntry>& out) {
    QfrIndexScan(setup, run, out);
  });
}

void QfrReader::StopIndexThread() {
  HaltIndexThreadAndForget(100);
}

void QfrReader::SetIndex(const KeyFrameEntry* entries, uint32_t count) {
  ReplaceIndex(entries, count, 100, [this](std::vector<KeyFrameEntry>& copy) {
    if (copy.empty() || copy[0].frameNumber == 0 || copy[0].timeStamp == 0) return;
    // Absolute values become relative to the first key frame.
    for (KeyFrameEntry& e : copy) {
      e.frameNumber -= firstKeyHeader_.frameNumber;
      e.timeStamp -= firstKeyHeader_.timeStamp;
    }
  });
}

// ---- position queries -------------------------------------------------------------

int32_t QfrReader::FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) {
  if (!file_.IsOpen() && !OpenInput(file_)) return 0;
  std::vector<uint8_t> header(16384);
  NearestKeyFrame search(target);
  int64_t off = dataStart_;
  SearchBudget budget;
  for (;;) {
    uint8_t head[32];
    if (!file_.Seek(off) || file_.Read(head, 32) < 32) return 0;
    if (IsVideoId(head)) {
      const uint32_t hl = HeaderLengthFromBytes(head);
      FrameHeader h;
      if (hl >= kMinHeader && ReadHeaderAt(file_, off, hl, header.data()) &&
          ParseUsableHeader(h, header.data(), hl)) {
        const uint32_t chunkSize = hl + h.payloadLength;
        if (!QfrPayloadPossible(h.payloadLength) || !ChunkFollows(file_, off + chunkSize)) {
          off += hl;
          continue;
        }
        if (h.frameType == 0 &&
            search.Offer(static_cast<uint32_t>(off), h.timeStamp - firstKeyHeader_.timeStamp, chunkSize))
          return AnswerChunk(file_, search.offset(), search.size(), 0, position, size, nullptr);
        off += chunkSize;
        continue;
      }
    } else if (IsAudioId(head)) {
      const int64_t next = off + static_cast<int64_t>(AudioLengthFromBytes(head)) + 12;
      off = ChunkFollows(file_, next) ? next : off + 4;
      continue;
    }
    const int32_t found = SeekNextChunkId(file_, off + 1, kScanLookAhead);
    if (found < 0 || (found == 0 && !budget.Spend(kScanLookAhead))) return 0;
    if (found > 0) budget.Found();
    off = file_.Tell();
  }
}

int32_t QfrReader::NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) {
  if (!file_.IsOpen()) return 0;
  std::vector<uint8_t> header(16384);
  int64_t off = file_.Tell();
  SearchBudget budget;
  for (;;) {
    uint8_t head[32];
    if (off < 0 || !file_.Seek(off)) return 0;
    const uint32_t n = file_.Read(head, 32);
    if (n >= 12 && IsVideoId(head)) {
      const uint32_t hl = HeaderLengthFromBytes(head);
      FrameHeader h;
      if (hl >= kMinHeader && ReadHeaderAt(file_, off, hl, header.data()) &&
          ParseUsableHeader(h, header.data(), hl)) {
        if (QfrPayloadPossible(h.payloadLength) && ChunkFollows(file_, off + hl + h.payloadLength))
          return AnswerChunk(file_, off, hl + h.payloadLength, 1, position, size, kind);
        off += hl;
        continue;
      }
    } else if (n >= 12 && IsAudioId(head)) {
      const uint32_t bytes = AudioLengthFromBytes(head) + 12;
      if (ChunkFollows(file_, off + bytes)) return AnswerChunk(file_, off, bytes, 2, position, size, kind);
      off += 4;
      continue;
    } else if (n < 12) {
      return 0;
    }
    const int32_t found = SeekNextChunkId(file_, off + 1, kScanLookAhead);
    if (found < 0 || (found == 0 && !budget.Spend(kScanLookAhead))) return 0;
    if (found > 0) budget.Found();
    off = file_.Tell();
    platform::SleepMs(1);
  }
}

}  // namespace kz
