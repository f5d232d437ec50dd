// The binding of a port to the library's SourceContainer: the family
// readers, the decoder adapter and the audio players, handed out by the
// container's detection.
#include <cstring>
#include <type_traits>

#include "audio/audio_player.h"
#include "container/source_container.h"
#include "container/video_decoder_adapter.h"
#include "formats/frame_header.h"
#include "player/source.h"

namespace kz::player {
namespace {

static_assert(std::is_trivially_copyable<FrameRecord>::value, "records are copied by value");

constexpr uint32_t kDecodeOsdItems = 16;

class ContainerSource final : public Source {
public:
  ContainerSource() : container_(new SourceContainer) {}
  ~ContainerSource() override = default;

  bool DetectFile(const char* path, SourceParts* parts) override {
    return PartsOf(container_->DetectFile(path), parts);
  }
  bool DetectStream(const uint8_t* header, uint32_t length, SourceParts* parts) override {
    return PartsOf(container_->DetectStream(header, length), parts);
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

private:
  bool PartsOf(StreamReader* found, SourceParts* parts) {
    *parts = SourceParts{};
    if (!found) return false;
    parts->reader = container_->SharedReader();
    parts->decoder = container_->SharedVideoDecoder();
    parts->sound = container_->SharedAudioPlayer();
    parts->formatType = container_->GetFormatType();
    return parts->reader != nullptr;
  }

  std::unique_ptr<SourceContainer> container_;
  OsdItem osdItems_[kDecodeOsdItems] = {};
};

}  // namespace

std::unique_ptr<Source> MakeContainerSource() { return std::make_unique<ContainerSource>(); }

}  // namespace kz::player
