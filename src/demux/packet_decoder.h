// Decodes the pull API's packets: pictures with the player's picture work
// (range expansion, on-screen text) on request, in the layout asked for, and
// sound to 16-bit PCM. One thread at a time per decoder.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "KZPlaySDK.h"
#include "audio/g722.h"
#include "formats/frame_header.h"

namespace kz {

class VideoDecoderAdapter;

class PacketDecoder {
public:
  PacketDecoder(uint32_t family, uint32_t options);
  ~PacketDecoder();
  PacketDecoder(const PacketDecoder&) = delete;
  PacketDecoder& operator=(const PacketDecoder&) = delete;

  static bool KnownFamily(int32_t family);
  // KZ_ERROR codes.
  int32_t DecodeVideo(const KZ_PACKET& packet, int32_t format, KZ_PICTURE* out);
  int32_t DecodeSound(const KZ_PACKET& packet, KZ_SOUND_BLOCK* out);
  void Reset();

private:
  // Fills in the packed rows a planar decode left out: a frame the decoder
  // refuses shows the last picture, packed.
  void CompletePacked();

  uint32_t family_;
  uint32_t options_;
  std::unique_ptr<VideoDecoderAdapter> adapter_;
  std::vector<uint8_t> picture_;    // packed YUY2 as the player's picture buffer holds it
  std::vector<uint8_t> converted_;  // the picture in the layout asked for
  // After a 4:2:0 picture straight from the decoder's planes, the packed
  // buffer holds its rows [packedFirst_, packedEnd_) alone (those with text)
  // and converted_ the whole picture, of partialWidth_ x partialHeight_.
  bool packedPartial_ = false;
  uint32_t partialWidth_ = 0, partialHeight_ = 0, packedFirst_ = 0, packedEnd_ = 0;
  // The items as parsed: a predicted frame keeps its key frame's, as the
  // reader keeps them for the player.
  OsdItem items_[kOsdMaxItems] = {};
  uint32_t keyOsdCount_ = 0;
  G722State g722_;
  std::vector<int16_t> samples_;
};

}  // namespace kz
