#include "container/video_decoder_adapter.h"

#include "formats/frame_record.h"
#include "platform/debug.h"

namespace kz {

VideoDecoderAdapter::~VideoDecoderAdapter() { Close(); }

VideoDecoderHandle VideoDecoderAdapter::MakeDecoder(uint32_t width, uint32_t height) {
  VideoDecoderHandle h = VideoDecoder::Create(width, height, nullptr);
  if (h) VideoDecoder::SetOutput(h, static_cast<int32_t>(2 * width), VideoDecoder::FormatYUY2);
  return h;
}

void VideoDecoderAdapter::Close() {
  VideoDecoder::Destroy(decoder_);
  decoder_ = nullptr;
}

int32_t VideoDecoderAdapter::Prepare(const FrameRecord* record) {
  fresh_ = 0;
  // A record too large for the picture buffer is refused by the decode
  // operations; it must not replace a decoder that fits.
  if (!Fits(record->width, record->height)) return 1;
  if (!decoderMade_) {
    width_ = record->width;
    height_ = record->height;
    Close();
    decoder_ = MakeDecoder(width_, height_);
    // A size the decoder cannot be made for is tried again on the next record.
    decoderMade_ = decoder_ ? 1 : 0;
    fresh_ = decoderMade_;
  } else if (record->width > width_ || record->height > height_) {
    width_ = record->width;
    height_ = record->height;
    Close();
    decoder_ = MakeDecoder(width_, height_);
    fresh_ = 1;
    if (!decoder_) decoderMade_ = 0;
  }
  return 1;
}

// H16 - 1 rows at a stride of 2 x width, then one row of W16 pixels.
uint64_t VideoDecoderAdapter::OutputBytes(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > VideoDecoder::MaxCodedSize || height > VideoDecoder::MaxCodedSize)
    return 0;
  const uint64_t w16 = VideoDecoder::CodedSize(width), h16 = VideoDecoder::CodedSize(height);
  return (h16 - 1) * 2 * width + 2 * w16;
}

bool VideoDecoderAdapter::Fits(uint32_t width, uint32_t height) const {
  const uint64_t bytes = OutputBytes(width, height);
  return bytes != 0 && bytes <= capacity_;
}

// The frame's own length field, read in the form the decoder will detect,
// against the payload it came with: the decoder reads that many bytes.
bool VideoDecoderAdapter::LengthFits(const FrameRecord* record) {
  const uint8_t* p = record->payload;
  if (!p || record->payloadLength < 4) return false;
  const uint32_t h = (p[0] & 1) ? (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24))
                                : ((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                   (static_cast<uint32_t>(p[2]) << 8) | p[3]);
  return (h & 0x3FFFC) <= record->payloadLength;
}

// A coded picture spends at least one bit on every macroblock (a skipped
// one), so a frame shorter than that cannot carry the picture size its
// header claims; decoding it anyway would cost the claimed size in work for
// a picture that is not there. A fill frame (quantiser 0) paints any size.
// Frames below eight bytes are the decoder's to refuse.
bool VideoDecoderAdapter::CarriesItsPicture(const FrameRecord* record) {
  const uint8_t* p = record->payload;
  if (record->payloadLength < 8) return true;
  const bool wordForm = p[0] & 1;
  const uint32_t quantiser = (wordForm ? p[7] : p[4]) >> 3;
  if (quantiser == 0) return true;
  const uint64_t macroblocks =
      uint64_t{VideoDecoder::CodedSize(record->width) / 16} * (VideoDecoder::CodedSize(record->height) / 16);
  return uint64_t{record->payloadLength} * 8 >= macroblocks;
}

// Every decode checks its frame first, before a decoder is made for it: no
// path decodes past its payload, and no decoder is made for a size that the
// frame cannot carry.
bool VideoDecoderAdapter::Acceptable(const FrameRecord* record) {
  if (LengthFits(record) && CarriesItsPicture(record)) return true;
  platform::DebugOutput("frame size error!");
  return false;
}

int32_t VideoDecoderAdapter::DecodeInto(const FrameRecord* record, uint8_t* output, uint32_t flags) {
  // The record itself, and the decoder it is decoded with (which may be
  // larger, made for an earlier record), must fit the picture buffer.
  if (!Fits(record->width, record->height) || (decoder_ && output && !Fits(width_, height_))) {
    platform::DebugOutput("frame size error!");
    return kRefused;
  }
  if (!decoder_) return kRefused;
  return VideoDecoder::Decode(decoder_, record->payload, output, flags);
}

namespace {
uint32_t ExpandFlag(bool expand) { return expand ? VideoDecoder::ExpandedOutput : 0u; }
}  // namespace

int32_t VideoDecoderAdapter::DecodeForPlay(const FrameRecord* record, bool expand) {
  if (!Acceptable(record)) return kRefused;
  Prepare(record);
  return DecodeInto(record, record->picture, VideoDecoder::NoPostFilter | ExpandFlag(expand));
}

int32_t VideoDecoderAdapter::DecodeFiltered(const FrameRecord* record, bool postFilter, bool expand) {
  if (!Acceptable(record)) return kRefused;
  Prepare(record);
  return DecodeInto(record, record->picture, (postFilter ? 0u : VideoDecoder::NoPostFilter) | ExpandFlag(expand));
}

int32_t VideoDecoderAdapter::DecodeFilteredPlanar(const FrameRecord* record, bool postFilter, bool expand,
                                                  uint8_t* planes, bool* planar) {
  *planar = false;
  if (!Acceptable(record)) return kRefused;
  Prepare(record);
  const uint32_t flags = (postFilter ? 0u : VideoDecoder::NoPostFilter) | ExpandFlag(expand);
  const bool whole = record->width == VideoDecoder::CodedSize(record->width) &&
                     record->height == VideoDecoder::CodedSize(record->height);
  if (!decoder_ || !whole || width_ != record->width || height_ != record->height)
    return DecodeInto(record, record->picture, flags);
  VideoDecoder::SetOutput(decoder_, static_cast<int32_t>(width_), VideoDecoder::FormatPlanar);
  const int32_t result = DecodeInto(record, planes, flags);
  VideoDecoder::SetOutput(decoder_, static_cast<int32_t>(2 * width_), VideoDecoder::FormatYUY2);
  *planar = result > 0;
  return result;
}

int32_t VideoDecoderAdapter::DecodeToCatchUp(const FrameRecord* record) {
  if (!Acceptable(record)) return kRefused;
  Prepare(record);
  return DecodeInto(record, nullptr, VideoDecoder::NoPostFilter);
}

int32_t VideoDecoderAdapter::DecodeForSeek(const FrameRecord* record, bool expand) {
  if (!Acceptable(record)) return kRefused;
  Prepare(record);
  return DecodeInto(record, record->picture, (fresh_ ? 0u : VideoDecoder::NoPostFilter) | ExpandFlag(expand));
}

}  // namespace kz
