#include "mpeg4_writer.h"

#include "bit_writer.h"
#include "coefficient_writer.h"

namespace kz {
namespace enc {
namespace {

void StartCode(BitWriter& w, uint32_t code) { w.Put(0x100u | code, 32); }

void WriteHeaders(BitWriter& w, int width, int height, int rate) {
  StartCode(w, 0xB0);  // visual object sequence
  w.Put(0x03, 8);      // simple profile, level 3
  StartCode(w, 0xB5);  // visual object
  w.PutBit(0);         // no visual object identifier
  w.Put(1, 4);         // video
  w.PutBit(0);         // no video signal type
  w.StuffToByte();
  StartCode(w, 0x00);  // video object 0
  StartCode(w, 0x20);  // video object layer 0
  w.PutBit(0);         // random_accessible_vol
  w.Put(1, 8);         // simple object type
  w.PutBit(0);         // no object layer identifier
  w.Put(1, 4);         // square samples
  w.PutBit(0);         // no control parameters
  w.Put(0, 2);         // rectangular
  w.PutBit(1);
  w.Put(static_cast<uint32_t>(rate), 16);  // vop_time_increment_resolution
  w.PutBit(1);
  w.PutBit(0);  // no fixed VOP rate
  w.PutBit(1);
  w.Put(static_cast<uint32_t>(width), 13);
  w.PutBit(1);
  w.Put(static_cast<uint32_t>(height), 13);
  w.PutBit(1);
  w.PutBit(0);  // progressive
  w.PutBit(1);  // obmc disabled
  w.PutBit(0);  // no sprite
  w.PutBit(0);  // 8-bit samples, default quantiser precision
  w.PutBit(0);  // quant_type 0
  w.PutBit(1);  // complexity estimation disabled
  w.PutBit(1);  // resync markers disabled
  w.PutBit(0);  // no data partitioning
  w.PutBit(0);  // no scalability
  w.StuffToByte();
}

void WriteIntraBlock(BitWriter& w, const BlockData& b, int block, bool coded, EscapeCounts* counts) {
  const int size = DcSize(b.dcDifferential);
  w.Put(block < 4 ? LumaDcSizeCode(size) : ChromaDcSizeCode(size));
  WriteDcDifferential(w, b.dcDifferential);
  if (coded) WriteCoefficients(w, CoefTable::Intra, b.levels, 1, counts);
}

void WriteMacroblock(BitWriter& w, const MacroblockData& mb, bool predicted) {
  if (predicted) {
    w.PutBit(mb.kind == MbKind::Skipped ? 1 : 0);  // not_coded
    if (mb.kind == MbKind::Skipped) return;
  }
  const int cbpc = mb.cbp & 3;
  const int cbpy = mb.cbp >> 2;
  if (mb.kind == MbKind::Intra) {
    w.Put(predicted ? StdPredictedVopMcbpc(true, cbpc) : StdIntraVopMcbpc(cbpc));
    w.PutBit(mb.blocks[0].acPred ? 1 : 0);  // one flag for the six blocks
    w.Put(CbpyCode(cbpy));
    for (int b = 0; b < 6; ++b) WriteIntraBlock(w, mb.blocks[b], b, (mb.cbp >> (5 - b)) & 1, nullptr);
    return;
  }
  w.Put(StdPredictedVopMcbpc(false, cbpc));
  w.Put(CbpyCode(15 - cbpy));
  for (int d : {static_cast<int>(mb.mvdX), static_cast<int>(mb.mvdY)}) {
    if (d == 0) {
      w.Put(MotionCode(0));
      continue;
    }
    const int magnitude = d < 0 ? -d : d;
    w.Put(MotionCode((magnitude + 1) >> 1));
    w.PutBit(d < 0 ? 1 : 0);
    w.PutBit((magnitude - 1) & 1);  // motion_residual, r_size 1
  }
  for (int b = 0; b < 6; ++b)
    if ((mb.cbp >> (5 - b)) & 1) WriteCoefficients(w, CoefTable::Inter, mb.blocks[b].levels, 0, nullptr);
}

}  // namespace

Mpeg4Writer::Mpeg4Writer(int codedWidth, int codedHeight, int framesPerSecond, uint64_t firstVop)
    : width_(codedWidth), height_(codedHeight), rate_(framesPerSecond), timeBits_(1), vopCount_(firstVop) {
  while ((1 << timeBits_) < rate_) ++timeBits_;
}

std::vector<uint8_t> Mpeg4Writer::WriteVop(const PictureData& picture) {
  BitWriter w;
  if (vopCount_ == 0) WriteHeaders(w, width_, height_, rate_);
  const uint64_t seconds = vopCount_ / static_cast<uint64_t>(rate_);
  const uint64_t previousSeconds = vopCount_ ? (vopCount_ - 1) / static_cast<uint64_t>(rate_) : 0;
  StartCode(w, 0xB6);
  w.Put(picture.predicted ? 1 : 0, 2);  // vop_coding_type
  for (uint64_t s = previousSeconds; s < seconds; ++s) w.PutBit(1);  // modulo_time_base
  w.PutBit(0);
  w.PutBit(1);
  w.Put(static_cast<uint32_t>(vopCount_ % static_cast<uint64_t>(rate_)), timeBits_);
  w.PutBit(1);
  w.PutBit(1);  // vop_coded
  if (picture.predicted) w.PutBit(0);  // rounding type 0
  w.Put(0, 3);                          // intra_dc_vlc_thr: DC always by its own code
  w.Put(static_cast<uint32_t>(picture.quantiser), 5);
  if (picture.predicted) w.Put(2, 3);  // vop_fcode_forward
  for (const MacroblockData& mb : picture.mbs) WriteMacroblock(w, mb, picture.predicted);
  w.StuffToByte();
  ++vopCount_;
  return w.Bytes();
}

}  // namespace enc
}  // namespace kz
