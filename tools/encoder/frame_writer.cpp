#include "frame_writer.h"

#include "bit_writer.h"
#include "coefficient_writer.h"

namespace kz {
namespace enc {
namespace {

void WriteIntraBlock(BitWriter& w, const BlockData& b, bool coded, EscapeCounts* counts) {
  // One size table for all six blocks, the prediction flag right after it.
  const int size = DcSize(b.dcDifferential);
  w.Put(LumaDcSizeCode(size));
  w.PutBit(b.acPred ? 1 : 0);
  WriteDcDifferential(w, b.dcDifferential);
  if (coded) WriteCoefficients(w, CoefTable::Intra, b.levels, 1, counts);
}

void WriteMacroblock(BitWriter& w, const MacroblockData& mb, bool predicted, EscapeCounts* counts) {
  if (predicted) {
    w.PutBit(mb.kind == MbKind::Skipped ? 1 : 0);
    if (mb.kind == MbKind::Skipped) return;
  }
  const int cbpc = mb.cbp & 3;
  const int cbpy = mb.cbp >> 2;
  if (mb.kind == MbKind::Intra) {
    w.Put(predicted ? OwnPredictedMcbpc(true, cbpc) : OwnIntraPictureMcbpc(cbpc));
    w.Put(CbpyCode(cbpy));
    for (int b = 0; b < 6; ++b) WriteIntraBlock(w, mb.blocks[b], (mb.cbp >> (5 - b)) & 1, counts);
    return;
  }
  w.Put(OwnPredictedMcbpc(false, cbpc));
  w.Put(CbpyCode(15 - cbpy));
  for (int d : {static_cast<int>(mb.mvdX), static_cast<int>(mb.mvdY)}) {
    // Difference in half samples as motion_code and a one-bit residual.
    if (d == 0) {
      w.Put(MotionCode(0));
      continue;
    }
    const int magnitude = d < 0 ? -d : d;
    const int motionCode = (magnitude + 1) >> 1;
    const int residual = (magnitude - 1) & 1;
    w.Put(MotionCode(motionCode));
    w.PutBit(d < 0 ? 1 : 0);
    w.PutBit(residual);
  }
  for (int b = 0; b < 6; ++b)
    if ((mb.cbp >> (5 - b)) & 1) WriteCoefficients(w, CoefTable::Inter, mb.blocks[b].levels, 0, counts);
}

}  // namespace

void SwapWords(std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    uint8_t t = bytes[i];
    bytes[i] = bytes[i + 3];
    bytes[i + 3] = t;
    t = bytes[i + 1];
    bytes[i + 1] = bytes[i + 2];
    bytes[i + 2] = t;
  }
}

std::vector<uint8_t> WriteFrame(const PictureData& picture, bool wordForm, EscapeCounts* counts) {
  BitWriter w;
  w.Put(0, 32);  // frame word, filled in below
  w.Put(static_cast<uint32_t>(picture.quantiser), 5);
  for (const MacroblockData& mb : picture.mbs) WriteMacroblock(w, mb, picture.predicted, counts);
  w.PadWithZeros(32);
  std::vector<uint8_t> bytes = w.Bytes();
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  // Marker bit 0 set, bit 24 clear; bits 18..23 and 25..31 are left zero.
  const uint32_t word = 1u | (picture.predicted ? 2u : 0u) | (length & 0x3FFFCu);
  bytes[0] = static_cast<uint8_t>(word >> 24);
  bytes[1] = static_cast<uint8_t>(word >> 16);
  bytes[2] = static_cast<uint8_t>(word >> 8);
  bytes[3] = static_cast<uint8_t>(word);
  if (wordForm) SwapWords(bytes);
  return bytes;
}

std::vector<uint8_t> WriteFillFrame(uint8_t grey, bool wordForm) {
  std::vector<uint8_t> bytes = {0, 0, 0, 9, 0, grey, 0, 0};
  if (wordForm) SwapWords(bytes);
  return bytes;
}

}  // namespace enc
}  // namespace kz
