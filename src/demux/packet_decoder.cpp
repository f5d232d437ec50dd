#include "demux/packet_decoder.h"

#include <cstring>
#include <new>

#include "audio/alaw.h"
#include "container/source_container.h"
#include "container/video_decoder_adapter.h"
#include "decoder/video_decoder.h"
#include "formats/frame_record.h"
#include "output/osd.h"
#include "output/picture_convert.h"

namespace kz {

namespace {
bool HasFrameHeader(uint32_t family) { return family == kFormatQfr || family == kFormatQfrRaw; }

// Grows buffer to at least bytes; false when memory runs out.
bool Reserve(std::vector<uint8_t>* buffer, size_t bytes) {
  try {
    if (buffer->size() < bytes) buffer->resize(bytes);
  } catch (...) {
    return false;
  }
  return true;
}
}  // namespace

PacketDecoder::PacketDecoder(uint32_t family, uint32_t options)
    : family_(family), options_(options), adapter_(new VideoDecoderAdapter()) {}

PacketDecoder::~PacketDecoder() = default;

bool PacketDecoder::KnownFamily(int32_t family) {
  return family == KZ_FAMILY_PALOR || family == KZ_FAMILY_QFR || family == KZ_FAMILY_QFR_G722 ||
         family == KZ_FAMILY_R520;
}

void PacketDecoder::Reset() {
  adapter_.reset(new VideoDecoderAdapter());
  std::memset(static_cast<void*>(items_), 0, sizeof(items_));
  keyOsdCount_ = 0;
  g722_ = G722State();
}

void PacketDecoder::CompletePacked() {
  if (!packedPartial_) return;
  packedPartial_ = false;
  PackI420Rows(converted_.data(), partialWidth_, partialHeight_, 0, packedFirst_, picture_.data());
  PackI420Rows(converted_.data(), partialWidth_, partialHeight_, packedEnd_, partialHeight_, picture_.data());
}

int32_t PacketDecoder::DecodeVideo(const KZ_PACKET& packet, int32_t format, KZ_PICTURE* out) {
  if (packet.kind != KZ_PACKET_VIDEO || packet.data == nullptr || packet.payloadOffset > packet.size)
    return KZ_ERR_ARGUMENT;
  const PixelLayout layout = static_cast<PixelLayout>(format);
  if (format < KZ_PIXEL_YUY2 || format > KZ_PIXEL_GRAY) return KZ_ERR_FORMAT;
  FrameRecord r;
  if (HasFrameHeader(family_)) {
    // The header is read again from the packet's own bytes: a copied packet
    // decodes the same as the one the demuxer handed out.
    r.osdItems = items_;
    if (ParseFrameHeader(&r, packet.data, packet.payloadOffset) != kHeaderOk) return KZ_ERR_UNDECODABLE;
  } else {
    r.frameType = packet.key ? 0 : 2;
    r.width = static_cast<uint32_t>(packet.width);
    r.height = static_cast<uint32_t>(packet.height);
  }
  r.payload = const_cast<uint8_t*>(packet.data + packet.payloadOffset);
  r.payloadLength = packet.size - packet.payloadOffset;
  if (!VideoDecoderAdapter::LengthFits(&r)) return KZ_ERR_FRAME_LENGTH;
  const uint64_t bytes = VideoDecoderAdapter::OutputBytes(r.width, r.height);
  if (bytes == 0) return KZ_ERR_UNDECODABLE;
  if (!Reserve(&picture_, static_cast<size_t>(bytes))) return KZ_ERR_NO_MEMORY;
  r.picture = picture_.data();
  adapter_->SetPictureCapacity(static_cast<uint32_t>(picture_.size()));
  // A packed row holds whole pixel pairs: an odd width loses its last column.
  const uint32_t width = layout == PixelLayout::YUY2 ? r.width : r.width & ~1u;
  const uint32_t need = layout == PixelLayout::YUY2 ? 0 : PictureBytes(layout, width, r.height);
  // The player's order: expansion (by the decoder, as it writes the
  // picture), then the recorder's text on top. A 4:2:0 picture comes
  // straight from the decoder's planes: both rows of a packed pixel pair
  // carry the same chroma sample, so the conversion's mean of the two rows
  // is that sample and the planes are the conversion's bytes, except where
  // text is drawn. Those rows alone go packed, get their text and come back.
  const bool postFilter = (options_ & KZ_DECODE_POST_FILTER) != 0, expand = (options_ & KZ_DECODE_EXPAND_RANGE) != 0;
  const uint32_t keyCount = r.frameType == 0 ? r.osdCount : keyOsdCount_;
  const bool drawText = (options_ & KZ_DECODE_OSD) != 0;
  uint32_t textFirst = 0, textEnd = 0;
  const bool accepted = VideoDecoder::Accepts(r.payload);  // LengthFits saw its first 4 bytes
  if (!accepted) CompletePacked();
  const bool planes = accepted && layout == PixelLayout::I420 && need != 0 &&
                      (!drawText || OnScreenTextRows(r, keyCount, family_, &textFirst, &textEnd));
  if (planes && !Reserve(&converted_, need)) return KZ_ERR_NO_MEMORY;
  bool planar = false;
  const int32_t decoded = planes
                              ? adapter_->DecodeFilteredPlanar(&r, postFilter, expand, converted_.data(), &planar)
                              : adapter_->DecodeFiltered(&r, postFilter, expand);
  if (decoded <= 0) return KZ_ERR_UNDECODABLE;
  const int32_t rowBytes = static_cast<int32_t>(2 * r.width);
  keyOsdCount_ = keyCount;
  if (planar) {
    // Whole row pairs: a planar picture is whole macroblocks.
    const uint32_t first = textFirst & ~1u, end = textFirst < textEnd ? (textEnd + 1) & ~1u : first;
    packedPartial_ = true;
    partialWidth_ = width, partialHeight_ = r.height, packedFirst_ = first, packedEnd_ = end;
    if (first < end) {
      if (!PackI420Rows(converted_.data(), width, r.height, first, end, r.picture)) return KZ_ERR_UNDECODABLE;
      DrawOnScreenText(r, r.picture, keyOsdCount_, family_);
      if (!ConvertPackedRowsToI420(r.picture, width, r.height, first, end, converted_.data()))
        return KZ_ERR_UNDECODABLE;
    }
  } else if (accepted) {
    packedPartial_ = false;  // the decoder wrote the whole packed picture
  }
  if (!planar && drawText) DrawOnScreenText(r, r.picture, keyOsdCount_, family_);

  std::memset(out, 0, sizeof(*out));
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(r.height);
  out->format = format;
  out->frameNumber = packet.frameNumber;
  out->timeMs = packet.timeMs;
  out->key = packet.key;
  if (layout == PixelLayout::YUY2) {
    out->planes[0] = picture_.data();
    out->strides[0] = rowBytes;
    out->bytes = static_cast<uint32_t>(rowBytes) * r.height;
    return KZ_ERR_NONE;
  }
  if (!planar) {
    if (need == 0) return KZ_ERR_UNDECODABLE;
    if (!Reserve(&converted_, need)) return KZ_ERR_NO_MEMORY;
    if (!ConvertPacked(picture_.data(), width, r.height, layout, converted_.data())) return KZ_ERR_UNDECODABLE;
  }
  out->bytes = need;
  out->planes[0] = converted_.data();
  switch (layout) {
    case PixelLayout::I420: {
      const uint32_t cw = (width + 1) / 2, ch = (r.height + 1) / 2;
      out->strides[0] = static_cast<int32_t>(width);
      out->strides[1] = out->strides[2] = static_cast<int32_t>(cw);
      out->planes[1] = converted_.data() + size_t{width} * r.height;
      out->planes[2] = out->planes[1] + size_t{cw} * ch;
      break;
    }
    case PixelLayout::RGB24:
    case PixelLayout::BGR24: out->strides[0] = static_cast<int32_t>(3 * width); break;
    case PixelLayout::RGB32: out->strides[0] = static_cast<int32_t>(4 * width); break;
    default: out->strides[0] = static_cast<int32_t>(width); break;
  }
  return KZ_ERR_NONE;
}

int32_t PacketDecoder::DecodeSound(const KZ_PACKET& packet, KZ_SOUND_BLOCK* out) {
  if (packet.kind != KZ_PACKET_SOUND || (packet.data == nullptr && packet.size != 0)) return KZ_ERR_ARGUMENT;
  std::memset(out, 0, sizeof(*out));
  const int32_t codec = packet.soundCodec;
  try {
    if (codec == KZ_SOUND_ALAW) {
      samples_.resize(packet.size);
      if (packet.size > 0) ALawExpand(packet.data, packet.size, samples_.data());
      out->sampleRate = 8000;
    } else if (codec == KZ_SOUND_G722) {
      samples_.resize(size_t{packet.size} / 3 * 8);
      const uint32_t bytes = packet.size >= 3 ? G722Decode(g722_, samples_.data(), packet.data, packet.size) : 0;
      samples_.resize(bytes / 2);
      out->sampleRate = 16000;
    } else {
      return KZ_ERR_NO_SOUND;
    }
  } catch (...) {
    return KZ_ERR_NO_MEMORY;
  }
  out->samples = samples_.data();
  out->count = static_cast<uint32_t>(samples_.size());
  return KZ_ERR_NONE;
}

}  // namespace kz
