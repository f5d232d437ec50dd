#include "fake_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fake {
namespace {
constexpr uint32_t kMagic = 0x454D5246;  // "FRME"
constexpr uint32_t kRecordHeader = 28;
const char kFileMagic[8] = {'F', 'A', 'K', 'E', 'R', 'E', 'C', 0};

void Put(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

std::vector<uint8_t> Record(const Frame& f) {
  std::vector<uint8_t> out;
  Put(out, kMagic);
  Put(out, f.number);
  Put(out, f.stamp);
  Put(out, f.type);
  Put(out, f.width);
  Put(out, f.height);
  Put(out, f.payloadLength);
  for (uint32_t i = 0; i < f.payloadLength; ++i) out.push_back(i == 0 ? f.value : static_cast<uint8_t>(i));
  return out;
}

std::vector<uint8_t> FileBytes(const std::vector<Frame>& frames) {
  std::vector<uint8_t> out(kFileMagic, kFileMagic + 8);
  for (const Frame& f : frames) {
    std::vector<uint8_t> r = Record(f);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

void WriteFile(const std::string& path, const std::vector<Frame>& frames) {
  std::vector<uint8_t> bytes = FileBytes(frames);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<Frame> Regular(uint32_t count, uint32_t gop, uint32_t spacingMs, uint32_t width, uint32_t height) {
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < count; ++i)
    frames.push_back(Frame{i, i * spacingMs, i % gop == 0 ? 0u : 1u, width, height,
                           static_cast<uint8_t>(i % gop == 0 ? 10 + i / gop * 7 : 1 + i % 3)});
  return frames;
}

uint8_t Expected(const std::vector<Frame>& frames, size_t i) {
  size_t k = i;
  while (k > 0 && frames[k].type != 0) --k;
  uint8_t v = frames[k].value;
  for (size_t j = k + 1; j <= i; ++j) v = static_cast<uint8_t>(v + frames[j].value);
  return v;
}

bool FakeSource::DetectFile(const char* path, kz::player::SourceParts* parts) {
  *parts = kz::player::SourceParts{};
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char magic[8] = {};
  const bool ok = std::fread(magic, 1, 8, f) == 8 && std::memcmp(magic, kFileMagic, 8) == 0;
  std::fclose(f);
  if (!ok) return false;
  Bind(path, parts);
  return true;
}

bool FakeSource::DetectStream(const uint8_t* header, uint32_t length, kz::player::SourceParts* parts) {
  *parts = kz::player::SourceParts{};
  if (length < 8 || std::memcmp(header, kFileMagic, 8) != 0) return false;
  Bind(std::string(), parts);
  return true;
}

void FakeSource::Bind(const std::string& path, kz::player::SourceParts* parts) const {
  parts->reader = std::make_shared<FakeReader>(options_, path);
  parts->decoder = std::make_shared<FakeDecoder>();
  parts->sound = std::make_shared<FakeSound>();
  parts->formatType = 0x1801;
}

bool FakeSource::ParseFrame(const uint8_t* data, uint32_t length, kz::FrameRecord* frame) {
  if (length < kRecordHeader || Get(data) != kMagic) return false;
  frame->frameNumber = Get(data + 4);
  frame->timeStamp = Get(data + 8);
  frame->frameType = Get(data + 12);
  frame->width = Get(data + 16);
  frame->height = Get(data + 20);
  frame->payloadLength = Get(data + 24);
  frame->headerLength = kRecordHeader;
  return true;
}

FakeReader::FakeReader(const Options& options, std::string path) : options_(options), path_(std::move(path)) {
  needKeyFrame.store(1);
}

FakeReader::~FakeReader() { StopThread(); }

int32_t FakeReader::OpenFile() {
  if (options_.openError) return options_.openError;
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  if (!f) return 2;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  index.entries.clear();
  bool first = true;
  for (size_t off = 8; off + kRecordHeader <= bytes.size();) {
    const uint8_t* p = bytes.data() + off;
    const uint32_t number = Get(p + 4), stamp = Get(p + 8), type = Get(p + 12), length = Get(p + 24);
    if (first) {
      info_.dataStart = static_cast<uint32_t>(off);
      info_.firstFrameNumber = number;
      info_.firstTimeStamp = stamp;
      first = false;
    }
    info_.lastFrameNumber = number;
    info_.lastTimeStamp = stamp;
    if (type == 0)
      index.entries.push_back(KeyFrameEntry{static_cast<uint32_t>(off), number - info_.firstFrameNumber,
                                            stamp - info_.firstTimeStamp});
    off += kRecordHeader + length;
  }
  index.count.store(static_cast<uint32_t>(index.entries.size()));
  return first ? 15 : 0;
}

int32_t FakeReader::GetFileInfo(kz::FileInfo* info) {
  *info = info_;
  return 1;
}

int32_t FakeReader::Start(uint32_t mode) {
  StopThread();
  {
    kz::platform::LockGuard guard(lock_);
    mode_ = mode;
    buffer_.clear();
    queue_.clear();
    released_ = written_ = 0;
    inputEnded.store(0);
    drained.store(0);
    needKeyFrame.store(1);
  }
  if (mode != 0) {
    running_.store(1);
    thread_.Start([this] {
      while (running_.load()) {
        kz::platform::SleepMs(1);
        KZ_SourceBufferCallback cb = nullptr;
        uint32_t remaining = 0;
        {
          kz::platform::LockGuard guard(lock_);
          remaining = static_cast<uint32_t>(buffer_.size());
          KZ_SourceBufferCallback set = sourceBufferCallback.load();
          if (set && sourceBufferArmed.load() && remaining < sourceBufferThreshold.load()) {
            sourceBufferArmed.store(0);
            cb = set;
          }
          if (queue_.size() < 6) ParseOne();
        }
        if (cb) cb(portNumber.load(), remaining, sourceBufferUser1.load(), sourceBufferUser2.load());
      }
    });
  }
  return 1;
}

void FakeReader::StopThread() {
  running_.store(0);
  thread_.StopWithin(100);
}

void FakeReader::Stop() {
  StopThread();
  kz::platform::LockGuard guard(lock_);
  buffer_.clear();
  queue_.clear();
}

void FakeReader::Restart() {
  const uint32_t mode = mode_;
  Stop();
  Start(mode);
}

bool FakeReader::ParseOne() {
  if (buffer_.size() < kRecordHeader) {
    if (inputEnded.load()) drained.store(1);
    return false;
  }
  // Resynchronise on the record magic (a stream may start anywhere).
  size_t skip = 0;
  while (skip + 4 <= buffer_.size() && Get(buffer_.data() + skip) != kMagic) ++skip;
  if (skip) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(skip));
    released_ += skip;
    if (buffer_.size() < kRecordHeader) return false;
  }
  const uint8_t* p = buffer_.data();
  const uint32_t length = Get(p + 24);
  if (buffer_.size() < kRecordHeader + length) {
    if (inputEnded.load()) drained.store(1);
    return false;
  }
  if (queue_.size() >= 18) return false;
  Queued q;
  q.record.frameNumber = Get(p + 4);
  q.record.timeStamp = Get(p + 8);
  q.record.frameType = Get(p + 12);
  q.record.width = Get(p + 16);
  q.record.height = Get(p + 20);
  q.record.headerLength = kRecordHeader;
  q.record.payloadLength = length;
  q.payload.assign(p + kRecordHeader, p + kRecordHeader + length);
  buffer_.erase(buffer_.begin(), buffer_.begin() + kRecordHeader + length);
  const uint64_t end = written_ - buffer_.size();
  q.end = end;
  if (needKeyFrame.load() && q.record.frameType != 0) {
    released_ = end;
    return true;
  }
  needKeyFrame.store(0);
  queue_.push_back(std::move(q));
  queue_.back().record.payload = queue_.back().payload.data();
  return true;
}

kz::FrameRecord* FakeReader::GetFrame() {
  // The first ask is answered as if it came before the feed's first chunk,
  // and returns once the feed has put everything in.
  if (options_.feedEndsDuringEmptyAsk && !emptyAskHeld_.exchange(true)) {
    for (int ms = 0; ms < 10000 && !inputEnded.load(); ++ms) kz::platform::SleepMs(1);
    return nullptr;
  }
  kz::platform::LockGuard guard(lock_);
  ParseOne();
  // The front record stays where it is until ReleaseFrame: the stream
  // thread only appends.
  return queue_.empty() ? nullptr : &queue_.front().record;
}

kz::FrameRecord* FakeReader::PeekFrame() {
  kz::platform::LockGuard guard(lock_);
  return queue_.size() < 2 ? nullptr : &queue_.front().record;
}

void FakeReader::ReleaseFrame() {
  kz::platform::LockGuard guard(lock_);
  if (queue_.empty()) return;
  released_ = queue_.front().end;
  queue_.pop_front();
}

uint32_t FakeReader::QueuedFrames() const {
  kz::platform::LockGuard guard(lock_);
  return static_cast<uint32_t>(queue_.size());
}

int32_t FakeReader::InputData(const uint8_t* data, uint32_t length, int32_t) {
  if (options_.feedEndsDuringEmptyAsk && !emptyAskHeld_.load()) return 0;  // full until the first ask
  kz::platform::LockGuard guard(lock_);
  if (buffer_.size() >= options_.refuseAbove) return 0;
  buffer_.insert(buffer_.end(), data, data + length);
  written_ += length;
  return 1;
}

uint32_t FakeReader::SourceBufferRemain() const {
  kz::platform::LockGuard guard(lock_);
  return static_cast<uint32_t>(written_ - released_);
}

int32_t FakeDecoder::Decode(const kz::FrameRecord& frame) {
  if (!frame.payload || frame.payloadLength == 0) return 0;
  // The tests look at the first rows only; decoding just those keeps a
  // frame cheap under the sanitizers, so the fastest speeds keep up. As a
  // real decoder, it keeps its own reference picture: a frame decoded
  // without a picture (a seek's catch-up) still advances it.
  const size_t rows = frame.height < 4 ? frame.height : 4;
  const size_t bytes = size_t{frame.width} * rows * 2;
  if (reference_.size() != bytes) reference_.assign(bytes, 0);
  if (frame.frameType == 0) std::fill(reference_.begin(), reference_.end(), frame.payload[0]);
  else
    for (uint8_t& b : reference_) b = static_cast<uint8_t>(b + frame.payload[0]);
  if (frame.picture) std::memcpy(frame.picture, reference_.data(), bytes);
  return 1;
}

}  // namespace fake
