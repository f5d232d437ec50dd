// Recognises the family of a recording file or stream header and hands out
// the reader, the decoder adapter and the audio player that serve it.
#pragma once
#include <cstdint>
#include <memory>

#include "formats/stream_reader.h"

namespace kz {

class VideoDecoderAdapter;
class AudioPlayer;

// The family codes callers see (KZ_PLAY_GetProductID, KZ_DEMUX_INFO).
constexpr uint32_t kFormatNone = KZ_FAMILY_NONE;
constexpr uint32_t kFormatPalor = KZ_FAMILY_PALOR;
constexpr uint32_t kFormatQfr = KZ_FAMILY_QFR;
constexpr uint32_t kFormatQfrRaw = KZ_FAMILY_QFR_G722;
constexpr uint32_t kFormatR520 = KZ_FAMILY_R520;

class SourceContainer {
public:
  SourceContainer();
  virtual ~SourceContainer();
  SourceContainer(const SourceContainer&) = delete;
  SourceContainer& operator=(const SourceContainer&) = delete;

  // Both set formatType; the result is borrowed (valid while the container lives).
  StreamReader* DetectFile(const char* path);
  StreamReader* DetectStream(const uint8_t* header, uint32_t length);
  // The same tests as DetectFile on a source; the reader then reads it.
  StreamReader* DetectInput(const std::shared_ptr<ByteSource>& source);
  // The sound the family carries: 0 none, 1 A-law, 2 G.722.
  uint32_t SoundKind() const;
  VideoDecoderAdapter* VideoDecoderFor();  // any recognised family
  AudioPlayer* AudioPlayerFor();           // A-law: 0x1501, 0x1801; G.722: 0x1802
  uint32_t GetFormatType() const { return formatType_; }

  // Shared handles of the same objects, for threads that may outlive a close.
  std::shared_ptr<StreamReader> SharedReader() const;  // the one of formatType
  std::shared_ptr<VideoDecoderAdapter> SharedVideoDecoder() const;
  std::shared_ptr<AudioPlayer> SharedAudioPlayer() const;

private:
  // The family table's file tests on f; sets formatType.
  StreamReader* DetectIn(ChunkFile& f);

  uint32_t formatType_ = kFormatNone;
  std::shared_ptr<StreamReader> palor_;
  std::shared_ptr<StreamReader> qfr_;
  std::shared_ptr<StreamReader> r520_;
  std::shared_ptr<VideoDecoderAdapter> adapter_;
  std::shared_ptr<AudioPlayer> alaw_;
  std::shared_ptr<AudioPlayer> g722_;
};

}  // namespace kz
