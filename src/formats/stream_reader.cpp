#include "formats/stream_reader.h"

#include <cstring>
#include <new>

namespace kz {

struct StreamReader::IndexJob {
  std::atomic<int32_t> run{1};
  platform::CriticalSection lock;
  StreamReader* owner = nullptr;  // under lock; null once the owner stopped waiting
};

SystemTime ToSystemTime(const FrameDateTime& d) {
  SystemTime t{};
  t.wYear = d.year;
  t.wMonth = d.month;
  t.wDayOfWeek = d.weekday;
  t.wDay = d.day;
  t.wHour = d.hour;
  t.wMinute = d.minute;
  t.wSecond = d.second;
  t.wMilliseconds = d.millisecond;
  return t;
}

StreamReader::StreamReader() : readerGate_(std::make_shared<ReaderThreadGate>()) {}

StreamReader::~StreamReader() {
  // Derived readers stop their threads in their own destructors; this only
  // covers what is left.
  HaltIndexThread(50);
  StopThread();
  ClearAudioQueue();
}

// ---- buffers ----------------------------------------------------------------

bool StreamReader::AllocateBuffers() {
  platform::LockGuard guard(streamLock_);
  if (!streamBuffer_) streamBuffer_.reset(new (std::nothrow) uint8_t[kStreamBufferSize]);
  if (!scratch_) scratch_.reset(new (std::nothrow) uint8_t[kScratchSize]);
  if (!audioRing_) audioRing_.reset(new (std::nothrow) uint8_t[kAudioBufferSize]);
  if (!audioLinear_) audioLinear_.reset(new (std::nothrow) uint8_t[kAudioBufferSize]);
  if (!audioWork_) audioWork_.reset(new (std::nothrow) uint8_t[kMaxSoundChunk]);
  if (!streamBuffer_ || !scratch_ || !audioRing_ || !audioLinear_ || !audioWork_) {
    streamBuffer_.reset();
    return false;
  }
  return true;
}

void StreamReader::FreeBuffers() {
  platform::LockGuard guard(streamLock_);
  streamBuffer_.reset();
  scratch_.reset();
  audioRing_.reset();
  audioLinear_.reset();
  audioWork_.reset();
}

uint32_t StreamReader::Available() const {
  return (streamWrite.load() + streamEnd_ - streamRead.load()) % streamEnd_;
}

uint32_t StreamReader::FreeRoom() const {
  // One byte always stays free, so a full buffer never looks empty.
  return streamEnd_ - 1 - Available();
}

uint32_t StreamReader::SourceBufferRemain() const {
  return (streamWrite.load() + kStreamBufferSize - releasedOffset.load()) % kStreamBufferSize;
}

void StreamReader::AppendWrapped(const uint8_t* data, uint32_t length) {
  const uint32_t w = streamWrite.load();
  const uint32_t room = streamEnd_ - w;
  if (length <= room) {
    std::memcpy(streamBuffer_.get() + w, data, length);
    streamWrite.store((w + length) % streamEnd_);
  } else {
    std::memcpy(streamBuffer_.get() + w, data, room);
    std::memcpy(streamBuffer_.get(), data + room, length - room);
    streamWrite.store(length - room);
  }
}

void StreamReader::RotateTail() {
  platform::LockGuard guard(streamLock_);
  const uint32_t r = streamRead.load();
  const uint32_t t = streamEnd_ - r;
  if (t == 0 || t >= 4) return;
  uint8_t tail[4];
  std::memcpy(tail, streamBuffer_.get() + r, t);
  const uint32_t w = streamWrite.load();
  // The data wraps here, so w lies before r and w + t stays inside the buffer.
  if (w + t >= streamEnd_) return;
  std::memmove(streamBuffer_.get() + t, streamBuffer_.get(), w);
  std::memcpy(streamBuffer_.get(), tail, t);
  streamWrite.store(w + t);
  streamRead.store(0);
  rotatedRead_ = true;
}

void StreamReader::CopyOut(uint32_t off, uint8_t* dst, uint32_t n) const {
  off %= streamEnd_;
  const uint32_t first = streamEnd_ - off < n ? streamEnd_ - off : n;
  std::memcpy(dst, streamBuffer_.get() + off, first);
  if (n > first) std::memcpy(dst + first, streamBuffer_.get(), n - first);
}

bool StreamReader::IdAt(uint32_t off, bool (*test)(const uint8_t*)) const {
  uint8_t id[4];
  CopyOut(off, id, 4);
  return test(id);
}

// ---- low-water callback -------------------------------------------------------

bool StreamReader::TakeLowWater(KZ_SourceBufferCallback& cb, int32_t& port, uint32_t& remaining, KZ_USER& user1,
                                KZ_USER& user2) {
  remaining = Available();
  if (remaining >= sourceBufferThreshold.load()) return false;
  cb = sourceBufferCallback.load();
  if (cb == nullptr) return false;
  if (sourceBufferArmed.exchange(0) == 0) return false;
  port = portNumber.load();
  user1 = sourceBufferUser1.load();
  user2 = sourceBufferUser2.load();
  return true;
}

void StreamReader::CheckSourceBuffer() {
  KZ_SourceBufferCallback cb = nullptr;
  int32_t port = 0;
  uint32_t remaining = 0;
  KZ_USER user1 = 0, user2 = 0;
  if (TakeLowWater(cb, port, remaining, user1, user2))
    cb(port, remaining, user1, user2);
}

int32_t StreamReader::ParseOnce() {
  if (usesStreamBuffer_) {
    if (!HaveBuffers()) return 0;
    CheckSourceBuffer();  // calls the application: outside the gate, as on the stream thread
  }
  // A stream port's thread parses inside its gate; a parse on the caller's
  // thread (a seek's catch-up, a step) takes the same gate, so the two never
  // write the parse state at once.
  std::shared_ptr<ReaderThreadGate> gate = readerGate_;
  platform::LockGuard guard(gate->gate);
  return ParseStep();
}

// ---- audio queue --------------------------------------------------------------

void StreamReader::QueueAudio(const uint8_t* data, uint32_t length) {
  if (!audioRing_ || !audioLinear_ || length == 0) return;
  if (length > kAudioBufferSize) length = kAudioBufferSize;
  uint8_t* where = nullptr;
  if (audioWrite_ + length <= kAudioBufferSize) {
    std::memcpy(audioRing_.get() + audioWrite_, data, length);
    where = audioRing_.get() + audioWrite_;
    audioWrite_ = (audioWrite_ + length) % kAudioBufferSize;
  } else {
    const uint32_t first = kAudioBufferSize - audioWrite_;
    std::memcpy(audioRing_.get() + audioWrite_, data, first);
    std::memcpy(audioRing_.get(), data + first, length - first);
    audioWrite_ = length - first;
    std::memcpy(audioLinear_.get(), data, length);
    where = audioLinear_.get();
  }
  AudioNode* node = new (std::nothrow) AudioNode;
  if (node == nullptr) return;
  // The queued frame keeps its own copy: the ring is overwritten by later
  // chunks (on the parse thread) while the sound thread may still read it.
  std::memcpy(node->data, where, length);
  node->frame.audioLength = length;
  node->frame.audioData = node->data;
  platform::LockGuard guard(audioLock_);
  if (audioTail_ != nullptr) audioTail_->next = node;
  else audioHead_ = node;
  audioTail_ = node;
  ++audioCount_;
}

AudioFrame* StreamReader::GetAudioFrame() {
  platform::LockGuard guard(audioLock_);
  return audioHead_ != nullptr ? &audioHead_->frame : nullptr;
}

void StreamReader::ReleaseAudioFrame() {
  platform::LockGuard guard(audioLock_);
  if (audioCount_ == 0 || audioHead_ == nullptr) return;
  if (audioCount_ > 10) {
    // A long backlog is dropped as a whole: the sound is late anyway.
    while (audioHead_ != nullptr) {
      AudioNode* n = audioHead_;
      audioHead_ = n->next;
      delete n;
    }
    audioTail_ = nullptr;
    audioCount_ = 0;
    return;
  }
  AudioNode* n = audioHead_;
  audioHead_ = n->next;
  if (audioHead_ == nullptr) audioTail_ = nullptr;
  delete n;
  --audioCount_;
}

void StreamReader::ClearAudioQueue() {
  platform::LockGuard guard(audioLock_);
  while (audioHead_ != nullptr) {
    AudioNode* n = audioHead_;
    audioHead_ = n->next;
    delete n;
  }
  audioTail_ = nullptr;
  audioCount_ = 0;
}

// ---- threads ------------------------------------------------------------------

void StreamReader::RunLoop(const std::shared_ptr<ReaderThreadGate>& gate) {
  while (gate->run.load() != 0) {
    platform::SleepMs(1);
    gate->gate.Enter();
    if (gate->run.load() == 0) {
      gate->gate.Leave();
      break;
    }
    if (frames_.Count() < 6 && (!usesStreamBuffer_ || HaveBuffers())) {
      KZ_SourceBufferCallback cb = nullptr;
      int32_t port = 0;
      uint32_t remaining = 0;
  KZ_USER user1 = 0, user2 = 0;
      if (usesStreamBuffer_ && TakeLowWater(cb, port, remaining, user1, user2)) {
        // The application is called outside the gate; a stop may come meanwhile.
        gate->gate.Leave();
        cb(port, remaining, user1, user2);
        if (gate->run.load() == 0) break;
        gate->gate.Enter();
        if (gate->run.load() == 0) {
          gate->gate.Leave();
          break;
        }
      }
      if (!usesStreamBuffer_ || HaveBuffers()) ParseStep();
    }
    gate->gate.Leave();
  }
}

void StreamReader::ReadLoop() {
  std::shared_ptr<ReaderThreadGate> gate = readerGate_;
  RunLoop(gate);
}

void StreamReader::StopThread() {
  std::shared_ptr<ReaderThreadGate> gate = readerGate_;
  gate->run.store(0);
  if (!readerThread_.Held()) return;
  if (!readerThread_.StopWithin(StopWaitMs())) {
    // Detached: it holds the gate only inside a parse step, never while it
    // calls the application, so once we pass the gate it is off the reader.
    gate->gate.Enter();
    gate->gate.Leave();
  }
}

int32_t StreamReader::StartCommon(uint32_t mode) {
  StopThread();
  if (usesStreamBuffer_) AllocateBuffers();
  {
    platform::LockGuard guard(streamLock_);
    streamWrite = 0;
    streamRead = 0;
    releasedOffset = 0;
    streamEnd_ = kStreamBufferSize;
  }
  audioWrite_ = 0;
  audioEnabled = 0;
  needKeyFrame = 1;
  mode_ = mode;
  readerGate_ = std::make_shared<ReaderThreadGate>();
  readerGate_->run = 1;
  if (mode != 0) {
    std::shared_ptr<ReaderThreadGate> gate = readerGate_;
    readerThread_.Start([this, gate] { RunLoop(gate); });
  }
  return 0;
}

// ---- default operations -------------------------------------------------------

int32_t StreamReader::Start(uint32_t mode) { return StartCommon(mode); }

void StreamReader::Stop() {
  StopThread();
  frames_.Reset();
  platform::LockGuard guard(streamLock_);
  streamWrite = 0;
  streamRead = 0;
}

void StreamReader::Restart() {
  audioEnabled = 0;
  Stop();
  Start(mode_);
}

FrameRecord* StreamReader::GetFrame() {
  // A full ring would drop what is parsed into it.
  if (frames_.Count() >= FrameRing::kMaxQueued) return frames_.Peek(0);
  ParseOnce();
  // Once the input has ended, steps that queue nothing (sound, skipped
  // bytes) are taken at once while they move on: an empty answer then means
  // that nothing is left, and the player may end the file on it.
  while (frames_.Count() == 0 && inputEnded.load() != 0 && usesStreamBuffer_ && HaveBuffers()) {
    const uint32_t before = streamRead.load();
    ParseOnce();
    if (streamRead.load() == before) break;
  }
  return frames_.Count() > 0 ? frames_.Peek(0) : nullptr;
}

void StreamReader::GetPictureSize(int32_t*, int32_t*) {}

int32_t StreamReader::InputData(const uint8_t*, uint32_t, int32_t) { return 0; }

int32_t StreamReader::GetFileInfo(FileInfo*) { return 1; }

void StreamReader::OpenStream(const uint8_t*, uint32_t) {}

int32_t StreamReader::OpenFile() { return kOpenNoPath; }

void StreamReader::SetInputEnd(uint32_t flag) { inputEnded = flag; }

// The newest frame waits for a successor, unless the input has ended.
FrameRecord* StreamReader::PeekFrame() {
  const uint32_t count = frames_.Count();
  return count >= 2 || (count == 1 && inputEnded.load() != 0) ? frames_.Peek(0) : nullptr;
}

void StreamReader::ReleaseFrame() {
  if (frames_.Count() == 0) return;
  releasedOffset = frames_.Peek(0)->nextOffset;
  frames_.Pop();
}

void StreamReader::StartIndexThread() {}
void StreamReader::StopIndexThread() {}
void StreamReader::ClearFrames() { frames_.Reset(); }
int32_t StreamReader::FindKeyFrame(uint32_t, uint32_t*, uint32_t*) { return 0; }
int32_t StreamReader::NextChunk(uint32_t*, uint32_t*, uint32_t*) { return 0; }

int32_t StreamReader::GetIndex(KeyFrameEntry* buffer, uint32_t* size) {
  if (size == nullptr || index.ready.load() == 0) return 0;
  const uint32_t count = index.count.load();
  const uint32_t bytes = count * static_cast<uint32_t>(sizeof(KeyFrameEntry));
  if (*size == 0) {
    *size = bytes;
    return 1;
  }
  if (*size < bytes || buffer == nullptr) return 0;
  if (count > 0) std::memcpy(buffer, index.entries.data(), bytes);
  return 1;
}

void StreamReader::SetIndex(const KeyFrameEntry*, uint32_t) {}
void StreamReader::GetFileStartTime(SystemTime*) {}

bool StreamReader::GetFrame(FrameRecord* copy) {
  const FrameRecord* r = GetFrame();
  if (r) *copy = *r;
  return r != nullptr;
}

bool StreamReader::PeekFrame(FrameRecord* copy) {
  const FrameRecord* r = PeekFrame();
  if (r) *copy = *r;
  return r != nullptr;
}

bool StreamReader::SetPath(const char* path) {
  path_[0] = '\0';
  input_.reset();
  if (path == nullptr) return false;
  const size_t n = std::strlen(path);
  if (n >= kPathRoom) return false;
  std::memcpy(path_, path, n + 1);
  return true;
}

int32_t StreamReader::QueueRecord(FrameRecord& rec) {
  rec.nextOffset = streamRead.load();
  frames_.Push(rec);
  needKeyFrame = 0;
  return 1;
}

int32_t StreamReader::AudioChunkStep(uint32_t headerBytes, uint32_t length, uint32_t available, bool queue) {
  const uint32_t r = streamRead.load();
  // Cutting a long chunk at the queue's size would leave its tail to be
  // parsed as chunks; a damaged length would swallow the frames after it.
  // So a chunk is taken whole, and only when the next chunk id confirms it.
  if (length > kMaxSoundChunk) {
    streamRead = (r + 4) % streamEnd_;
    return 0;
  }
  const uint32_t chunkBytes = headerBytes + length;
  const bool last = EndsTheInput(chunkBytes, available);
  if (!last && available < chunkBytes + 4) return 0;
  if (!last && !IdAt((r + chunkBytes) % streamEnd_, [](const uint8_t* p) { return IsVideoId(p) || IsAudioId(p); })) {
    streamRead = (r + 4) % streamEnd_;
    return 0;
  }
  const uint32_t dataOff = (r + headerBytes) % streamEnd_;
  const uint8_t* data = streamBuffer_.get() + dataOff;
  if (dataOff + length > streamEnd_) {
    CopyOut(dataOff, audioWork_.get(), length);
    data = audioWork_.get();
  }
  streamRead = (r + chunkBytes) % streamEnd_;
  lastSound_ = data;
  lastSoundBytes_ = length;
  if (queue) QueueAudio(data, length);
  return 0;
}

StreamReader::PullPlace StreamReader::PlaceOf(const FrameRecord& record) const {
  FileInfo info;
  const_cast<StreamReader*>(this)->GetFileInfo(&info);
  PullPlace place;
  place.frame = record.frameNumber - info.firstFrameNumber;
  place.timeMs = record.timeStamp - info.firstTimeStamp;
  place.key = record.frameType == 0;
  return place;
}

bool StreamReader::WallClockRange(SystemTime*, SystemTime*) const { return false; }

StreamReader::PullStep StreamReader::PullOnce() {
  PullStep step;
  if (!HaveBuffers()) return step;
  const uint32_t before = streamRead.load();
  const bool idAtStart = Available() >= 4 && (IdAt(before, IsVideoId) || IdAt(before, IsAudioId));
  const uint32_t queuedBefore = frames_.Count();
  lastSound_ = nullptr;
  lastSoundBytes_ = 0;
  rotatedRead_ = false;
  ParseOnce();
  // A rotation moved the bytes at `before` to the buffer's start.
  const uint32_t from = rotatedRead_ ? 0 : before;
  step.bytes = (streamRead.load() + streamEnd_ - from) % streamEnd_;
  if (frames_.Count() > queuedBefore) {
    step.kind = PullStep::kVideo;
    step.record = frames_.Peek(frames_.Count() - 1);
  } else if (lastSound_ != nullptr) {
    step.kind = PullStep::kSound;
    step.sound = lastSound_;
    step.soundBytes = lastSoundBytes_;
  } else if (step.bytes > 0) {
    step.kind = PullStep::kSkipped;
    step.startedAtChunkId = idAtStart;
  }
  return step;
}

// ---- index thread -------------------------------------------------------------

void StreamReader::ReplaceIndex(const KeyFrameEntry* entries, uint32_t count, uint32_t waitMs,
                                const std::function<void(std::vector<KeyFrameEntry>&)>& relativise) {
  if (index.ready.load() != 0) return;
  if (entries == nullptr && count != 0) return;
  HaltIndexThread(waitMs);
  std::vector<KeyFrameEntry> copy;
  copy.reserve(size_t{count} + 1);
  copy.assign(entries, entries + count);
  relativise(copy);
  InstallIndex(std::move(copy));
  index.ready = 1;
}

void StreamReader::InstallIndex(std::vector<KeyFrameEntry> entries) {
  index.ready = 0;
  const uint32_t n = static_cast<uint32_t>(entries.size());
  index.entries = std::move(entries);
  index.capacity = (n / KeyFrameIndex::kGrowth + 1) * KeyFrameIndex::kGrowth;
  index.count = n;
  if (n > 0) index.ready = 1;
}

void StreamReader::LaunchIndexThread(IndexScan scan) {
  if (indexJob_) return;  // at most one per open file
  index.ready = 0;
  auto job = std::make_shared<IndexJob>();
  job->owner = this;
  indexJob_ = job;
  const bool started = indexThread_.Start([job, scan] {
    std::vector<KeyFrameEntry> found;
    found.reserve(KeyFrameIndex::kGrowth);
    scan(job->run, found);
    KZ_IndexCallback cb = nullptr;
    int32_t port = 0;
    KZ_USER user = 0;
    {
      platform::LockGuard guard(job->lock);
      if (job->owner == nullptr || job->run.load() == 0 || found.empty()) return;
      StreamReader* owner = job->owner;
      owner->InstallIndex(std::move(found));
      cb = owner->indexCallback.load();
      port = owner->portNumber.load();
      user = owner->indexUser.load();
    }
    // Nothing of the reader is touched after the application's callback.
    if (cb != nullptr) cb(port, user);
  });
  if (!started) indexJob_.reset();
}

void StreamReader::HaltIndexThreadAndForget(uint32_t waitMs) {
  HaltIndexThread(waitMs);
  index.ready = 0;
  index.count = 0;
  index.entries = std::vector<KeyFrameEntry>();
  index.capacity = KeyFrameIndex::kGrowth;
}

void StreamReader::HaltIndexThread(uint32_t waitMs) {
  if (!indexJob_) return;
  indexJob_->run = 0;
  indexThread_.StopWithin(waitMs);
  {
    // After this the thread, even detached, no longer reaches the reader.
    platform::LockGuard guard(indexJob_->lock);
    indexJob_->owner = nullptr;
  }
  indexJob_.reset();
}

}  // namespace kz
