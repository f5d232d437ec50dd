// The source of a port bound to the library's SourceContainer: the family
// readers, the decoder adapter and the audio players.
#include <cstring>
#include <type_traits>

#include "audio/audio_player.h"
#include "container/video_decoder_adapter.h"
#include "formats/frame_header.h"
#include "container/source_container.h"
#include "player/source.h"

namespace kz::player {
namespace {

static_assert(std::is_trivially_copyable<FrameRecord>::value, "records are copied by value");

constexpr uint32_t kDecodeOsdItems = 16;

class ContainerSource final : public Source {
public:
  ContainerSource() : container_(new SourceContainer) {}
  ~ContainerSource() override = default;

  bool DetectFile(const char* path) override { return Bind(container_->DetectFile(path)); }
  bool DetectStream(const uint8_t* header, uint32_t length) override {
    return Bind(container_->DetectStream(header, length));
  }
  uint32_t FormatType() const override { return container_->GetFormatType(); }
  bool HasReader() const override { return reader_ != nullptr; }
  bool HasDecoder() const override { return decoder_ != nullptr; }
  bool HasAudio() const override { return audio_ != nullptr; }
  bool UsesFeed() const override { return reader_ && reader_->UsesStreamBuffer(); }

  int32_t OpenFile() override { return reader_ ? reader_->OpenFile() : kOpenNoPath; }
  void OpenStream(const uint8_t* header, uint32_t length) override {
    if (reader_) reader_->OpenStream(header, length);
  }
  void ClearIndexReady() override {
    if (reader_) reader_->index.ready.store(0);
  }
  void ApplySettings(const ReaderSettings& s, bool withSourceBuffer) override {
    if (!reader_) return;
    reader_->portNumber.store(s.portNumber);
    reader_->indexUser.store(s.indexUser);
    reader_->indexCallback.store(s.indexCallback);
    if (!withSourceBuffer) return;
    reader_->sourceBufferThreshold.store(s.sourceBufferThreshold);
    reader_->sourceBufferUser1.store(s.sourceBufferUser1);
    reader_->sourceBufferUser2.store(s.sourceBufferUser2);
    reader_->sourceBufferCallback.store(s.sourceBufferCallback);
    reader_->sourceBufferArmed.store(static_cast<uint32_t>(s.sourceBufferArmed));
  }
  void SetNeedKeyFrame() override {
    if (reader_) reader_->needKeyFrame.store(1);
  }
  void ReArmSourceBuffer() override {
    if (reader_) reader_->sourceBufferArmed.store(1);
  }
  void StartIndexThread() override {
    if (reader_) reader_->StartIndexThread();
  }
  void StopIndexThread() override {
    if (reader_) reader_->StopIndexThread();
  }
  void GetFileInfo(SourceFileInfo* info) override {
    FileInfo f;
    if (reader_) reader_->GetFileInfo(&f);
    *info = SourceFileInfo{f.fileSizeLow,      f.fileSizeHigh,    f.dataStart,   f.firstFrameNumber,
                           f.lastFrameNumber, f.firstTimeStamp, f.lastTimeStamp};
  }
  void Start(int32_t mode) override {
    if (reader_) reader_->Start(static_cast<uint32_t>(mode));
  }
  void Stop() override {
    if (reader_) reader_->Stop();
  }
  void Restart() override {
    if (reader_) reader_->Restart();
  }
  bool GetFrame(FrameRecord* frame) override {
    FrameRecord* r = reader_ ? reader_->GetFrame() : nullptr;
    if (!r) return false;
    *frame = *r;
    return true;
  }
  bool PeekFrame(FrameRecord* frame) override {
    FrameRecord* r = reader_ ? reader_->PeekFrame() : nullptr;
    if (!r) return false;
    *frame = *r;
    return true;
  }
  void ReleaseFrame() override {
    if (reader_) reader_->ReleaseFrame();
  }
  uint32_t QueuedFrames() override { return reader_ ? reader_->QueuedFrames() : 0; }
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag) override {
    return reader_ ? reader_->InputData(data, length, flag) : 0;
  }
  void SetInputEnd(int32_t flag) override {
    if (reader_) reader_->SetInputEnd(static_cast<uint32_t>(flag));
  }
  bool InputEnded() override { return reader_ && reader_->inputEnded.load() != 0; }
  bool Drained() override { return reader_ && reader_->drained.load() != 0; }
  uint32_t Remaining() override { return reader_ ? reader_->SourceBufferRemain() : 0; }
  IndexView Index() override {
    IndexView v;
    if (!reader_) return v;
    v.ready = reader_->index.ready.load() != 0;
    if (v.ready) {
      v.entries = reader_->index.Entries();
      v.count = static_cast<int32_t>(reader_->index.count.load());
    }
    return v;
  }
  bool GetAudioFrame(const uint8_t** data, uint32_t* length) override {
    AudioFrame* a = reader_ ? reader_->GetAudioFrame() : nullptr;
    if (!a || !a->audioData) return false;
    *data = a->audioData;
    *length = a->audioLength;
    return true;
  }
  void ReleaseAudioFrame() override {
    if (reader_) reader_->ReleaseAudioFrame();
  }
  void EnableAudio() override {
    if (reader_) reader_->EnableAudio();
  }
  void DisableAudio() override {
    if (reader_) reader_->DisableAudio();
  }
  int32_t FindKeyFrame(uint32_t target, uint32_t* position, uint32_t* size) override {
    return reader_ ? reader_->FindKeyFrame(target, position, size) : 0;
  }
  int32_t NextChunk(uint32_t* position, uint32_t* size, uint32_t* kind) override {
    return reader_ ? reader_->NextChunk(position, size, kind) : 0;
  }
  int32_t GetIndex(KeyFrameEntry* buffer, uint32_t* length) override {
    return reader_ ? reader_->GetIndex(buffer, length) : 0;
  }
  void SetIndex(const KeyFrameEntry* entries, uint32_t count) override {
    if (reader_) reader_->SetIndex(entries, count);
  }
  void GetFileStartTime(KZ_SYSTEMTIME* time) override {
    if (reader_) reader_->GetFileStartTime(time);
  }
  void GetPictureSize(int32_t* width, int32_t* height) override {
    if (reader_) reader_->GetPictureSize(width, height);
  }
  bool ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* frame) override {
    *frame = FrameRecord{};
    frame->osdItems = osdItems_;
    const int result = ParseFrameHeader(frame, data, length);
    // Not a frame header at all: nothing to decode.
    return result != kHeaderNull && result != kHeaderBad;
  }
  void ClearOsdItems() override { std::memset(static_cast<void*>(osdItems_), 0, sizeof(osdItems_)); }
  uint32_t AnnouncedLength(const FrameRecord& frame) override {
    if (!frame.payload || frame.payloadLength < 2) return 0;
    return (uint32_t{frame.payload[0]} | uint32_t{frame.payload[1]} << 8) & 0xFFFCu;
  }
  int32_t DecodeForPlay(const FrameRecord& frame, uint32_t capacity, bool expand) override {
    if (!decoder_) return 0;
    decoder_->SetPictureCapacity(capacity);
    return decoder_->DecodeForPlay(&frame, expand);
  }
  int32_t DecodeToCatchUp(const FrameRecord& frame, uint32_t capacity) override {
    if (!decoder_) return 0;
    decoder_->SetPictureCapacity(capacity);
    return decoder_->DecodeToCatchUp(&frame);
  }
  void StartOutput() override {
    if (audio_) audio_->StartOutput();
  }
  void StopOutput() override {
    if (audio_) audio_->StopOutput();
  }
  void WriteAudio(const uint8_t* data, uint32_t length) override {
    if (audio_) audio_->WriteAudio(data, length);
  }
  void SetVolume(uint32_t volume) override {
    if (audio_) audio_->SetVolume(volume);
  }
  uint16_t GetVolume() override { return audio_ ? audio_->GetVolume() : 0; }

private:
  bool Bind(StreamReader* reader) {
    reader_ = reader;
    decoder_ = reader ? container_->VideoDecoderFor() : nullptr;
    audio_ = reader ? container_->AudioPlayerFor() : nullptr;
    return reader != nullptr;
  }

  std::unique_ptr<SourceContainer> container_;
  StreamReader* reader_ = nullptr;
  VideoDecoderAdapter* decoder_ = nullptr;
  AudioPlayer* audio_ = nullptr;
  OsdItem osdItems_[kDecodeOsdItems] = {};
};

}  // namespace

std::unique_ptr<Source> MakeContainerSource() { return std::make_unique<ContainerSource>(); }

}  // namespace kz::player
