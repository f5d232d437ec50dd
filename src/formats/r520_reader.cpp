#include "formats/r520_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "formats/chunk_scan.h"

namespace kz {

namespace {
constexpr uint32_t kWidth = 352;
constexpr uint32_t kHeight = 288;
constexpr uint32_t kFrameMs = 40;
}  // namespace

R520Reader::R520Reader() {
  usesStreamBuffer_ = false;
  index.capacity = kTableEntries;
}

R520Reader::~R520Reader() {
  StopThread();
  FreeQueued();
  file_.Close();
}

void R520Reader::FreeQueued() {
  while (frames_.Count() > 0) {
    std::free(frames_.Peek(0)->payload);
    frames_.Pop();
  }
  frames_.Reset();
}

int32_t R520Reader::Start(uint32_t mode) { return StartCommon(mode); }

void R520Reader::Stop() {
  StopThread();
  FreeQueued();
  framesRead_ = 0;
  ended_ = false;
  inputEnded = 0;
  file_.Close();
}

void R520Reader::ReleaseFrame() {
  if (frames_.Count() == 0) return;
  std::free(frames_.Peek(0)->payload);
  frames_.Pop();
}

void R520Reader::ClearFrames() { FreeQueued(); }

int32_t R520Reader::OpenFile() {
  if (!HasInput()) return kOpenNoPath;
  ChunkFile f;
  if (!OpenInput(f)) return kOpenCannotOpen;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[kTableBytes]);
  if (!table) return kOpenFirstRead;
  if (f.Read(table.get(), kTableBytes) < kTableBytes) return kOpenBadFile;
  f.Close();

  std::vector<KeyFrameEntry> keys;
  keys.reserve(kTableEntries);
  frameCount_ = 0;
  isKey_.assign(kTableEntries, 0);
  for (uint32_t i = 0; i < kTableEntries; ++i) {
    const uint32_t lengthWord = LoadLe16(table.get() + 4 * i);
    const uint32_t typeWord = LoadLe16(table.get() + 4 * i + 2);
    if (lengthWord == 0) break;
    if ((typeWord & 0xFF00) == 0xC000) {
      const uint32_t signExtended = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(lengthWord)));
      keys.push_back(KeyFrameEntry{signExtended, frameCount_, frameCount_ * kFrameMs});
      isKey_[frameCount_] = 1;
    }
    if ((typeWord & 0xFF00) != 0x4000) ++frameCount_;
  }
  if (keys.empty()) return kOpenNoFrame;
  firstFrameNumber_ = keys[0].frameNumber;
  lastFrameNumber_ = frameCount_;
  dataStart_ = kTableBytes;
  InstallIndex(std::move(keys));
  index.capacity = kTableEntries > index.capacity ? kTableEntries : index.capacity;
  return kOpenOk;
}

int32_t R520Reader::ParseStep() {
  if (index.ready.load() == 0) return 0;
  if (framesRead_ >= frameCount_ || ended_) {
    // The family reads its file itself: once it is through, no more input
    // will come, so the player may take the last queued frames and end.
    inputEnded = 1;
    return 0;
  }
  // Read only when the ring can take the frame, so none is read and lost.
  if (frames_.Count() >= FrameRing::kMaxQueued) return 0;
  if (!file_.IsOpen()) {
    if (!OpenInput(file_)) return 0;
    if (!file_.Seek(kTableBytes)) {
      file_.Close();
      return 0;
    }
    framesRead_ = 0;
    nextOffset_ = kTableBytes;
  }
  uint8_t word[2];
  if (file_.Read(word, 2) < 2) {
    ended_ = true;
    return 0;
  }
  const uint32_t size = LoadLe16(word) & 0xFFFC;
  // A frame too short to hold its own word, or cut short by the end of the
  // file, ends the reading: what follows cannot be trusted to line up.
  if (size < 4) {
    ended_ = true;
    return 0;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size + 8));
  if (block == nullptr) {
    ended_ = true;
    return 0;
  }
  std::memset(block + size, 0, 8);
  block[0] = word[0];
  block[1] = word[1];
  if (file_.Read(block + 2, size - 2) < size - 2) {
    std::free(block);
    ended_ = true;
    return 0;
  }
  ++framesRead_;
  nextOffset_ += size;
  FrameRecord rec;
  rec.frameType = 0;
  rec.timeStamp = framesRead_ * kFrameMs;
  rec.frameNumber = framesRead_;
  rec.width = kWidth;
  rec.height = kHeight;
  rec.payloadLength = size;
  rec.headerLength = 0;
  rec.payload = block;
  if (!frames_.Push(rec)) {
    std::free(block);
    return 0;
  }
  return 1;
}

StreamReader::PullStep R520Reader::PullOnce() {
  PullStep step;
  const uint32_t queued = frames_.Count();
  const uint64_t before = nextOffset_;
  ParseOnce();
  if (frames_.Count() > queued) {
    step.kind = PullStep::kVideo;
    step.record = frames_.Peek(frames_.Count() - 1);
    step.bytes = static_cast<uint32_t>(nextOffset_ - before);
  }
  return step;
}

StreamReader::PullPlace R520Reader::PlaceOf(const FrameRecord& record) const {
  // The frame table counts itself as frame 0, so records count from 1; the
  // pull API counts the frames from 0.
  PullPlace place;
  place.frame = record.frameNumber - 1;
  place.timeMs = place.frame * kFrameMs;
  place.key = record.frameNumber < isKey_.size() && isKey_[record.frameNumber] != 0;
  return place;
}

bool R520Reader::PositionAt(uint32_t ordinal, uint64_t* at) {
  FreeQueued();
  ended_ = false;
  if (ordinal >= frameCount_) return false;
  if (!file_.IsOpen() && !OpenInput(file_)) return false;
  uint64_t offset = kTableBytes;
  for (uint32_t i = 0; i < ordinal; ++i) {
    uint8_t word[2];
    if (!file_.Seek(static_cast<int64_t>(offset)) || file_.Read(word, 2) < 2) return false;
    const uint32_t size = LoadLe16(word) & 0xFFFC;
    if (size < 4) return false;
    offset += size;
  }
  if (!file_.Seek(static_cast<int64_t>(offset))) return false;
  framesRead_ = ordinal;
  nextOffset_ = offset;
  if (at != nullptr) *at = offset;
  return true;
}

int32_t R520Reader::GetFileInfo(FileInfo* info) {
  if (info == nullptr) return 1;
  info->dataStart = kTableBytes;
  info->firstFrameNumber = firstFrameNumber_;
  info->firstTimeStamp = firstFrameNumber_ * kFrameMs;
  info->lastFrameNumber = frameCount_;
  info->lastTimeStamp = frameCount_ * kFrameMs;
  return 1;
}

// The family takes no pushed data and offers no positions of its own.
void R520Reader::GetPictureSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = static_cast<int32_t>(kWidth);
  if (height != nullptr) *height = static_cast<int32_t>(kHeight);
}
int32_t R520Reader::InputData(const uint8_t*, uint32_t, int32_t) { return 1; }
void R520Reader::OpenStream(const uint8_t*, uint32_t) {}
void R520Reader::SetInputEnd(uint32_t) {}
AudioFrame* R520Reader::GetAudioFrame() { return nullptr; }
void R520Reader::StartIndexThread() {}
void R520Reader::StopIndexThread() {}
int32_t R520Reader::FindKeyFrame(uint32_t, uint32_t*, uint32_t*) { return 1; }
int32_t R520Reader::NextChunk(uint32_t*, uint32_t*, uint32_t*) { return 1; }
int32_t R520Reader::GetIndex(KeyFrameEntry*, uint32_t*) { return 1; }
void R520Reader::SetIndex(const KeyFrameEntry*, uint32_t) {}
void R520Reader::GetFileStartTime(SystemTime*) {}

}  // namespace kz
