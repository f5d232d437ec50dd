#include "demux/demuxer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>

#include "container/source_container.h"
#include "formats/chunk_scan.h"
#include "formats/stream_reader.h"

namespace kz {

namespace {

// The player's feed block: the reader sees its input in the same steps.
constexpr uint32_t kFeedBlock = 32768;

// Pushed bytes the detection looks at before it decides: its longest look
// (a headerless 0x1802 file's search for its first chunk).
constexpr uint64_t kDetectBytes = 51200;
// The longest step of a family that reads its input itself: an R520 frame,
// whose length is a 16-bit word.
constexpr uint64_t kLongestOwnStep = 0x10000;

bool CarriesClock(uint32_t family) { return family == kFormatQfr || family == kFormatQfrRaw; }

// Wall-clock times compare field by field, the recorder's local time.
auto Key(const KZ_SYSTEMTIME& t) {
  return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

Demuxer::Demuxer() = default;

Demuxer::~Demuxer() {
  if (reader_ != nullptr) reader_->Stop();
}

int32_t Demuxer::OpenDetected(StreamReader* reader) {
  reader_ = reader;
  if (reader_ == nullptr) return KZ_ERR_NOT_RECORDING;
  const int32_t opened = reader_->OpenFile();
  if (opened != kOpenOk) {
    reader_ = nullptr;
    return opened;
  }
  Restart(reader_->DataStart());
  return KZ_ERR_NONE;
}

int32_t Demuxer::OpenSource(std::shared_ptr<ByteSource> source) {
  container_.reset(new (std::nothrow) SourceContainer());
  if (!container_) return KZ_ERR_NO_MEMORY;
  source_ = source;
  const int32_t opened = OpenDetected(container_->DetectInput(source));
  if (opened != KZ_ERR_NONE) source_.reset();
  return opened;
}

int32_t Demuxer::OpenStream(const uint8_t* header, uint32_t length) {
  container_.reset(new (std::nothrow) SourceContainer());
  if (!container_) return KZ_ERR_NO_MEMORY;
  pushed_ = std::make_shared<PushedInput>();
  if (header == nullptr && length == 0) {
    // The family is told once the first bytes have come (OpenPushedFile).
    pushedFile_ = true;
    return KZ_ERR_NONE;
  }
  reader_ = container_->DetectStream(header, length);
  if (reader_ == nullptr || !reader_->UsesStreamBuffer()) {
    reader_ = nullptr;
    return KZ_ERR_NOT_RECORDING;
  }
  reader_->OpenStream(header, length);
  Restart(0);
  return KZ_ERR_NONE;
}

void Demuxer::Restart(uint64_t offset) {
  reader_->Stop();
  reader_->Start(0);  // file mode: the reader starts no thread of its own
  reader_->SetInputEnd(0);
  holding_ = haveAhead_ = finished_ = readerToldEnd_ = abandoned_ = false;
  damage_ = Damage{};
  fedOffset_ = readOffset_ = offset;
  if (source_) inputEnded_ = false;
}

int32_t Demuxer::Push(const uint8_t* data, uint32_t length) {
  if (!pushed_ || inputEnded_ || (data == nullptr && length != 0)) return KZ_ERR_ARGUMENT;
  if (length == 0) return KZ_ERR_NONE;
  return pushed_->Append(data, length) ? KZ_ERR_NONE : KZ_ERR_NO_MEMORY;
}

int32_t Demuxer::EndInput() {
  if (!pushed_) return KZ_ERR_ARGUMENT;
  inputEnded_ = true;
  return KZ_ERR_NONE;
}

int32_t Demuxer::OpenPushedFile() {
  if (pushedOpen_ != KZ_ERR_AGAIN) return pushedOpen_;
  const uint64_t have = pushed_->End();
  if (!inputEnded_ && (have < kDetectBytes || have < nextOpenTry_)) return KZ_ERR_AGAIN;
  // The reader opens the bytes that have come as if they were the file: the
  // family from its first bytes, the first key frame from its first chunks.
  const int32_t opened = OpenDetected(container_->DetectInput(pushed_));
  if (opened == KZ_ERR_NONE || opened == KZ_ERR_NOT_RECORDING || inputEnded_ || have >= kSearchBudget) {
    // The detection has seen all it looks at: its answer is final.
    pushedOpen_ = opened;
    return opened;
  }
  // A first key frame further on than what has come: tried again with
  // twice the bytes.
  nextOpenTry_ = have * 2;
  return KZ_ERR_AGAIN;
}

bool Demuxer::WaitsForInput() {
  if (!pushed_ || reader_->UsesStreamBuffer()) return false;
  // What the reader has read is its own (a frame has its own block).
  pushed_->DropBefore(readOffset_);
  return !inputEnded_ && pushed_->End() < readOffset_ + kLongestOwnStep;
}

int32_t Demuxer::Feed() {
  if (!reader_->UsesStreamBuffer()) {
    // The family reads its input itself: a step without a frame is its end.
    // Pushed, the input still comes until EndInput; what comes is not read.
    if (pushed_) {
      pushed_->DropBefore(pushed_->End());
    } else {
      inputEnded_ = true;
    }
    return 0;
  }
  const uint8_t* data = nullptr;
  uint32_t n = 0;
  if (source_) {
    const uint64_t size = source_->Size();
    if (fedOffset_ >= size) {
      inputEnded_ = true;
      return 0;
    }
    block_.resize(kFeedBlock);
    const uint64_t want = std::min<uint64_t>(kFeedBlock, size - fedOffset_);
    const int64_t got = source_->ReadAt(fedOffset_, block_.data(), static_cast<uint32_t>(want));
    if (got < 0) return -1;
    if (got == 0) {
      inputEnded_ = true;
      return 0;
    }
    data = block_.data();
    n = static_cast<uint32_t>(got);
  } else {
    data = pushed_->At(fedOffset_);
    if (data == nullptr) return 0;
    n = static_cast<uint32_t>(std::min<uint64_t>(kFeedBlock, pushed_->End() - fedOffset_));
  }
  // Fed only when the parse needs more, so the buffer never holds more than
  // a frame and a block: a refusal means a chunk the buffer cannot hold.
  if (reader_->InputData(data, n, 0) == 0) return 0;
  fedOffset_ += n;
  // The reader holds its own copy now.
  if (pushed_) pushed_->DropBefore(fedOffset_);
  return 1;
}

void Demuxer::Rebase(uint32_t* frame, uint32_t* timeMs, uint32_t rawFrame, uint32_t rawTime) {
  // A file's numbers count from its first key frame already, pushed or
  // not; a stream's count from the first frame that arrives.
  const bool stream = pushed_ && !pushedFile_;
  if (stream && !rebased_) {
    rebased_ = true;
    baseFrame_ = rawFrame;
    baseTime_ = rawTime;
  }
  *frame = stream ? rawFrame - baseFrame_ : rawFrame;
  *timeMs = stream ? rawTime - baseTime_ : rawTime;
}

void Demuxer::Flush(KZ_PACKET* p) {
  std::memset(p, 0, sizeof(*p));
  p->kind = KZ_PACKET_DAMAGE;
  p->offset = damage_.offset;
  p->inputBytes = damage_.bytes;
  p->damageCause = damage_.cause;
  p->frameNumber = lastFrame_;
  p->timeMs = lastTime_;
  damage_ = Damage{};
}

int32_t Demuxer::Read(KZ_PACKET* packet) {
  if (packet == nullptr) return KZ_ERR_ARGUMENT;
  if (reader_ == nullptr) {
    if (!pushedFile_) return KZ_ERR_ARGUMENT;
    if (const int32_t opened = OpenPushedFile()) return opened;
  }
  if (haveAhead_) {
    *packet = ahead_;
    haveAhead_ = false;
    holding_ = packet->kind == KZ_PACKET_VIDEO;
    return KZ_ERR_NONE;
  }
  if (holding_) {
    reader_->ReleaseFrame();
    holding_ = false;
  }
  if (abandoned_) return ReportTheRest(packet);
  if (finished_) return KZ_ERR_END;
  const uint32_t family = container_->GetFormatType();
  for (;;) {
    if (WaitsForInput()) return KZ_ERR_AGAIN;
    const StreamReader::PullStep step = reader_->PullOnce();
    if (step.kind == StreamReader::PullStep::kSkipped) {
      if (damage_.bytes == 0) {
        damage_.offset = readOffset_;
        damage_.cause = step.startedAtChunkId ? KZ_DAMAGE_BAD_CHUNK : KZ_DAMAGE_JUNK;
      }
      damage_.bytes += step.bytes;
      readOffset_ += step.bytes;
      if (damage_.bytes > kSearchBudget && source_) {
        // A stretch this long holds no recording (a sparse or zeroed file):
        // the rest of the input is reported as damage, not walked.
        abandoned_ = true;
        return ReportTheRest(packet);
      }
      continue;
    }
    if (step.kind == StreamReader::PullStep::kNothing) {
      const int32_t fed = Feed();
      if (fed < 0) return KZ_ERR_READ;
      if (fed > 0) continue;
      if (!inputEnded_) return KZ_ERR_AGAIN;
      if (!readerToldEnd_) {
        // The reader takes a last chunk without waiting for an id after it.
        readerToldEnd_ = true;
        reader_->SetInputEnd(1);
        continue;
      }
      // What is left cannot become a chunk.
      const uint64_t end = reader_->UsesStreamBuffer() ? fedOffset_ : (source_ ? source_->Size() : pushed_->End());
      finished_ = true;
      if (end > readOffset_) {
        if (damage_.bytes == 0) {
          damage_.offset = readOffset_;
          damage_.cause = KZ_DAMAGE_TRUNCATED;
        }
        damage_.bytes += static_cast<uint32_t>(end - readOffset_);
        readOffset_ = end;
      }
      if (damage_.bytes == 0) return KZ_ERR_END;
      Flush(packet);
      return KZ_ERR_NONE;
    }
    KZ_PACKET p;
    std::memset(&p, 0, sizeof(p));
    p.offset = readOffset_;
    p.inputBytes = step.bytes;
    readOffset_ += step.bytes;
    if (step.kind == StreamReader::PullStep::kVideo) {
      const FrameRecord& r = *step.record;
      const StreamReader::PullPlace place = reader_->PlaceOf(r);
      const uint32_t headerBytes = step.bytes > r.payloadLength ? step.bytes - r.payloadLength : 0;
      p.kind = KZ_PACKET_VIDEO;
      p.key = place.key ? 1 : 0;
      p.data = r.payload - headerBytes;
      p.size = headerBytes + r.payloadLength;
      p.payloadOffset = headerBytes;
      Rebase(&p.frameNumber, &p.timeMs, place.frame, place.timeMs);
      p.width = static_cast<int32_t>(r.width);
      p.height = static_cast<int32_t>(r.height);
      p.osdCount = r.osdCount;
      if (CarriesClock(family) && r.dateTime.year != 0) {
        p.hasWallClock = 1;
        p.wallClock = ToSystemTime(r.dateTime);
      }
      lastFrame_ = p.frameNumber;
      lastTime_ = p.timeMs;
      seenWidth_ = r.width;
      seenHeight_ = r.height;
    } else {
      p.kind = KZ_PACKET_SOUND;
      p.data = step.sound;
      p.size = step.soundBytes;
      p.soundCodec = static_cast<int32_t>(container_->SoundKind());
      p.frameNumber = lastFrame_;
      p.timeMs = lastTime_;
    }
    if (damage_.bytes != 0) {
      // The damage came first in the input: it is reported first.
      ahead_ = p;
      haveAhead_ = true;
      Flush(packet);
      return KZ_ERR_NONE;
    }
    *packet = p;
    holding_ = p.kind == KZ_PACKET_VIDEO;
    return KZ_ERR_NONE;
  }
}

int32_t Demuxer::ReportTheRest(KZ_PACKET* packet) {
  // In ranges that a packet's 32-bit count can hold.
  constexpr uint64_t kLargestRange = uint64_t{1} << 31;
  const uint64_t end = source_->Size();
  if (damage_.bytes == 0) {
    if (readOffset_ >= end) {
      finished_ = true;
      abandoned_ = false;
      return KZ_ERR_END;
    }
    damage_.offset = readOffset_;
    damage_.cause = KZ_DAMAGE_JUNK;
  }
  const uint64_t more = std::min<uint64_t>(end - readOffset_, kLargestRange - damage_.bytes);
  damage_.bytes += static_cast<uint32_t>(more);
  readOffset_ += more;
  Flush(packet);
  return KZ_ERR_NONE;
}

// ---- the index -----------------------------------------------------------------

int32_t Demuxer::ScanIndex() {
  if (reader_ == nullptr) return KZ_ERR_ARGUMENT;
  if (!Seekable()) return KZ_ERR_NOT_SEEKABLE;
  if (scanned_) return KZ_ERR_NONE;
  // A second demuxer on the same input walks it with the same framer, so
  // the index lists exactly the frames that reading delivers.
  Demuxer walk;
  const int32_t opened = walk.OpenSource(source_);
  if (opened != KZ_ERR_NONE) return opened;
  std::vector<KZ_KEY_FRAME> keys;
  uint32_t frames = 0, sound = 0, damaged = 0;
  bool clock = false;
  KZ_PACKET p;
  for (;;) {
    const int32_t rc = walk.Read(&p);
    if (rc == KZ_ERR_END) break;
    if (rc != KZ_ERR_NONE) return rc;
    if (p.kind == KZ_PACKET_SOUND) ++sound;
    if (p.kind == KZ_PACKET_DAMAGE) ++damaged;
    if (p.kind != KZ_PACKET_VIDEO) continue;
    ++frames;
    if (!p.key) continue;
    KZ_KEY_FRAME k{};
    k.offset = p.offset;
    k.frameNumber = p.frameNumber;
    k.timeMs = p.timeMs;
    k.hasWallClock = p.hasWallClock;
    k.wallClock = p.wallClock;
    clock = clock || p.hasWallClock != 0;
    keys.push_back(k);
  }
  keys_ = std::move(keys);
  frameCount_ = frames;
  soundChunks_ = sound;
  damagedRanges_ = damaged;
  haveIndex_ = scanned_ = true;
  scanClock_ = clock;
  return KZ_ERR_NONE;
}

int32_t Demuxer::SetIndex(const KeyFrameEntry* entries, uint32_t count) {
  if (reader_ == nullptr || entries == nullptr || count == 0) return KZ_ERR_ARGUMENT;
  if (!Seekable()) return KZ_ERR_NOT_SEEKABLE;
  std::vector<KZ_KEY_FRAME> keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && entries[i].fileOffset <= entries[i - 1].fileOffset) return KZ_ERR_ARGUMENT;
    keys[i] = KZ_KEY_FRAME{};
    keys[i].offset = entries[i].fileOffset;
    keys[i].frameNumber = entries[i].frameNumber;
    keys[i].timeMs = entries[i].timeStamp;
  }
  keys_ = std::move(keys);
  haveIndex_ = true;
  return KZ_ERR_NONE;
}

int32_t Demuxer::EnsureIndex() { return haveIndex_ ? KZ_ERR_NONE : ScanIndex(); }

int32_t Demuxer::KeyFrames(KZ_KEY_FRAME* out, uint32_t capacity, uint32_t* count) {
  if (count == nullptr || (out == nullptr && capacity != 0)) return KZ_ERR_ARGUMENT;
  if (const int32_t rc = EnsureIndex()) return rc;
  *count = static_cast<uint32_t>(keys_.size());
  const size_t n = std::min<size_t>(capacity, keys_.size());
  if (n > 0) std::memcpy(out, keys_.data(), n * sizeof(KZ_KEY_FRAME));
  return KZ_ERR_NONE;
}

int32_t Demuxer::SeekToKey(size_t entry, KZ_KEY_FRAME* landed) {
  const KZ_KEY_FRAME& k = keys_[entry];
  Restart(k.offset);
  if (!reader_->UsesStreamBuffer()) {
    // A family that reads its input itself is positioned by frame.
    uint64_t at = 0;
    if (!reader_->PositionAt(k.frameNumber, &at)) return KZ_ERR_READ;
    readOffset_ = fedOffset_ = at;
  }
  lastFrame_ = k.frameNumber;
  lastTime_ = k.timeMs;
  if (landed != nullptr) *landed = k;
  return KZ_ERR_NONE;
}

int32_t Demuxer::Seek(Target by, uint32_t value, KZ_KEY_FRAME* landed) {
  if (reader_ == nullptr) return KZ_ERR_ARGUMENT;
  if (!Seekable()) return KZ_ERR_NOT_SEEKABLE;
  if (const int32_t rc = EnsureIndex()) return rc;
  // The last key frame at or before the target; the first when the target
  // lies before every key frame (the recording starts there).
  size_t best = keys_.size();
  for (size_t i = 0; i < keys_.size(); ++i) {
    const uint32_t at = by == Target::Frame ? keys_[i].frameNumber : keys_[i].timeMs;
    if (at <= value && (best == keys_.size() || at >= (by == Target::Frame ? keys_[best].frameNumber : keys_[best].timeMs)))
      best = i;
  }
  if (keys_.empty()) return KZ_ERR_NO_TARGET;
  return SeekToKey(best == keys_.size() ? 0 : best, landed);
}

int32_t Demuxer::SeekWallClock(const KZ_SYSTEMTIME& time, KZ_KEY_FRAME* landed) {
  if (reader_ == nullptr) return KZ_ERR_ARGUMENT;
  if (!Seekable()) return KZ_ERR_NOT_SEEKABLE;
  if (!scanned_) {
    haveIndex_ = false;
    if (const int32_t rc = ScanIndex()) return rc;
  }
  size_t best = keys_.size();
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i].hasWallClock || Key(keys_[i].wallClock) > Key(time)) continue;
    if (best == keys_.size() || Key(keys_[i].wallClock) >= Key(keys_[best].wallClock)) best = i;
  }
  if (best == keys_.size()) return KZ_ERR_NO_TARGET;
  return SeekToKey(best, landed);
}

void Demuxer::Info(KZ_DEMUX_INFO* info) const {
  std::memset(info, 0, sizeof(*info));
  if (reader_ == nullptr) return;
  info->family = static_cast<int32_t>(container_->GetFormatType());
  reader_->GetPictureSize(&info->width, &info->height);
  if (info->width == 0 || info->height == 0) {
    // A stream says its size with its first frame.
    info->width = static_cast<int32_t>(seenWidth_);
    info->height = static_cast<int32_t>(seenHeight_);
  }
  info->soundCodec = static_cast<int32_t>(container_->SoundKind());
  FileInfo f;
  reader_->GetFileInfo(&f);
  if (source_) {
    // A cut file can report its last frame before its first: no figures then.
    info->durationMs = f.lastTimeStamp >= f.firstTimeStamp ? f.lastTimeStamp - f.firstTimeStamp : 0;
    info->frameSpan = f.lastFrameNumber >= f.firstFrameNumber ? f.lastFrameNumber - f.firstFrameNumber : 0;
    info->inputSize = source_->Size();
  }
  if (const uint32_t rate = reader_->NominalFrameRate()) {
    info->frameRateNum = rate;
    info->frameRateDen = 1;
  } else if (info->durationMs > 0 && info->frameSpan > 0) {
    const uint64_t num = uint64_t{info->frameSpan} * 1000;
    const uint32_t g = Gcd(static_cast<uint32_t>(num % 0xFFFFFFFFu), info->durationMs);
    info->frameRateNum = static_cast<uint32_t>(num / (g ? g : 1));
    info->frameRateDen = info->durationMs / (g ? g : 1);
  }
  info->hasWallClock = reader_->WallClockRange(&info->wallClockStart, &info->wallClockEnd) ? 1 : 0;
  // A pushed file's last frame has not come yet.
  if (pushed_) info->wallClockEnd = KZ_SYSTEMTIME{};
  info->frameCount = frameCount_;
  info->soundChunks = soundChunks_;
  info->damagedRanges = damagedRanges_;
  info->keyFrames = static_cast<uint32_t>(keys_.size());
  info->indexed = scanned_ ? 1 : 0;
}

}  // namespace kz
