#include "encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bit_writer.h"
#include "coefficient_writer.h"
#include "frame_writer.h"
#include "mpeg4_writer.h"
#include "picture_data.h"
#include "plane.h"
#include "transform.h"

namespace kz {
namespace enc {

namespace {

constexpr int kMaxDimension = 4080;  // 255 macroblocks

// What an intra block leaves for the blocks to its right and below.
struct PredictionBlock {
  int dc;        // DC level x scaler
  int dcLevel;   // quantised DC level
  int row[8];    // levels of coefficients (0, 1..7)
  int column[8]; // levels of coefficients (1..7, 0)
};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int Median(int a, int b, int c) { return a + b + c - std::min(a, std::min(b, c)) - std::max(a, std::max(b, c)); }

// Dequantised value of a level (H.263 method).
int Dequantise(int level, int q) {
  if (level == 0) return 0;
  const int qOdd = (q & 1) ? q : q - 1;
  const int magnitude = 2 * q * std::abs(level) + qOdd;
  return level < 0 ? -magnitude : magnitude;
}

// Largest level whose dequantised value stays inside -2047..2047.
int MaxLevel(int q) {
  const int qOdd = (q & 1) ? q : q - 1;
  return (2047 - qOdd) / (2 * q);
}

int MotionBits(int d) {
  if (d == 0) return 1;
  const int magnitude = std::abs(d);
  return MotionCode((magnitude + 1) >> 1).length + 2;
}

int MapX(uint16_t e) { return static_cast<int8_t>(static_cast<uint8_t>(e & 0xFF)); }
int MapY(uint16_t e) { return (static_cast<int>(e >> 9) ^ 64) - 64; }
uint16_t MapEntry(int x, int y) {
  return static_cast<uint16_t>(((static_cast<unsigned>(y) & 0x7Fu) << 9) | 0x100u | (static_cast<unsigned>(x) & 0xFFu));
}

}  // namespace

struct Encoder::Impl {
  EncoderSettings s;
  bool valid = false;
  int width16 = 0, height16 = 0, mbCols = 0, mbRows = 0;
  Picture420 source;
  Picture420 pictures[2];
  int current = 0;  // pictures[current] is written; the other is the reference
  bool haveReference = false;
  bool forceKey = true;
  int sinceKey = 0;
  std::vector<uint16_t> mvMap;
  std::vector<int8_t> previousMvX, previousMvY;
  std::vector<PredictionBlock> prediction;
  std::vector<uint8_t> mbIntra;
  std::vector<ForcedMacroblock> forced;
  int refreshCursor = 0;
  EncoderStats stats;
  std::unique_ptr<Mpeg4Writer> mpeg4;

  // Per-picture values.
  int q = 1;
  PredictionBlock defaultLuma{}, defaultChroma{};

  explicit Impl(const EncoderSettings& settings) : s(settings) {
    valid = s.width >= 1 && s.height >= 1 && s.width <= kMaxDimension && s.height <= kMaxDimension &&
            s.quantiser >= 1 && s.quantiser <= 31 && s.intraPeriod >= 1 && s.searchRange >= 0 &&
            s.searchRange <= 31 && s.intraRefresh >= 0;
    if (!valid) return;
    width16 = static_cast<int>(CodedSize(s.width));
    height16 = static_cast<int>(CodedSize(s.height));
    mbCols = width16 / 16;
    mbRows = height16 / 16;
    source = Picture420(width16, height16);
    pictures[0] = Picture420(width16, height16);
    pictures[1] = Picture420(width16, height16);
    const size_t mbs = static_cast<size_t>(mbCols) * static_cast<size_t>(mbRows);
    mvMap.assign(static_cast<size_t>(mbRows + 1) * static_cast<size_t>(mbCols + 2), 0x0100);
    previousMvX.assign(mbs, 0);
    previousMvY.assign(mbs, 0);
    prediction.assign(mbs * 6, PredictionBlock{});
    mbIntra.assign(mbs, 0);
    if (s.mpeg4Compatible) mpeg4.reset(new Mpeg4Writer(width16, height16, 25, s.firstPictureNumber));
  }

  Picture420& Current() { return pictures[current]; }
  Picture420& Reference() { return pictures[current ^ 1]; }

  bool LoadSource(const InputPicture& in) {
    if (!in.y || !in.u || !in.v) return false;
    const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Outside the picture the coded area repeats the last column and row.
    auto load = [](Plane& p, const uint8_t* src, int stride, int sw, int sh) {
      for (int y = 0; y < p.Height(); ++y) {
        const uint8_t* row = src + static_cast<ptrdiff_t>(std::min(y, sh - 1)) * stride;
        uint8_t* out = p.Row(y);
        std::memcpy(out, row, static_cast<size_t>(sw));
        for (int x = sw; x < p.Width(); ++x) out[x] = row[sw - 1];
      }
    };
    load(source.y, in.y, in.yStride, w, h);
    load(source.u, in.u, in.uStride, cw, ch);
    load(source.v, in.v, in.vStride, cw, ch);
    return true;
  }

  // ---- motion-vector map -------------------------------------------------

  void ResetMap() {
    const int cols = mbCols + 2;
    for (int i = 0; i < cols; ++i) mvMap[static_cast<size_t>(i)] = (i & 1) ? 0x7F2F : 0x91C1;
    std::fill(mvMap.begin() + cols, mvMap.end(), static_cast<uint16_t>(0x0100));
  }
  uint16_t& MapAt(int mbX, int mbY) {
    return mvMap[static_cast<size_t>(mbY + 1) * static_cast<size_t>(mbCols + 2) + static_cast<size_t>(mbX + 1)];
  }
  void PredictVector(int mbX, int mbY, int* px, int* py) {
    const uint16_t left = MapAt(mbX - 1, mbY);
    const uint16_t above = MapAt(mbX, mbY - 1);
    const uint16_t aboveRight = MapAt(mbX + 1, mbY - 1);
    *px = Median(MapX(left), MapX(above), MapX(aboveRight));
    *py = Median(MapY(left), MapY(above), MapY(aboveRight));
  }

  // ---- motion search -----------------------------------------------------

  bool VectorAllowed(int x, int y) const {
    const int range = s.searchRange;
    if (x < -range || x > range || y < -range || y > range) return false;
    if (!s.halfSampleSearch && ((x | y) & 1)) return false;
    if (s.mpeg4Compatible) {
      if ((x & 1) && (y & 1)) return false;
      if ((ChromaVector(x) & 1) && (ChromaVector(y) & 1)) return false;
    }
    return true;
  }

  int LumaSad(int mbX, int mbY, int x, int y) {
    const Plane& ref = Reference().y;
    const uint8_t* at = ref.At(16 * mbX + (x >> 1), 16 * mbY + (y >> 1));
    int stride = ref.Stride();
    uint8_t predicted[256];
    if ((x | y) & 1) {
      PredictBlock(at, stride, x & 1, y & 1, 16, predicted, 16);
      at = predicted;
      stride = 16;
    }
    int sad = 0;
    for (int j = 0; j < 16; ++j) {
      const uint8_t* src = source.y.At(16 * mbX, 16 * mbY + j);
      const uint8_t* p = at + static_cast<ptrdiff_t>(j) * stride;
      for (int i = 0; i < 16; ++i) sad += std::abs(src[i] - p[i]);
    }
    return sad;
  }

  // Chooses a vector; returns its SAD in *sad.
  void SearchVector(int mbX, int mbY, int predX, int predY, int* bestX, int* bestY, int* bestSad) {
    const int lambda = q;
    int bx = 0, by = 0, bSad = LumaSad(mbX, mbY, 0, 0);
    // The zero vector is favoured: it allows skipping.
    int bCost = bSad + lambda * (MotionBits(-predX) + MotionBits(-predY)) - 100;
    auto consider = [&](int x, int y) {
      if (!VectorAllowed(x, y)) return false;
      const int sad = LumaSad(mbX, mbY, x, y);
      const int cost = sad + lambda * (MotionBits(x - predX) + MotionBits(y - predY));
      if (cost < bCost) {
        bCost = cost;
        bSad = sad;
        bx = x;
        by = y;
        return true;
      }
      return false;
    };
    const size_t index = static_cast<size_t>(mbY) * static_cast<size_t>(mbCols) + static_cast<size_t>(mbX);
    const int candidates[][2] = {
        {predX, predY},
        {MapX(MapAt(mbX - 1, mbY)), MapY(MapAt(mbX - 1, mbY))},
        {MapX(MapAt(mbX, mbY - 1)), MapY(MapAt(mbX, mbY - 1))},
        {MapX(MapAt(mbX + 1, mbY - 1)), MapY(MapAt(mbX + 1, mbY - 1))},
        {previousMvX[index], previousMvY[index]},
    };
    const int evenRange = s.searchRange & ~1;
    for (const auto& c : candidates) {
      const int x = Clamp(c[0], -evenRange, evenRange) & ~1;
      const int y = Clamp(c[1], -evenRange, evenRange) & ~1;
      consider(x, y);
    }
    // Whole-sample diamond descent.
    for (int iteration = 0; iteration < 32; ++iteration) {
      const int cx = bx & ~1, cy = by & ~1;
      bool improved = false;
      improved |= consider(cx + 2, cy);
      improved |= consider(cx - 2, cy);
      improved |= consider(cx, cy + 2);
      improved |= consider(cx, cy - 2);
      if (!improved) break;
    }
    if (s.halfSampleSearch) {
      const int cx = bx, cy = by;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) consider(cx + dx, cy + dy);
    }
    *bestX = bx;
    *bestY = by;
    *bestSad = bSad;
  }

  int IntraActivity(int mbX, int mbY) {
    int sum = 0;
    for (int j = 0; j < 16; ++j) {
      const uint8_t* src = source.y.At(16 * mbX, 16 * mbY + j);
      for (int i = 0; i < 16; ++i) sum += src[i];
    }
    const int mean = (sum + 128) / 256;
    int activity = 0;
    for (int j = 0; j < 16; ++j) {
      const uint8_t* src = source.y.At(16 * mbX, 16 * mbY + j);
      for (int i = 0; i < 16; ++i) activity += std::abs(src[i] - mean);
    }
    return activity;
  }

  // ---- blocks ------------------------------------------------------------

  // Plane and top-left sample of block b of a macroblock.
  static void BlockPlace(int b, int mbX, int mbY, int* plane, int* x, int* y) {
    if (b < 4) {
      *plane = 0;
      *x = 16 * mbX + 8 * (b & 1);
      *y = 16 * mbY + 8 * (b >> 1);
    } else {
      *plane = b - 3;
      *x = 8 * mbX;
      *y = 8 * mbY;
    }
  }
  static Plane& PlaneOf(Picture420& p, int plane) { return plane == 0 ? p.y : (plane == 1 ? p.u : p.v); }

  const PredictionBlock* Neighbour(int mbX, int mbY, int block) const {
    if (mbX < 0 || mbY < 0 || mbX >= mbCols) return nullptr;
    const size_t index = static_cast<size_t>(mbY) * static_cast<size_t>(mbCols) + static_cast<size_t>(mbX);
    if (!mbIntra[index]) return nullptr;
    return &prediction[index * 6 + static_cast<size_t>(block)];
  }

  // Left (A), above-left (B) and above (C) predictors of block b.
  void Neighbours(int mbX, int mbY, int b, const PredictionBlock** a, const PredictionBlock** bl,
                  const PredictionBlock** c) const {
    switch (b) {
      case 0:
        *a = Neighbour(mbX - 1, mbY, 1);
        *c = Neighbour(mbX, mbY - 1, 2);
        *bl = Neighbour(mbX - 1, mbY - 1, 3);
        break;
      case 1:
        *a = Neighbour(mbX, mbY, 0);
        *c = Neighbour(mbX, mbY - 1, 3);
        *bl = Neighbour(mbX, mbY - 1, 2);
        break;
      case 2:
        *a = Neighbour(mbX - 1, mbY, 3);
        *c = Neighbour(mbX, mbY, 0);
        *bl = Neighbour(mbX - 1, mbY, 1);
        break;
      case 3:
        *a = Neighbour(mbX, mbY, 2);
        *c = Neighbour(mbX, mbY, 1);
        *bl = Neighbour(mbX, mbY, 0);
        break;
      default:
        *a = Neighbour(mbX - 1, mbY, b);
        *c = Neighbour(mbX, mbY - 1, b);
        *bl = Neighbour(mbX - 1, mbY - 1, b);
        break;
    }
    const PredictionBlock* fallback = b < 4 ? &defaultLuma : &defaultChroma;
    if (!*a) *a = fallback;
    if (!*bl) *bl = fallback;
    if (!*c) *c = fallback;
  }

  void ReadBlock(const Plane& p, int x, int y, int16_t out[64]) const {
    for (int j = 0; j < 8; ++j) {
      const uint8_t* row = p.At(x, y + j);
      for (int i = 0; i < 8; ++i) out[8 * j + i] = row[i];
    }
  }

  // Reconstructs a block from natural-order coefficients onto `dest`
  // (prediction already there when `add`).
  static void Reconstruct(const int16_t coefficients[64], bool add, uint8_t* dest, int stride) {
    int16_t spatial[64];
    InverseDct(coefficients, spatial);
    for (int j = 0; j < 8; ++j) {
      uint8_t* row = dest + static_cast<ptrdiff_t>(j) * stride;
      for (int i = 0; i < 8; ++i) {
        const int v = spatial[8 * j + i] + (add ? row[i] : 0);
        row[i] = static_cast<uint8_t>(Clamp(v, 0, 255));
      }
    }
  }

  static int CostOf(const int16_t scanLevels[64]) {
    BitCounter counter;
    if (!HasLevels(scanLevels, 1)) return 0;
    WriteCoefficients(counter, CoefTable::Intra, scanLevels, 1, nullptr);
    return static_cast<int>(counter.BitCount());
  }

  void CodeIntraMacroblock(int mbX, int mbY, MacroblockData& mb) {
    const size_t index = static_cast<size_t>(mbY) * static_cast<size_t>(mbCols) + static_cast<size_t>(mbX);
    mbIntra[index] = 1;
    MapAt(mbX, mbY) = 0;
    mb.kind = MbKind::Intra;
    mb.mvX = mb.mvY = mb.mvdX = mb.mvdY = 0;
    const int maxLevel = MaxLevel(q);
    int16_t finalLevels[6][64];
    int16_t predicted[6][2][64];  // [block][flag] levels by scan position
    bool fromAbove[6];
    int costs[6][2];
    for (int b = 0; b < 6; ++b) {
      int plane, x, y;
      BlockPlace(b, mbX, mbY, &plane, &x, &y);
      int16_t pixels[64];
      ReadBlock(PlaneOf(source, plane), x, y, pixels);
      int32_t f[64];
      ForwardDct(pixels, f);
      const int scaler = b < 4 ? LumaDcScaler(q) : ChromaDcScaler(q);
      int16_t* L = finalLevels[b];
      L[0] = static_cast<int16_t>(Clamp((std::max(f[0], 0) + scaler / 2) / scaler, 0, 2040 / scaler));
      for (int k = 1; k < 64; ++k) {
        const int magnitude = std::min(std::abs(f[k]) / (2 * q), maxLevel);
        L[k] = static_cast<int16_t>(f[k] < 0 ? -magnitude : magnitude);
      }
      const PredictionBlock *A, *B, *C;
      Neighbours(mbX, mbY, b, &A, &B, &C);
      fromAbove[b] = std::abs(B->dc - A->dc) < std::abs(B->dc - C->dc);
      const PredictionBlock* P = fromAbove[b] ? C : A;
      int differential = L[0] - P->dcLevel;
      differential = Clamp(differential, -255, 255);
      L[0] = static_cast<int16_t>(P->dcLevel + differential);
      mb.blocks[b].dcDifferential = static_cast<int16_t>(differential);
      // Both ways of sending the AC levels.
      for (int flag = 0; flag < 2; ++flag) {
        int16_t natural[64];
        std::memcpy(natural, L, sizeof natural);
        Scan scan = Scan::Zigzag;
        if (flag) {
          scan = fromAbove[b] ? Scan::AlternateHorizontal : Scan::AlternateVertical;
          for (int k = 1; k < 8; ++k) {
            if (fromAbove[b])
              natural[k] = static_cast<int16_t>(natural[k] - P->row[k]);
            else
              natural[8 * k] = static_cast<int16_t>(natural[8 * k] - P->column[k]);
          }
        }
        const uint8_t* order = ScanOrder(scan);
        for (int pos = 0; pos < 64; ++pos) predicted[b][flag][pos] = natural[order[pos]];
        predicted[b][flag][0] = 0;
        costs[b][flag] = CostOf(predicted[b][flag]);
        if (flag) {
          // The prediction must leave every level inside the range both
          // decoders dequantise alike.
          for (int pos = 1; pos < 64; ++pos)
            if (std::abs(predicted[b][1][pos]) > maxLevel) costs[b][1] = 1 << 30;
        }
      }
      // What this block leaves for its neighbours.
      PredictionBlock& out = prediction[index * 6 + static_cast<size_t>(b)];
      out.dcLevel = L[0];
      out.dc = L[0] * scaler;
      for (int k = 1; k < 8; ++k) {
        out.row[k] = L[k];
        out.column[k] = L[8 * k];
      }
    }
    // AC-prediction flags: per block, or one for the macroblock when the
    // standard stream has to carry the same decisions.
    constexpr int kImpossible = 1 << 30;
    bool flags[6];
    int sum0 = 0, sum1 = 0;
    for (int b = 0; b < 6; ++b) {
      sum0 += costs[b][0];
      sum1 = std::min(sum1 + costs[b][1], kImpossible);
    }
    for (int b = 0; b < 6; ++b) {
      const bool possible = s.mpeg4Compatible ? sum1 < kImpossible : costs[b][1] < kImpossible;
      switch (s.acPrediction) {
        case AcPredictionMode::Never: flags[b] = false; break;
        case AcPredictionMode::Always: flags[b] = possible; break;
        default: flags[b] = s.mpeg4Compatible ? (sum1 < sum0) : (costs[b][1] < costs[b][0]); break;
      }
    }
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
      BlockData& bd = mb.blocks[b];
      bd.acPred = flags[b];
      bd.scan = !bd.acPred ? Scan::Zigzag : (fromAbove[b] ? Scan::AlternateHorizontal : Scan::AlternateVertical);
      std::memcpy(bd.levels, predicted[b][bd.acPred ? 1 : 0], sizeof bd.levels);
      if (HasLevels(bd.levels, 1)) mb.cbp |= static_cast<uint8_t>(1 << (5 - b));
      if (bd.acPred)
        ++(fromAbove[b] ? stats.acPredFromAbove : stats.acPredFromLeft);
      else
        ++stats.acPredOff;
      // Reconstruction from the final levels.
      const int scaler = b < 4 ? LumaDcScaler(q) : ChromaDcScaler(q);
      int16_t coefficients[64];
      coefficients[0] = static_cast<int16_t>(finalLevels[b][0] * scaler);
      for (int k = 1; k < 64; ++k) coefficients[k] = static_cast<int16_t>(Dequantise(finalLevels[b][k], q));
      int plane, x, y;
      BlockPlace(b, mbX, mbY, &plane, &x, &y);
      Plane& dest = PlaneOf(Current(), plane);
      Reconstruct(coefficients, false, dest.At(x, y), dest.Stride());
    }
    for (int b = 1; b < 6; ++b)
      if (mb.blocks[b].acPred != mb.blocks[0].acPred) {
        ++stats.acPredMixedMbs;
        break;
      }
  }

  void CodeInterMacroblock(int mbX, int mbY, int mvX, int mvY, int predX, int predY, bool noResidual,
                           bool mayskip, MacroblockData& mb) {
    Picture420& cur = Current();
    Picture420& ref = Reference();
    PredictBlock(ref.y.At(16 * mbX + (mvX >> 1), 16 * mbY + (mvY >> 1)), ref.y.Stride(), mvX & 1, mvY & 1, 16,
                 cur.y.At(16 * mbX, 16 * mbY), cur.y.Stride());
    const int cx = ChromaVector(mvX), cy = ChromaVector(mvY);
    PredictBlock(ref.u.At(8 * mbX + (cx >> 1), 8 * mbY + (cy >> 1)), ref.u.Stride(), cx & 1, cy & 1, 8,
                 cur.u.At(8 * mbX, 8 * mbY), cur.u.Stride());
    PredictBlock(ref.v.At(8 * mbX + (cx >> 1), 8 * mbY + (cy >> 1)), ref.v.Stride(), cx & 1, cy & 1, 8,
                 cur.v.At(8 * mbX, 8 * mbY), cur.v.Stride());
    const int maxLevel = MaxLevel(q);
    int16_t natural[6][64];
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
      int plane, x, y;
      BlockPlace(b, mbX, mbY, &plane, &x, &y);
      int16_t src[64], pred[64], residual[64];
      ReadBlock(PlaneOf(source, plane), x, y, src);
      ReadBlock(PlaneOf(cur, plane), x, y, pred);
      for (int k = 0; k < 64; ++k) residual[k] = static_cast<int16_t>(src[k] - pred[k]);
      int32_t f[64];
      ForwardDct(residual, f);
      bool any = false;
      for (int k = 0; k < 64; ++k) {
        const int magnitude = std::abs(f[k]);
        int level = magnitude > q / 2 ? (magnitude - q / 2) / (2 * q) : 0;
        if (noResidual) level = 0;
        level = std::min(level, maxLevel);
        natural[b][k] = static_cast<int16_t>(f[k] < 0 ? -level : level);
        any |= level != 0;
      }
      const uint8_t* order = ScanOrder(Scan::Zigzag);
      for (int pos = 0; pos < 64; ++pos) mb.blocks[b].levels[pos] = natural[b][order[pos]];
      mb.blocks[b].scan = Scan::Zigzag;
      mb.blocks[b].acPred = false;
      mb.blocks[b].dcDifferential = 0;
      if (any) mb.cbp |= static_cast<uint8_t>(1 << (5 - b));
    }
    if (mayskip && mvX == 0 && mvY == 0 && mb.cbp == 0) {
      mb.kind = MbKind::Skipped;
      mb.mvX = mb.mvY = mb.mvdX = mb.mvdY = 0;
      MapAt(mbX, mbY) = 0x0100;
      return;
    }
    mb.kind = MbKind::Inter;
    mb.mvX = static_cast<int8_t>(mvX);
    mb.mvY = static_cast<int8_t>(mvY);
    mb.mvdX = static_cast<int8_t>(mvX - predX);
    mb.mvdY = static_cast<int8_t>(mvY - predY);
    MapAt(mbX, mbY) = MapEntry(mvX, mvY);
    for (int b = 0; b < 6; ++b) {
      if (!((mb.cbp >> (5 - b)) & 1)) continue;
      int16_t coefficients[64];
      for (int k = 0; k < 64; ++k) coefficients[k] = static_cast<int16_t>(Dequantise(natural[b][k], q));
      int plane, x, y;
      BlockPlace(b, mbX, mbY, &plane, &x, &y);
      Plane& dest = PlaneOf(cur, plane);
      Reconstruct(coefficients, true, dest.At(x, y), dest.Stride());
    }
  }

  const ForcedMacroblock* ForcedAt(int mbX, int mbY) const {
    for (const ForcedMacroblock& f : forced)
      if (f.mbX == mbX && f.mbY == mbY) return &f;
    return nullptr;
  }

  // Decides and reconstructs every macroblock of one picture at quantiser q.
  void CodePicture(bool predicted, int quantiser, PictureData& pd) {
    q = quantiser;
    pd.predicted = predicted;
    pd.quantiser = q;
    pd.mbCols = mbCols;
    pd.mbRows = mbRows;
    pd.mbs.assign(static_cast<size_t>(mbCols) * static_cast<size_t>(mbRows), MacroblockData{});
    const int lumaScaler = LumaDcScaler(q), chromaScaler = ChromaDcScaler(q);
    defaultLuma = PredictionBlock{};
    defaultLuma.dc = 1024;
    defaultLuma.dcLevel = (1024 + lumaScaler / 2) / lumaScaler;
    defaultChroma = PredictionBlock{};
    defaultChroma.dc = 1024;
    defaultChroma.dcLevel = (1024 + chromaScaler / 2) / chromaScaler;
    ResetMap();
    std::fill(mbIntra.begin(), mbIntra.end(), static_cast<uint8_t>(0));
    if (predicted) Reference().ExtendBorders();
    const int total = mbCols * mbRows;
    for (int mbY = 0; mbY < mbRows; ++mbY) {
      for (int mbX = 0; mbX < mbCols; ++mbX) {
        const int n = mbY * mbCols + mbX;
        MacroblockData& mb = pd.mbs[static_cast<size_t>(n)];
        if (!predicted) {
          CodeIntraMacroblock(mbX, mbY, mb);
          continue;
        }
        int predX, predY;
        PredictVector(mbX, mbY, &predX, &predY);
        const ForcedMacroblock* f = ForcedAt(mbX, mbY);
        if (f) {
          if (f->kind == ForcedMacroblock::Intra) {
            CodeIntraMacroblock(mbX, mbY, mb);
          } else if (f->kind == ForcedMacroblock::Skip) {
            CodeInterMacroblock(mbX, mbY, 0, 0, predX, predY, true, true, mb);
          } else {
            CodeInterMacroblock(mbX, mbY, Clamp(f->mvX, -31, 31), Clamp(f->mvY, -31, 31), predX, predY,
                                f->noResidual, false, mb);
          }
          continue;
        }
        bool intra = false;
        if (s.intraRefresh > 0) {
          const int offset = ((n - refreshCursor) % total + total) % total;
          intra = offset < s.intraRefresh;
        }
        int mvX = 0, mvY = 0, sad = 0;
        if (!intra) {
          SearchVector(mbX, mbY, predX, predY, &mvX, &mvY, &sad);
          intra = IntraActivity(mbX, mbY) + 500 < sad;
        }
        if (intra)
          CodeIntraMacroblock(mbX, mbY, mb);
        else
          CodeInterMacroblock(mbX, mbY, mvX, mvY, predX, predY, false, true, mb);
      }
    }
  }

  void Account(const PictureData& pd, const EscapeCounts& counts, size_t bytes) {
    ++stats.frames;
    ++(pd.predicted ? stats.pPictures : stats.iPictures);
    stats.bytes += bytes;
    stats.escapeLevel += counts.level;
    stats.escapeRun += counts.run;
    stats.escapeFixed += counts.fixed;
    stats.coefficients += counts.coefficients;
    for (const MacroblockData& mb : pd.mbs) {
      for (int b = 0; b < 6; ++b) stats.codedBlocks += (mb.cbp >> b) & 1;
      switch (mb.kind) {
        case MbKind::Skipped: ++stats.skippedMbs; break;
        case MbKind::Intra:
          ++stats.intraMbs;
          if (pd.predicted) ++stats.intraMbsInP;
          break;
        case MbKind::Inter:
          ++stats.interMbs;
          ++stats.halfSample[((mb.mvY & 1) << 1) | (mb.mvX & 1)];
          if ((ChromaVector(mb.mvX) & 1) && (ChromaVector(mb.mvY) & 1)) ++stats.chromaDiagonal;
          break;
      }
    }
  }

  bool Encode(const InputPicture& in, EncodedFrame* out) {
    if (!valid || !out || !LoadSource(in)) return false;
    const bool predicted = haveReference && !forceKey && sinceKey < s.intraPeriod;
    // AC statistics of a discarded attempt must not count.
    const EncoderStats saved = stats;
    PictureData pd;
    std::vector<uint8_t> bytes;
    EscapeCounts counts;
    auto attempt = [&](int quantiser) {
      stats = saved;
      counts = EscapeCounts{};
      CodePicture(predicted, quantiser, pd);
      bytes = WriteFrame(pd, s.wordForm, &counts);
      return bytes.size() <= kMaxFrameBytes;
    };
    int quantiser = s.quantiser;
    if (!attempt(quantiser)) {
      // Too long for the length field: the finest quantiser that fits,
      // searched by halving (frames shrink as the quantiser grows).
      int lo = quantiser + 1, hi = 31, best = -1;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (attempt(mid)) {
          best = mid;
          hi = mid - 1;
        } else {
          lo = mid + 1;
        }
      }
      if (best < 0) {
        stats = saved;
        return false;
      }
      if (best != lo - 1 || bytes.size() > kMaxFrameBytes) attempt(best);
      quantiser = best;
    }
    stats.quantiserRaised += static_cast<uint64_t>(quantiser - s.quantiser);
    Account(pd, counts, bytes.size());
    out->bytes = std::move(bytes);
    out->keyFrame = !predicted;
    out->fill = false;
    out->quantiser = quantiser;
    out->mpeg4.clear();
    if (mpeg4) out->mpeg4 = mpeg4->WriteVop(pd);
    for (size_t i = 0; i < pd.mbs.size(); ++i) {
      const MacroblockData& mb = pd.mbs[i];
      previousMvX[i] = mb.kind == MbKind::Inter ? mb.mvX : 0;
      previousMvY[i] = mb.kind == MbKind::Inter ? mb.mvY : 0;
    }
    if (predicted && s.intraRefresh > 0) refreshCursor = (refreshCursor + s.intraRefresh) % (mbCols * mbRows);
    sinceKey = predicted ? sinceKey + 1 : 1;
    forceKey = false;
    haveReference = true;
    current ^= 1;  // the picture just coded becomes the reference
    return true;
  }
};

Encoder::Encoder(const EncoderSettings& settings) : impl_(new Impl(settings)) {}
Encoder::~Encoder() = default;
bool Encoder::Valid() const { return impl_->valid; }
const EncoderSettings& Encoder::Settings() const { return impl_->s; }
bool Encoder::Encode(const InputPicture& picture, EncodedFrame* out) { return impl_->Encode(picture, out); }

bool Encoder::EncodeFill(uint8_t grey, EncodedFrame* out) {
  if (!impl_->valid || !out) return false;
  out->bytes = WriteFillFrame(grey, impl_->s.wordForm);
  out->keyFrame = false;
  out->fill = true;
  out->quantiser = 0;
  out->mpeg4.clear();
  ++impl_->stats.fillFrames;
  impl_->stats.bytes += out->bytes.size();
  return true;
}

void Encoder::ForceKeyFrame() { impl_->forceKey = true; }

const uint8_t* Encoder::ReconstructedPlane(int plane) const {
  if (!impl_->valid) return nullptr;
  Picture420& p = impl_->pictures[impl_->current ^ 1];
  return Impl::PlaneOf(p, plane).Row(0);
}

int Encoder::ReconstructedStride(int plane) const {
  if (!impl_->valid) return 0;
  return Impl::PlaneOf(impl_->pictures[impl_->current ^ 1], plane).Stride();
}

uint32_t Encoder::CodedWidth() const { return static_cast<uint32_t>(impl_->width16); }
uint32_t Encoder::CodedHeight() const { return static_cast<uint32_t>(impl_->height16); }
const EncoderStats& Encoder::Stats() const { return impl_->stats; }
void Encoder::SetForcedMacroblocks(const std::vector<ForcedMacroblock>& forced) { impl_->forced = forced; }

bool EncodePicture(Encoder& encoder, const InputPicture& picture, std::vector<uint8_t>* frame, bool* keyFrame) {
  EncodedFrame out;
  if (!frame || !encoder.Encode(picture, &out)) return false;
  *frame = std::move(out.bytes);
  if (keyFrame) *keyFrame = out.keyFrame;
  return true;
}

}  // namespace enc
}  // namespace kz
