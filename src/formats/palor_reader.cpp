#include "formats/palor_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/chunk_scan.h"
#include "platform/debug.h"
#include "platform/thread.h"

namespace kz {

namespace {

constexpr uint32_t kMaxWaiting = 0x40000;   // InputData refuses once this much waits
constexpr uint32_t kLastBlock = 5120;
constexpr uint32_t kScanLookAhead = 51200;
constexpr uint32_t kHeaderBytes = 64;

bool IsAnyId(const uint8_t* p) { return IsVideoId(p) || IsAudioId(p); }

// The file scans of OpenFile allow the length word one byte more than the
// parser does.
bool LengthWordMatches(uint32_t lengthWord, uint32_t payloadLength, int64_t slack) {
  return static_cast<int64_t>(lengthWord) - static_cast<int64_t>(payloadLength) <= slack;
}

bool IsPredictedPayload(const uint8_t* payload) { return (payload[0] & 2) != 0; }

}  // namespace

PalorReader::PalorReader() = default;

PalorReader::~PalorReader() {
  HaltIndexThread(50);
  StopThread();
  file_.Close();
}

int32_t PalorReader::Start(uint32_t mode) {
  drained = 0;
  return StartCommon(mode);
}

void PalorReader::Stop() {
  // The stream buffers and inputEnded stay for the next Start.
  StreamReader::Stop();
  file_.Close();
}

void PalorReader::ReadHeaderFields(const uint8_t* header, bool fromStream) {
  palFlag_ = LoadLe32(header + 20);
  width_ = LoadLe32(header + 24);
  height_ = LoadLe32(header + 28);
  audioKind_ = LoadLe32(header + 32);
  if (audioKind_ > 3) audioKind_ = 0;
  // An odd size is stored with 101 added; files undo it in one dimension, streams in both, as recorders wrote them.
  if (fromStream) {
    if (width_ & 1) {
      width_ -= 101;
      height_ -= 101;
    }
  } else if (width_ & 1) {
    width_ -= 101;
  } else if (height_ & 1) {
    height_ -= 101;
  }
  frameRate_ = palFlag_ != 0 ? 25 : 30;
  frameDuration_ = palFlag_ != 0 ? 40 : 33;
}

void PalorReader::OpenStream(const uint8_t* header, uint32_t length) {
  if (header == nullptr) return;
  // A short header reads as zeros past its end.
  uint8_t h[kHeaderBytes] = {};
  std::memcpy(h, header, length < kHeaderBytes ? length : kHeaderBytes);
  ReadHeaderFields(h, true);
  chunkHeaderSize_ = (length == kHeaderBytes && std::memcmp(h + 60, "1234", 4) == 0) ? 24 : 16;
  firstFrameNumber_ = 0;
}

void PalorReader::GetPictureSize(int32_t* width, int32_t* height) {
  // A size no decoder can be made for is reported as 0 x 0.
  const bool ok = DecodableSize(width_, height_);
  if (width != nullptr) *width = ok ? static_cast<int32_t>(width_) : 0;
  if (height != nullptr) *height = ok ? static_cast<int32_t>(height_) : 0;
}

int32_t PalorReader::GetFileInfo(FileInfo* info) {
  if (info == nullptr) return 1;
  info->fileSizeLow = static_cast<uint32_t>(fileSize_);
  info->fileSizeHigh = static_cast<uint32_t>(fileSize_ >> 32);
  info->dataStart = dataStart_;
  info->firstFrameNumber = firstFrameNumber_;
  info->lastFrameNumber = lastFrameNumber_;
  info->firstTimeStamp = 0;
  info->lastTimeStamp = frameDuration_ * (lastFrameNumber_ - firstFrameNumber_);
  return 1;
}

int32_t PalorReader::InputData(const uint8_t* data, uint32_t length, int32_t) {
  platform::LockGuard guard(streamLock_);
  if (!streamBuffer_ || (data == nullptr && length != 0)) return 0;
  const uint32_t waiting = Available();
  if (waiting != 0 && waiting >= kMaxWaiting) return 0;
  if (length > FreeRoom()) return 0;
  if (length != 0) AppendWrapped(data, length);
  return 1;
}

// ---- OpenFile ---------------------------------------------------------------------

int32_t PalorReader::OpenFile() {
  if (!HasInput()) return kOpenNoPath;
  ChunkFile f;
  if (!OpenInput(f)) return kOpenCannotOpen;
  uint8_t header[kHeaderBytes] = {};
  if (f.Read(header, 8) != 8) return kOpenFirstRead;
  if (std::memcmp(header, "PALORQFR", 8) != 0) return kOpenBadFile;
  f.Read(header + 8, kHeaderBytes - 8);
  dataStart_ = LoadLe32(header + 8);
  ReadHeaderFields(header, false);
  chunkHeaderSize_ = std::memcmp(header + 60, "1234", 4) == 0 ? 24 : 16;
  const uint32_t h = chunkHeaderSize_;

  // Last frame: walk blocks backwards from the end until one holds a frame.
  lastFrameNumber_ = 0;
  firstFrameNumber_ = 0;
  const int64_t size = f.Size();
  if (size < 0) return kOpenEndSeek;
  std::vector<uint8_t> block(kLastBlock);
  bool foundLast = false;
  for (int64_t back = kLastBlock; !foundLast; back += kLastBlock) {
    int64_t start = size - back;
    if (start < 0) {
      // A file shorter than one block is walked from its start, once.
      if (back > kLastBlock) return kOpenEndSeek;
      start = 0;
    }
    if (!f.Seek(start)) return kOpenEndSeek;
    const uint32_t want = static_cast<uint32_t>(size - start < kLastBlock ? size - start : kLastBlock);
    const uint32_t n = f.Read(block.data(), want);
    uint32_t pos = 0;
    uint32_t frame = 0;
    while (pos + h <= n) {
      const uint8_t* p = block.data() + pos;
      if (IsVideoId(p) && pos + h + 4 <= n && LengthWordMatches(LoadLe32(p + h), LoadLe32(p + 12), 256)) {
        frame = LoadLe32(p + 8);
        foundLast = true;
        const uint64_t next = static_cast<uint64_t>(pos) + h + LoadLe32(p + 12);
        pos = next > n ? n : static_cast<uint32_t>(next);
      } else if (IsAudioId(p)) {
        const uint64_t next = static_cast<uint64_t>(pos) + 8 + LoadLe32(p + 4);
        pos = next > n ? n : static_cast<uint32_t>(next);
      } else {
        ++pos;
      }
    }
    fileSize_ = static_cast<uint64_t>(start) + pos;
    // One short: the figures leave the last frame out, as the recorders' player reported them; it is still shown.
    if (foundLast) lastFrameNumber_ = frame - 1;
    else if (start == 0 || static_cast<uint64_t>(back) >= kSearchBudget) return kOpenEndSeek;
  }

  // First chunk.
  uint8_t id[4];
  if ((!f.Seek(dataStart_) || f.Read(id, 4) != 4 || !IsVideoId(id)) && !FindFirstVideoChunk(f, &dataStart_))
    return kOpenNoFrame;

  // First key frame.
  bool keySeen = false;
  int64_t off = dataStart_;
  std::vector<uint8_t> head(h + 4);
  for (;;) {
    if (!f.Seek(off) || f.Read(head.data(), h + 4) < h + 4) return keySeen ? kOpenOk : kOpenNoFrame;
    const uint8_t* p = head.data();
    if (IsVideoId(p)) {
      const uint32_t pl = LoadLe32(p + 12);
      if (!IsPredictedPayload(p + h)) {
        keySeen = true;
        firstFrameNumber_ = LoadLe32(p + 8);
        if (LengthWordMatches(LoadLe32(p + h), pl, 256)) {
          dataStart_ = static_cast<uint32_t>(off);
          return kOpenOk;
        }
        off += 1;
      } else {
        const int64_t next = off + static_cast<int64_t>(h) + pl;
        off = ChunkFollows(f, next) ? next : off + h;
      }
      continue;
    }
    if (IsAudioId(p)) {
      const int64_t next = off + 8 + static_cast<int64_t>(LoadLe32(p + 4));
      off = ChunkFollows(f, next) ? next : off + 4;
      continue;
    }
    if (!FindNextChunkInBlocks(f, off, &off)) return kOpenOk;
  }
}

// ---- parse step -------------------------------------------------------------------

int32_t PalorReader::ParseStep() {
  const uint32_t available = Available();
  // The last chunk of a file may be shorter than the 64 bytes asked for
  // while more may follow.
  if (available < 64 && !(inputEnded.load() != 0 && available >= chunkHeaderSize_ + 4)) return 0;
  if (streamEnd_ - streamRead.load() < 4) RotateTail();
  const uint32_t r = streamRead.load();
  if (IdAt(r, IsVideoId)) return VideoStep(available);
  if (IdAt(r, IsAudioId)) return AudioStep(available);
  platform::DebugOutput("data error!\n");
  platform::LockGuard guard(streamLock_);
  uint32_t pos = r;
  const uint32_t w = streamWrite.load();
  do {
    pos = (pos + 1) % streamEnd_;
  } while ((w + streamEnd_ - pos) % streamEnd_ >= 64 && !IdAt(pos, IsVideoId));
  streamRead = pos;
  return 0;
}

int32_t PalorReader::VideoStep(uint32_t available) {
  uint8_t* buf = streamBuffer_.get();
  uint8_t* scratch = scratch_.get();
  const uint32_t r = streamRead.load();
  const uint32_t t = streamEnd_ - r;
  const uint32_t h = chunkHeaderSize_;
  // The id after a frame is checked only once it has arrived.
  auto followedByChunk = [&](uint32_t end) {
    const uint32_t after = (r + available - end) % streamEnd_;
    return after < 4 || IdAt(end, IsAnyId);
  };

  if (t > h + 4) {
    const uint8_t* p = buf + r;
    const uint32_t pl = LoadLe32(p + 12);
    const uint32_t frameNumber = LoadLe32(p + 8);
    if (!PalorPayloadPossible(pl, LoadLe32(p + h))) {
      streamRead = (r + kPalorImpossibleSkip) % streamEnd_;
      return 0;
    }
    if (pl >= available - h && !EndsTheInput(h + pl, available)) return 0;
    const uint32_t frameEnd = r + h + pl;
    if (frameEnd <= streamEnd_) {
      if (!followedByChunk(frameEnd % streamEnd_)) {
        streamRead = (r + h) % streamEnd_;
        return 0;
      }
      streamRead = frameEnd % streamEnd_;
      return QueueVideo(frameNumber, pl, buf + r + h);
    }
    CopyOut(r, scratch, h + pl);
    const uint32_t end = frameEnd - streamEnd_;
    if (!followedByChunk(end)) {
      // Only the id, not the header as above: damaged recordings resume at the byte the recorders' player did.
      streamRead = (r + 4) % streamEnd_;
      return 0;
    }
    streamRead = end;
    return QueueVideo(frameNumber, pl, scratch + h);
  }

  // The chunk header crosses the end of the buffer.
  CopyOut(r, scratch, h + 4);
  const uint32_t pl = LoadLe32(scratch + 12);
  const uint32_t frameNumber = LoadLe32(scratch + 8);
  // The length word is checked once the payload is gathered.
  if (pl >= kMaxPayload) {
    streamRead = (r + kPalorImpossibleSkip) % streamEnd_;
    return 0;
  }
  if (pl >= available - h && !EndsTheInput(h + pl, available)) return 0;
  if (pl > 4) CopyOut(r, scratch, h + pl);
  if (!PalorPayloadPossible(pl, LoadLe32(scratch + h))) {
    streamRead = (r + kPalorImpossibleSkip) % streamEnd_;
    return 0;
  }
  const uint32_t end = (r + h + pl) % streamEnd_;
  if (!followedByChunk(end)) {
    streamRead = (r + h) % streamEnd_;
    return 0;
  }
  streamRead = end;
  return QueueVideo(frameNumber, pl, scratch + h);
}

int32_t PalorReader::QueueVideo(uint32_t frameNumber, uint32_t payloadLength, uint8_t* payload) {
  const bool predicted = IsPredictedPayload(payload);
  if (needKeyFrame.load() != 0 && predicted) return 0;
  // A picture size no decoder can be made for never reaches one.
  if (!DecodableSize(width_, height_)) return 0;
  FrameRecord rec;
  rec.frameType = predicted ? 2 : 0;
  rec.frameNumber = frameNumber;
  rec.timeStamp = (frameNumber - firstFrameNumber_) * frameDuration_;
  rec.width = width_;
  rec.height = height_;
  rec.payloadLength = payloadLength;
  rec.headerLength = chunkHeaderSize_;
  rec.payload = payload;
  return QueueRecord(rec);
}

int32_t PalorReader::AudioStep(uint32_t available) {
  uint8_t head[8];
  CopyOut(streamRead.load(), head, 8);
  return AudioChunkStep(8, LoadLe32(head + 4), available, audioEnabled.load() != 0 && audioKind_ == 2);
}

// ---- index thread -------------------------------------------------------------------

namespace {

struct PalorScanSetup {
  std::string path;
  uint32_t dataStart = 0;
  uint32_t headerSize = 16;
  uint32_t firstFrameNumber = 0;
  uint32_t frameDuration = 40;
};

void PalorIndexScan(const PalorScanSetup& s, const std::atomic<int32_t>& run, std::vector<KeyFrameEntry>& out) {
  ChunkFile f;
  if (s.path.empty() || !f.Open(s.path.c_str())) return;
  const uint32_t h = s.headerSize;
  std::vector<uint8_t> head(h + 4);
  int64_t off = s.dataStart;
  uint32_t chunks = 0;
  SearchBudget budget;
  while (run.load() != 0) {
    if (!f.Seek(off) || f.Read(head.data(), h + 4) < h + 4) break;
    const uint8_t* p = head.data();
    if (IsVideoId(p)) {
      const uint32_t pl = LoadLe32(p + 12);
      if (!PalorPayloadPossible(pl, LoadLe32(p + h))) {
        // Not a frame, as the player's parser sees it.
        off += kPalorImpossibleSkip;
        continue;
      }
      if (!ChunkFollows(f, off + h + pl)) {
        off += h;
        continue;
      }
      if (!IsPredictedPayload(p + h)) {
        const uint32_t rel = LoadLe32(p + 8) - s.firstFrameNumber;
        if (out.size() == out.capacity()) out.reserve(out.size() + KeyFrameIndex::kGrowth);
        out.push_back(KeyFrameEntry{static_cast<uint32_t>(off), rel, rel * s.frameDuration});
      }
      off += static_cast<int64_t>(h) + pl;
      // Gives way to the play threads now and then, not after every chunk.
      if (++chunks % kIndexYieldChunks == 0) platform::YieldThread();
      continue;
    }
    if (IsAudioId(p)) {
      const int64_t next = off + 8 + static_cast<int64_t>(LoadLe32(p + 4));
      off = ChunkFollows(f, next) ? next : off + 4;
      continue;
    }
    const int32_t found = SeekNextChunkId(f, off + 1, kScanLookAhead, 64);
    if (found < 0 || (found == 0 && !budget.Spend(kScanLookAhead))) break;
    if (found > 0) budget.Found();
    off = f.Tell();
  }
}

}  // namespace

void PalorReader::StartIndexThread() {
  PalorScanSetup setup;
  setup.path = path_;
  setup.dataStart = dataStart_;
  setup.headerSize = chunkHeaderSize_;
  setup.firstFrameNumber = firstFrameNumber_;
  setup.frameDuration = frameDuration_;
  LaunchIndexThread([setup](const std::atomic<int32_t>& run, std::vector<KeyFrameEntry>& out) {
    PalorIndexScan(setup, run, out);
  });
}

void PalorReader::StopIndexThread() {
  HaltIndexThreadAndForget(50);
}

void PalorReader::SetIndex(const KeyFrameEntry* entries, uint32_t count) {
  // Installed as a ready index, as the player expects after this call; the
  // entries are taken as given (relative, as GetIndex hands them out).
  ReplaceIndex(entries, count, 50, [](std::vector<KeyFrameEntry>&) {});
}

// ---- position queries -------------------------------------------------------------

int32_t PalorReader::FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) {
  if (!file_.IsOpen() && !OpenInput(file_)) return 0;
  const uint32_t targetFrames = target / frameDuration_;
  const uint32_t h = chunkHeaderSize_;
  std::vector<uint8_t> head(h + 4);
  bool haveFirst = false;
  uint32_t firstMet = 0;
  NearestKeyFrame search(targetFrames);
  int64_t off = dataStart_;
  SearchBudget budget;
  for (;;) {
    if (!file_.Seek(off) || file_.Read(head.data(), h + 4) < h + 4) return 0;
    const uint8_t* p = head.data();
    if (IsVideoId(p)) {
      const uint32_t pl = LoadLe32(p + 12);
      const uint32_t chunkSize = h + pl;
      if (!PalorPayloadPossible(pl, LoadLe32(p + h))) {
        off += kPalorImpossibleSkip;
        continue;
      }
      if (!ChunkFollows(file_, off + chunkSize)) {
        off += h;
        continue;
      }
      if (!IsPredictedPayload(p + h)) {
        const uint32_t fn = LoadLe32(p + 8);
        if (!haveFirst) {
          haveFirst = true;
          firstMet = fn;
        }
        if (search.Offer(static_cast<uint32_t>(off), fn - firstMet, chunkSize))
          return AnswerChunk(file_, search.offset(), search.size(), 0, position, size, nullptr);
      }
      off += chunkSize;
      continue;
    }
    if (IsAudioId(p)) {
      const int64_t next = off + 8 + static_cast<int64_t>(LoadLe32(p + 4));
      off = ChunkFollows(file_, next) ? next : off + 4;
      continue;
    }
    const int32_t found = SeekNextChunkId(file_, off + 1, kScanLookAhead);
    if (found < 0 || (found == 0 && !budget.Spend(kScanLookAhead))) return 0;
    if (found > 0) budget.Found();
    off = file_.Tell();
  }
}

int32_t PalorReader::NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) {
  if (!file_.IsOpen()) return 0;
  const uint32_t h = chunkHeaderSize_;
  // The chunk header and the payload's length word.
  std::vector<uint8_t> head(h + 4);
  int64_t off = file_.Tell();
  SearchBudget budget;
  for (;;) {
    if (off < 0 || !file_.Seek(off)) return 0;
    const uint32_t n = file_.Read(head.data(), h + 4);
    if (n == h + 4 && IsVideoId(head.data())) {
      const uint32_t pl = LoadLe32(head.data() + 12);
      if (!PalorPayloadPossible(pl, LoadLe32(head.data() + h))) {
        off += kPalorImpossibleSkip;
        continue;
      }
      if (ChunkFollows(file_, off + h + pl)) return AnswerChunk(file_, off, h + pl, 1, position, size, kind);
      off += h;
      continue;
    }
    if (n >= 8 && IsAudioId(head.data())) {
      const uint32_t bytes = 8 + LoadLe32(head.data() + 4);
      if (ChunkFollows(file_, off + bytes)) return AnswerChunk(file_, off, bytes, 2, position, size, kind);
      off += 4;
      continue;
    }
    if (n < h + 4) return 0;
    const int32_t found = SeekNextChunkId(file_, off + 1, kScanLookAhead);
    if (found < 0 || (found == 0 && !budget.Spend(kScanLookAhead))) return 0;
    if (found > 0) budget.Found();
    off = file_.Tell();
    platform::SleepMs(1);
  }
}

}  // namespace kz
