// The player's way to the video decoder: makes and re-makes the decoder
// from each frame record's picture size, checks the frame length against
// the record and decodes into the record's picture buffer (packed YUY2,
// rows of 2 x width bytes). Used by one thread at a time.
#pragma once
#include <cstdint>

#include "container/frame_decoder.h"
#include "decoder/video_decoder.h"

namespace kz {

struct FrameRecord;

class VideoDecoderAdapter final : public FrameDecoder {
public:
  // Bytes of the player's picture buffer unless SetPictureCapacity says
  // otherwise (720 x 576 packed YUY2). A record whose picture (H16 - 1 rows
  // of 2 x width bytes plus one of 2 x W16) would not fit is refused (-1)
  // and leaves the decoder alone, and nothing is written through a decoder
  // whose output would not fit.
  static constexpr uint32_t kPictureBytes = 720 * 576 * 2;
  // Result of a frame that is not decoded (length check, size, no decoder).
  static constexpr int32_t kRefused = -1;

  VideoDecoderAdapter() = default;
  ~VideoDecoderAdapter() override;
  VideoDecoderAdapter(const VideoDecoderAdapter&) = delete;
  VideoDecoderAdapter& operator=(const VideoDecoderAdapter&) = delete;

  // Makes the decoder on the first record and re-makes it for a record wider
  // or taller than any before; returns 1.
  int32_t Prepare(const FrameRecord* record);
  // The two jobs of the player. Each first checks the frame against its
  // record (length field, a size the frame can carry, the picture buffer);
  // -1 when refused.
  // expand: the picture is written range-expanded (VideoDecoder::
  // ExpandedOutput) in the pass that writes it, byte for byte what
  // ExpandRange(kExpandPacked) over the written picture gives, so the
  // caller leaves out its own expansion pass; anything drawn on the picture
  // afterwards (the on-screen text) stays as drawn.
  // Play: decoding without the post-filter.
  int32_t DecodeForPlay(const FrameRecord* record, bool expand = false) override;
  // A seek's catch-up: the post-filter on the first frame of a new decoder only.
  int32_t DecodeForSeek(const FrameRecord* record, bool expand = false);
  // A frame a seek passes on its way to its target: the pictures advance,
  // nothing is written (nor converted or filtered).
  int32_t DecodeToCatchUp(const FrameRecord* record) override;
  // The pull API: with or without the post-filter, as asked.
  int32_t DecodeFiltered(const FrameRecord* record, bool postFilter, bool expand = false);
  // The same, straight to 4:2:0 when the record's picture is whole
  // macroblocks and the decoder is made for its size: the decoder's planar
  // output at a stride of width is then tight I420 (Y, Cb, Cr), written to
  // planes (width x height x 3 / 2 bytes), and *planar is set. Otherwise the
  // packed picture goes to the record's buffer, as DecodeFiltered does.
  int32_t DecodeFilteredPlanar(const FrameRecord* record, bool postFilter, bool expand, uint8_t* planes,
                               bool* planar);
  // The frame's own length field fits the payload it came with.
  static bool LengthFits(const FrameRecord* record);

  // Size of the picture buffers the caller puts into the records.
  void SetPictureCapacity(uint32_t bytes) override { capacity_ = bytes; }
  uint32_t pictureCapacity() const { return capacity_; }
  // Bytes the decoder writes for a picture of width x height at a stride of
  // 2 x width (0 for a size no decoder can be made for).
  static uint64_t OutputBytes(uint32_t width, uint32_t height);

  // For tests and diagnostics.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool fresh() const { return fresh_ != 0; }
  VideoDecoderHandle decoder() const { return decoder_; }

private:
  void Close();
  VideoDecoderHandle MakeDecoder(uint32_t width, uint32_t height);
  bool Fits(uint32_t width, uint32_t height) const;
  static bool Acceptable(const FrameRecord* record);
  static bool CarriesItsPicture(const FrameRecord* record);
  int32_t DecodeInto(const FrameRecord* record, uint8_t* output, uint32_t flags);

  uint32_t decoderMade_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t fresh_ = 0;
  VideoDecoderHandle decoder_ = nullptr;
  uint32_t capacity_ = kPictureBytes;
};

}  // namespace kz
