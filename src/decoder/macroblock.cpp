// The macroblock layer: types and patterns, motion vectors, intra DC/AC
// prediction, coefficients, and the reconstruction of each macroblock.
#include <array>

#include "decoder/decoder_state.h"
#include "decoder/tables.h"

namespace kz::dec {
namespace {

// Stores a value in 16 bits with two's-complement wrap (large dequantised
// values and prediction sums are kept modulo 2^16, never saturated).
inline int16_t Wrap16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

inline int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

inline int Median(int a, int b, int c) {
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  return c < lo ? lo : (c > hi ? hi : c);
}

inline int MvX(uint16_t e) { return static_cast<int8_t>(e & 0xFF); }
inline int MvY(uint16_t e) { return static_cast<int16_t>(e) >> 9; }

// One run-level code, its sign bit included; sign is 0 or -1.
struct RunLevel {
  int last, run, level;
  int32_t sign;
};
inline RunLevel ReadCode(BitReader& br, const TcoefEntry* table) {
  const TcoefEntry e = table[br.Show(12)];
  br.Skip(e.bits - 1u);
  return {TcoefLast(e), TcoefRun(e), e.level, br.TakeSign()};
}

// One escaped code (its 7 escape bits first), right after a refill;
// inlined so that the reader never goes behind a reference.
__attribute__((always_inline)) inline RunLevel ReadEscaped(BitReader& br, const TcoefEntry* table, int kind) {
  br.Skip(7);
  const uint32_t mode = br.Show(2);
  RunLevel c;
  if (mode < 2) {  // 0: level offset
    br.Skip(1);
    c = ReadCode(br, table);
    c.level += kMaxLevel[kind][c.last][c.run];
  } else if (mode == 2) {  // 10: run offset
    br.Skip(2);
    c = ReadCode(br, table);
    c.run += kMaxRun[kind][c.last][c.level] + 1;
  } else {  // 11: fixed-length last, run, level
    br.Skip(2);
    if (BitReader::kRefillBits < 30) br.Refill();  // a reader refilling fewer bits
    const uint32_t v = br.Read(21);
    c.last = (v >> 20) & 1;
    c.run = (v >> 14) & 63;
    const int32_t raw = static_cast<int32_t>((v >> 1) & 0xFFF);
    const int32_t signedLevel = raw >= 2048 ? raw - 4096 : raw;
    c.sign = signedLevel < 0 ? -1 : 0;
    c.level = signedLevel < 0 ? -signedLevel : signedLevel;
  }
  return c;
}

// Coefficients of one block: run-level codes with the escapes, positions
// wrapping inside the block, dequantised. Returns whether the block was one
// last code at scan position 0 (from first 0), so that its DC is all it
// holds; a malformed block that wraps back to position 0 takes the full
// transform, which gives the same samples as the shortcut.
// One instance per table kind, so that the tables' addresses are constants.
template <int kind>
bool DecodeCoefficients(BitReader& reader, int first, const uint8_t* scan, int16_t* block, const Dequant& dq) {
  BitReader br = reader;  // in registers for the loop, not behind the reference
  const TcoefEntry* table = kTcoef[kind].data();
  const TcoefPair* pairs = kTcoefPairs[kind].data();
  // One past the position of the last code; kTcoefLastAdvance pushes it
  // past 63 at the last code.
  int end = first;
  for (;;) {
    br.Refill();  // enough for a pair (22 bits), a code (13) or an escape up to its fixed-length form
    const TcoefPair p = pairs[br.Show(kTcoefPairWindow)];
    if (__builtin_expect(p.bits != 0, 1)) {
      end += p.advance1;
      const int at1 = (end - 1) & 63;
      block[scan[at1]] = dq.pairValue[p.levels].first;
      // A last code has no second code in the table (advance2 0, the same
      // value again), so only a first code running past position 63 needs
      // the branch; the one-code table gives its length.
      if (__builtin_expect((end >= 64) & (p.advance1 < kTcoefLastAdvance), 0)) {
        br.Skip(table[br.Show(12)].bits);
        break;
      }
      end += p.advance2;
      const int at2 = (end - 1) & 63;
      block[scan[at2]] = dq.pairValue[p.levels].second;
      br.Skip(p.bits);
      if (end >= 64) break;
      continue;
    }
    const TcoefEntry e = table[br.Show(12)];
    int32_t value;
    if (__builtin_expect(!(e.flags & kTcoefEscape), 1)) {
      br.Skip(e.bits - 1u);
      const int32_t sign = br.TakeSign();
      end += e.advance;
      value = (dq.magnitude[e.level] ^ sign) - sign;
    } else {
      const RunLevel c = ReadEscaped(br, table, kind);
      end += c.run + 1 + (c.last ? kTcoefLastAdvance : 0);
      const int32_t magnitude = c.level ? dq.twiceQ * c.level + dq.quantOdd : 0;
      value = (magnitude ^ c.sign) - c.sign;
    }
    const int at = (end - 1) & 63;
    block[scan[at]] = Wrap16(value);
    if (end >= 64) break;
  }
  reader = br;
  return end == kTcoefLastAdvance + 1;
}

// Where a block keeps its first row's (or first column's) coefficients.
constexpr std::array<uint8_t, 8> FirstLine(bool row) {
  std::array<uint8_t, 8> t{};
  for (int k = 0; k < 8; ++k) t[k] = static_cast<uint8_t>(row ? CoefficientIndex(0, k) : CoefficientIndex(k, 0));
  return t;
}
constexpr std::array<uint8_t, 8> kFirstRow = FirstLine(true), kFirstColumn = FirstLine(false);

// Adds an AC predictor to a coefficient on quantised levels: the rounding
// term q is taken off both operands and put back on the sum.
inline int16_t AddPrediction(int32_t x, int32_t p, int32_t q) {
  int32_t sum = (x - Sign(x) * q) + (p - Sign(p) * q);
  sum += Sign(sum) * q;
  return Wrap16(sum);
}

int ReadMotionDifference(BitReader& br) {
  const uint32_t w = br.ShowRefilled(14);
  const MvEntry e = kMotionCode[w >> 2];
  if (e.code == 0) {
    br.Skip(e.len);
    return 0;
  }
  const uint32_t tail = (w >> (12 - e.len)) & 3;  // sign, residual
  br.Skip(e.len + 2);
  const int magnitude = (e.code - 1) * 2 + static_cast<int>(tail & 1) + 1;
  return (tail & 2) ? -magnitude : magnitude;
}

inline int LimitVector(int v) { return v < -31 || v > 31 ? 0 : v; }

struct MacroblockPlace {
  uint8_t* curY;
  uint8_t* curC;
  const uint8_t* refY;
  const uint8_t* refC;
  uint16_t* mv;
  int col;
};

// The blocks of cbp into the macroblock: DC-only ones by the shortcut
// (clearing their DC), pairs on the same rows (Y0 Y1, Y2 Y3, U V) that both
// need the transform at once, the rest one by one.
void Reconstruct(VideoDecoderState* s, const MacroblockPlace& m, uint32_t cbp, const bool* dcOnly, IdctFn one,
                 Idct2Fn two, DcFn dc) {
  const ptrdiff_t S = s->lumaStride;
  uint8_t* const dst[6] = {m.curY, m.curY + 8, m.curY + 8 * S, m.curY + 8 * S + 8, m.curC, m.curC + S / 2};
  auto full = [&](int b) { return (cbp & (32u >> b)) && !dcOnly[b]; };
  for (int b = 0; b < 6; ++b) {
    if (!(cbp & (32u >> b))) continue;
    if (dcOnly[b]) {
      dc(dst[b], S, DcOnlyValue(s->coefficients[b][0]));
      s->coefficients[b][0] = 0;
    } else if ((b & 1) == 0 && full(b + 1)) {
      two(dst[b], S, s->coefficients[b], s->coefficients[b + 1], dst[b + 1] - dst[b]);
      ++b;
    } else {
      one(dst[b], S, s->coefficients[b]);
    }
  }
}

void DecodeIntra(VideoDecoderState* s, BitReader& br, const MacroblockPlace& m, uint32_t cbp) {
  const int cols = s->mbCols;
  const bool leftIntra = m.mv[-1] == 0;
  const bool upIntra = m.mv[-(cols + 2)] == 0;
  const bool upLeftIntra = m.mv[-(cols + 3)] == 0;
  PredColumn* cur = s->predRowCurrent + m.col;
  const PredColumn* above = s->predRowAbove + m.col;
  const int16_t* dl = s->defaultLumaPredictor;
  const int16_t* dc = s->defaultChromaPredictor;

  // A (left), C (above), B (above-left) of each block.
  const int16_t* nb[6][3] = {
      {leftIntra ? cur[-1].block[1] : dl, upIntra ? above->block[2] : dl, upLeftIntra ? above[-1].block[3] : dl},
      {cur->block[0], upIntra ? above->block[3] : dl, upIntra ? above->block[2] : dl},
      {leftIntra ? cur[-1].block[3] : dl, cur->block[0], leftIntra ? cur[-1].block[1] : dl},
      {cur->block[2], cur->block[1], cur->block[0]},
      {leftIntra ? cur[-1].block[4] : dc, upIntra ? above->block[4] : dc, upLeftIntra ? above[-1].block[4] : dc},
      {leftIntra ? cur[-1].block[5] : dc, upIntra ? above->block[5] : dc, upLeftIntra ? above[-1].block[5] : dc},
  };

  // The blocks are all zero: every transform leaves its block so.
  const int quantOdd = s->quantOdd;
  const Dequant& dq = s->dequant;
  bool dcOnly[6];
  for (int b = 0; b < 6; ++b) {
    int16_t* block = s->coefficients[b];
    const int16_t* a = nb[b][0];
    const int16_t* c = nb[b][1];
    const int16_t* bl = nb[b][2];

    const DcSizeEntry ds = kDcSize[br.ShowRefilled(7)];
    br.Skip(ds.len);
    const uint32_t acPred = br.ReadBit();
    int32_t diff = 0;
    if (ds.size) {
      const uint32_t bits = br.Read(ds.size);
      diff = (bits >> (ds.size - 1)) ? static_cast<int32_t>(bits)
                                     : static_cast<int32_t>(bits) - static_cast<int32_t>((1u << ds.size) - 1);
    }
    const int32_t fa = a[0], fb = bl[0], fc = c[0];
    const int32_t dA = fb - fa < 0 ? fa - fb : fb - fa;
    const int32_t dC = fb - fc < 0 ? fc - fb : fb - fc;
    const bool fromAbove = dA < dC;
    const int16_t* pred = fromAbove ? c : a;
    const int16_t level = Wrap16(pred[8] + diff);
    const int scaler = b < 4 ? s->lumaDcScaler : s->chromaDcScaler;
    block[0] = Wrap16(level * scaler);

    const uint8_t* scan = kScan[acPred ? (fromAbove ? kAltHorizontal : kAltVertical) : kZigzag].data();
    const bool coded = (cbp & (32u >> b)) != 0;
    if (coded) DecodeCoefficients<kIntraTable>(br, 1, scan, block, dq);
    dcOnly[b] = !acPred && !coded;
    if (acPred) {
      if (fromAbove)
        for (int k = 1; k < 8; ++k) block[kFirstRow[k]] = AddPrediction(block[kFirstRow[k]], pred[k], quantOdd);
      else
        for (int k = 1; k < 8; ++k)
          block[kFirstColumn[k]] = AddPrediction(block[kFirstColumn[k]], pred[8 + k], quantOdd);
    }
    int16_t* own = cur->block[b];
    own[0] = block[0];
    own[8] = level;
    for (int k = 1; k < 8; ++k) {
      own[k] = block[kFirstRow[k]];
      own[8 + k] = block[kFirstColumn[k]];
    }
  }

  const DspTable* dsp = s->dsp;
  Reconstruct(s, m, 63, dcOnly, dsp->idctPut, dsp->idctPut2, dsp->dcPut);  // every block, coded or not
}

void DecodeInter(VideoDecoderState* s, BitReader& br, const MacroblockPlace& m, uint32_t cbp) {
  const int cols = s->mbCols;
  const uint16_t left = m.mv[-1], up = m.mv[-(cols + 2)], upRight = m.mv[-(cols + 1)];
  const int px = Median(MvX(left), MvX(up), MvX(upRight));
  const int py = Median(MvY(left), MvY(up), MvY(upRight));
  const int x = LimitVector(px + ReadMotionDifference(br));
  const int y = LimitVector(py + ReadMotionDifference(br));
  *m.mv = static_cast<uint16_t>(((y & 0x7F) << 9) | 0x0100 | (x & 0xFF));

  const Dequant& dq = s->dequant;
  bool dcOnly[6] = {};
  for (int b = 0; b < 6; ++b) {
    if (!(cbp & (32u >> b))) continue;
    dcOnly[b] = DecodeCoefficients<kInterTable>(br, 0, kScan[kZigzag].data(), s->coefficients[b], dq);
  }

  const ptrdiff_t S = s->lumaStride;
  const DspTable* dsp = s->dsp;
  // Vectors within -31..31 read at most 16 luma and 8 chroma samples past
  // the picture edge: the border widths.
  dsp->mc16[(x & 1) | ((y & 1) << 1)](m.curY, m.refY + (y >> 1) * S + (x >> 1), S, 16);
  const int cx = (x >> 1) | (x & 1), cy = (y >> 1) | (y & 1);
  const McFn mc8 = dsp->mc8[(cx & 1) | ((cy & 1) << 1)];
  const uint8_t* srcC = m.refC + (cy >> 1) * S + (cx >> 1);
  mc8(m.curC, srcC, S, 8);
  mc8(m.curC + S / 2, srcC + S / 2, S, 8);

  Reconstruct(s, m, cbp, dcOnly, dsp->idctAdd, dsp->idctAdd2, dsp->dcAdd);
}

void CopySkipped(const VideoDecoderState* s, const MacroblockPlace& m) {
  const ptrdiff_t S = s->lumaStride;
  s->dsp->mc16[0](m.curY, m.refY, S, 16);
  s->dsp->mc8[0](m.curC, m.refC, S, 8);
  s->dsp->mc8[0](m.curC + S / 2, m.refC + S / 2, S, 8);
}

}  // namespace

void DecodeMacroblocks(VideoDecoderState* s) {
  BitReader br = s->bits;
  const ptrdiff_t S = s->lumaStride;
  const int cols = s->mbCols, rows = s->mbRows;
  const bool predicted = s->isPredicted != 0;
  const McbpcCbpyEntry* mcbpc = kMcbpcCbpy[predicted ? 1 : 0].data();
  MacroblockPlace m;
  m.mv = s->mvMap;
  uint8_t* same = s->sameMap;
  const uint8_t sameValid = s->samePairValid ? 1 : 0;
  for (int r = 0; r < rows; ++r) {
    m.curY = s->curLuma + r * 16 * S;
    m.curC = s->curChroma + r * 8 * S;
    m.refY = s->refLuma + r * 16 * S;
    m.refC = s->refChroma + r * 8 * S;
    for (int c = 0; c < cols; ++c) {
      m.col = c;
      if (predicted && br.ReadBit()) {
        *m.mv = 0x0100;
        if (!(*same & sameValid)) CopySkipped(s, m);
        *same = 1;
      } else {
        *same = 0;
        const McbpcCbpyEntry e = mcbpc[br.ShowRefilled(10)];
        br.Skip(e.len);
        if (e.kind) {
          *m.mv = 0;
          s->codedBlockPattern = (static_cast<uint32_t>(e.cbpy) << 2) | e.cbpc;
          DecodeIntra(s, br, m, s->codedBlockPattern);
        } else {
          s->codedBlockPattern = (static_cast<uint32_t>(15 - e.cbpy) << 2) | e.cbpc;
          DecodeInter(s, br, m, s->codedBlockPattern);
        }
      }
      m.curY += 16;
      m.curC += 8;
      m.refY += 16;
      m.refC += 8;
      ++m.mv;
      ++same;
    }
    if (s->rowOutput) ConvertRows(s, s->curLuma, s->curChroma, s->rowOutput, 16 * r, 16 * r + 16);
    m.mv += 2;  // right border of this row, left border of the next
    PredColumn* t = s->predRowCurrent;
    s->predRowCurrent = s->predRowAbove;
    s->predRowAbove = t;
  }
  s->bits = br;
}

}  // namespace kz::dec
