#include "damage.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "bit_writer.h"

namespace kz::rec {
namespace {

uint8_t Spoil(uint8_t b, uint32_t salt) {
  uint8_t v = static_cast<uint8_t>(b ^ (0x5A + (salt % 5) * 0x11));
  if (v == 0x30 || v == b) v = static_cast<uint8_t>(b ^ 0xA5);
  return v;
}

}  // namespace

DamageInjector::DamageInjector(const Recording& rec)
    : rec_(rec), cut_(rec.bytes.size()), affected_(rec.chunks.size(), false) {}

void DamageInjector::Affect(uint32_t chunk) {
  if (chunk < affected_.size()) affected_[chunk] = true;
}

void DamageInjector::AffectFrom(uint32_t chunk) {
  for (uint32_t c = chunk; c < affected_.size(); ++c) affected_[c] = true;
}

uint32_t DamageInjector::ChunkOfFrame(uint32_t frame) const {
  for (uint32_t c = 0; c < rec_.chunks.size(); ++c)
    if (rec_.chunks[c].kind == ChunkKind::Video && rec_.chunks[c].item == frame) return c;
  return static_cast<uint32_t>(rec_.chunks.size());
}

void DamageInjector::Truncate(uint64_t offset) {
  if (offset >= cut_) return;
  cut_ = offset;
  for (uint32_t c = 0; c < rec_.chunks.size(); ++c) {
    const ChunkTruth& ch = rec_.chunks[c];
    if (ch.offset + ch.size > offset) {
      Affect(c);
      if (rec_.kind != Kind::R520File && c > 0) Affect(c - 1);  // no successor id any more
    }
  }
}

void DamageInjector::InsertJunk(uint32_t chunk, uint32_t length, uint32_t seed) {
  if (chunk >= rec_.chunks.size()) return;
  Insert ins{rec_.chunks[chunk].offset, {}, "junk"};
  uint32_t x = seed | 1;
  for (uint32_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    uint8_t b = static_cast<uint8_t>(x >> 16);
    if (b == 0x30 || b == 'K') b = 0x77;  // no chunk id, no header block inside the junk
    ins.bytes.push_back(b);
  }
  inserts_.push_back(std::move(ins));
  if (chunk > 0) Affect(chunk - 1);
}

void DamageInjector::InsertHeaderBlock(uint32_t chunk) {
  if (chunk >= rec_.chunks.size()) return;
  Insert ins{rec_.chunks[chunk].offset, std::vector<uint8_t>(64, 0), "header block"};
  const char magic[] = "KZTMQFR ";
  std::copy(magic, magic + 8, ins.bytes.begin());
  ins.bytes[8] = 1;
  inserts_.push_back(std::move(ins));
  if (chunk > 0) Affect(chunk - 1);
}

void DamageInjector::FlipPayloadBytes(uint32_t frame, uint32_t count, uint32_t seed) {
  if (frame >= rec_.frames.size()) return;
  const FrameTruth& f = rec_.frames[frame];
  if (f.payloadLength <= 8) return;
  const uint64_t base = f.offset + f.chunkSize - f.payloadLength;
  uint32_t x = seed | 1;
  for (uint32_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    const uint64_t at = base + 8 + (x >> 8) % (f.payloadLength - 8);
    changes_.push_back({at, Spoil(rec_.bytes[at], x)});
    changedSpans_.push_back({at, "flipped payload byte"});
    changeLengths_.push_back(1);
  }
  Affect(ChunkOfFrame(frame));
}

void DamageInjector::FlipChunkId(uint32_t frame) {
  if (frame >= rec_.frames.size()) return;
  const uint64_t at = rec_.frames[frame].offset;
  changes_.push_back({at, 'X'});
  changedSpans_.push_back({at, "spoiled chunk id"});
  changeLengths_.push_back(1);
  const uint32_t c = ChunkOfFrame(frame);
  Affect(c);
  if (c > 0) Affect(c - 1);
}

void DamageInjector::ImpossiblePayloadLength(uint32_t frame) {
  if (frame >= rec_.frames.size()) return;
  const FrameTruth& f = rec_.frames[frame];
  std::vector<uint8_t> chunk(rec_.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset),
                             rec_.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + f.headerLength));
  uint64_t first = 0, length = 0;
  if (IsQfrKind(rec_.kind)) {
    BitWriter::PutAt(chunk, f.payloadLengthBit, 0xFFFFFF, 24);  // far above 0x40000
    first = f.payloadLengthBit / 8;
    length = (f.payloadLengthBit + 24 + 7) / 8 - first;
  } else if (IsPalorKind(rec_.kind)) {
    chunk[12] = 0x01;  // 0x7F000001
    chunk[13] = 0x00;
    chunk[14] = 0x00;
    chunk[15] = 0x7F;
    first = 12;
    length = 4;
  } else {
    return;
  }
  for (uint64_t i = first; i < first + length; ++i) changes_.push_back({f.offset + i, chunk[i]});
  changedSpans_.push_back({f.offset + first, "impossible payload length"});
  changeLengths_.push_back(length);
  Affect(ChunkOfFrame(frame));
}

void DamageInjector::NarrowPicture(uint32_t frame) {
  if (frame >= rec_.frames.size() || !IsQfrKind(rec_.kind)) return;
  const FrameTruth& f = rec_.frames[frame];
  std::vector<uint8_t> chunk(rec_.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset),
                             rec_.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + f.headerLength));
  BitWriter::PutAt(chunk, f.widthBit, 21, 8);
  const uint64_t first = f.widthBit / 8, last = (f.widthBit + 7) / 8;
  for (uint64_t i = first; i <= last; ++i) changes_.push_back({f.offset + i, chunk[i]});
  changedSpans_.push_back({f.offset + first, "width below 352"});
  changeLengths_.push_back(last - first + 1);
  Affect(ChunkOfFrame(frame));
}

void DamageInjector::ShortFrameSize(uint32_t frame, uint16_t word) {
  if (frame >= rec_.frames.size()) return;
  const uint64_t at = rec_.frames[frame].offset;
  changes_.push_back({at, static_cast<uint8_t>(word)});
  changes_.push_back({at + 1, static_cast<uint8_t>(word >> 8)});
  changedSpans_.push_back({at, "frame size below 4"});
  changeLengths_.push_back(2);
  AffectFrom(ChunkOfFrame(frame));  // nothing finds the frames after it
}

DamagedRecording DamageInjector::Result() const {
  DamagedRecording d;
  std::vector<uint8_t> src(rec_.bytes.begin(), rec_.bytes.begin() + static_cast<std::ptrdiff_t>(cut_));
  for (const Change& c : changes_)
    if (c.at < src.size()) src[c.at] = c.value;
  std::vector<const Insert*> ins;
  for (const Insert& i : inserts_) ins.push_back(&i);
  std::stable_sort(ins.begin(), ins.end(), [](const Insert* a, const Insert* b) { return a->at < b->at; });

  // Map original offsets to damaged ones: every insertion at or before an
  // offset shifts it.
  auto shifted = [&](uint64_t original) {
    uint64_t shift = 0;
    for (const Insert* i : ins)
      if (i->at <= original) shift += i->bytes.size();
    return original + shift;
  };
  size_t pos = 0;
  for (const Insert* i : ins) {
    if (i->at > src.size()) break;
    d.bytes.insert(d.bytes.end(), src.begin() + static_cast<std::ptrdiff_t>(pos),
                   src.begin() + static_cast<std::ptrdiff_t>(i->at));
    pos = i->at;
    d.spans.push_back({d.bytes.size(), i->bytes.size(), i->what});
    d.bytes.insert(d.bytes.end(), i->bytes.begin(), i->bytes.end());
  }
  d.bytes.insert(d.bytes.end(), src.begin() + static_cast<std::ptrdiff_t>(pos), src.end());
  for (size_t k = 0; k < changedSpans_.size(); ++k)
    if (changedSpans_[k].first < cut_)
      d.spans.push_back({shifted(changedSpans_[k].first), changeLengths_[k], changedSpans_[k].second});
  if (cut_ < rec_.bytes.size()) d.spans.push_back({d.bytes.size(), rec_.bytes.size() - cut_, "cut off"});
  std::sort(d.spans.begin(), d.spans.end(),
            [](const DamageSpan& a, const DamageSpan& b) { return a.offset < b.offset; });

  d.chunkAffected = affected_;
  // A last video chunk with nothing after it is kept back by the readers.
  if (rec_.kind != Kind::R520File && !rec_.chunks.empty() && rec_.chunks.back().kind == ChunkKind::Video)
    d.chunkAffected.back() = true;
  for (const ChunkTruth& c : rec_.chunks)
    d.chunkOffsets.push_back(c.offset + c.size <= cut_ ? shifted(c.offset) : std::numeric_limits<uint64_t>::max());
  for (uint32_t c = 0; c < rec_.chunks.size(); ++c) {
    const ChunkTruth& ch = rec_.chunks[c];
    if (ch.kind != ChunkKind::Video || d.chunkAffected[c] || ch.item < rec_.firstKey) continue;
    d.intactFrames.push_back(ch.item);
  }
  return d;
}

std::string CheckIntactDelivered(const Recording& rec, const DamagedRecording& damaged,
                                 const std::vector<SeenFrame>& seen) {
  size_t s = 0;
  for (uint32_t idx : damaged.intactFrames) {
    const FrameTruth& f = rec.frames[idx];
    while (s < seen.size() && !(seen[s].frameNumber == f.frameNumber && seen[s].payload == f.payload)) ++s;
    if (s == seen.size()) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "intact frame %u (frame number %u, chunk at %llu) not delivered in order",
                    idx, f.frameNumber, static_cast<unsigned long long>(f.offset));
      return msg;
    }
    ++s;
  }
  return std::string();
}

}  // namespace kz::rec
