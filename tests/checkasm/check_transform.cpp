// Inverse transform with put and add: random blocks of every density, and
// the edge inputs: full 16-bit coefficients (row-pass saturation), DC-only
// blocks, extreme values at every position, predictions at 0 and 255.
#include <cstring>

#include "checkasm.h"

namespace kz::checkasm {
namespace {

constexpr int kStride = 24;

void MakeBlock(Context& c, int kind, int16_t* b) {
  std::memset(b, 0, 64 * sizeof(int16_t));
  switch (kind) {
    case 0:  // typical dequantised range
      for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(c.Range(-2048, 2047));
      break;
    case 1:  // sparse
      for (int i = 0; i < 64; ++i)
        if (c.Range(0, 7) == 0) b[i] = static_cast<int16_t>(c.Range(-300, 300));
      break;
    case 2:  // any 16-bit value: the row pass saturates
      for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(c.rng());
      break;
    case 3:  // DC only
      b[0] = static_cast<int16_t>(c.Range(-32768, 32767));
      break;
    case 4:  // first row only, then first column only
      for (int i = 0; i < 8; ++i) b[i] = static_cast<int16_t>(c.Range(-1024, 1023));
      break;
    case 5:
      for (int i = 0; i < 8; ++i) b[8 * i] = static_cast<int16_t>(c.Range(-1024, 1023));
      break;
    default:  // extremes at a few positions
      for (int n = c.Range(1, 4); n > 0; --n) b[c.Range(0, 63)] = c.Range(0, 1) ? 32767 : -32768;
      break;
  }
}

void CheckIdct(Context& c, dec::IdctFn ref, dec::IdctFn cur) {
  for (int round = 0; round < 4000 && !c.Failed(); ++round) {
    alignas(16) int16_t a[64], b[64];
    MakeBlock(c, round % 7, a);
    std::memcpy(b, a, sizeof(a));
    uint8_t pa[8 * kStride], pb[8 * kStride];
    const int pred = round % 3;  // random, all 0, all 255: the clamps
    if (pred == 0) c.FillNear(pa, sizeof(pa), 255);
    else std::memset(pa, pred == 1 ? 0 : 255, sizeof(pa));
    std::memcpy(pb, pa, sizeof(pa));
    const int offset = 8 * c.Range(0, 1);
    ref(pa + offset, kStride, a);
    cur(pb + offset, kStride, b);
    if (std::memcmp(pa, pb, sizeof(pa))) c.Fail("round %d kind %d", round, round % 7);
    for (int i = 0; i < 64; ++i)
      if (a[i] || b[i]) {
        c.Fail("round %d: block not left zero at %d", round, i);
        break;
      }
  }
  alignas(16) int16_t source[64], block[64];
  MakeBlock(c, 1, source);
  uint8_t pixels[8 * kStride] = {};
  c.Bench([&] { std::memcpy(block, source, sizeof(block)); ref(pixels, kStride, block); },
          [&] { std::memcpy(block, source, sizeof(block)); cur(pixels, kStride, block); });
}

void CheckIdct2(Context& c, dec::Idct2Fn ref, dec::Idct2Fn cur) {
  for (int round = 0; round < 3000 && !c.Failed(); ++round) {
    alignas(16) int16_t a[2][64], b[2][64];
    MakeBlock(c, round % 7, a[0]);
    MakeBlock(c, (round / 7) % 7, a[1]);
    std::memcpy(b, a, sizeof(a));
    uint8_t pa[8 * kStride], pb[8 * kStride];
    if (round % 3 == 0) c.FillNear(pa, sizeof(pa), 255);
    else std::memset(pa, round % 3 == 1 ? 0 : 255, sizeof(pa));
    std::memcpy(pb, pa, sizeof(pa));
    const int offset = c.Range(0, 4), right = round & 1 ? 8 : 12;  // side by side, or apart
    ref(pa + offset, kStride, a[0], a[1], right);
    cur(pb + offset, kStride, b[0], b[1], right);
    if (std::memcmp(pa, pb, sizeof(pa))) c.Fail("round %d kinds %d %d", round, round % 7, (round / 7) % 7);
    for (int i = 0; i < 128; ++i)
      if (b[i / 64][i % 64]) {
        c.Fail("round %d: blocks not left zero at %d", round, i);
        break;
      }
  }
  alignas(16) int16_t source[64], blocks[2][64];
  MakeBlock(c, 1, source);
  uint8_t pixels[8 * kStride] = {};
  auto call = [&](dec::Idct2Fn fn) {
    std::memcpy(blocks[0], source, sizeof(source));
    std::memcpy(blocks[1], source, sizeof(source));
    fn(pixels, kStride, blocks[0], blocks[1], 8);
  };
  c.Bench([&] { call(ref); }, [&] { call(cur); });
}

// Every value a DC-only block can give, over random and saturated pixels;
// the portable shortcut must also match the portable transform (idct).
void CheckDc(Context& c, dec::DcFn ref, dec::DcFn cur, dec::IdctFn idct) {
  for (int round = 0; round < 3000 && !c.Failed(); ++round) {
    alignas(16) int16_t block[64] = {};
    block[0] = static_cast<int16_t>(c.rng());
    const int value = round < 1000 ? dec::DcOnlyValue(block[0]) : c.Range(-300, 300);
    uint8_t pa[8 * kStride], pb[8 * kStride], pt[8 * kStride];
    if (round % 3 == 0) std::memset(pa, round & 1 ? 255 : 0, sizeof(pa));
    else c.FillNear(pa, sizeof(pa), 255);
    std::memcpy(pb, pa, sizeof(pa));
    std::memcpy(pt, pa, sizeof(pa));
    ref(pa + 8, kStride, value);
    cur(pb + 8, kStride, value);
    if (std::memcmp(pa, pb, sizeof(pa))) c.Fail("value %d", value);
    if (round < 1000) {
      idct(pt + 8, kStride, block);
      if (std::memcmp(pa, pt, sizeof(pa))) c.Fail("portable shortcut differs from the transform, dc %d", value);
    }
  }
  uint8_t pixels[8 * kStride] = {};
  c.Bench([&] { ref(pixels, kStride, 17); }, [&] { cur(pixels, kStride, 17); });
}

}  // namespace

void CheckTransform(Context& c) {
  c.Run("idct_put2", &dec::DspTable::idctPut2, [&](dec::Idct2Fn r, dec::Idct2Fn t) { CheckIdct2(c, r, t); });
  c.Run("idct_add2", &dec::DspTable::idctAdd2, [&](dec::Idct2Fn r, dec::Idct2Fn t) { CheckIdct2(c, r, t); });
  c.Run("dc_put", &dec::DspTable::dcPut, [&](dec::DcFn r, dec::DcFn t) { CheckDc(c, r, t, c.ref.idctPut); });
  c.Run("dc_add", &dec::DspTable::dcAdd, [&](dec::DcFn r, dec::DcFn t) { CheckDc(c, r, t, c.ref.idctAdd); });
  c.Run("idct_put", &dec::DspTable::idctPut, [&](dec::IdctFn r, dec::IdctFn t) { CheckIdct(c, r, t); });
  c.Run("idct_add", &dec::DspTable::idctAdd, [&](dec::IdctFn r, dec::IdctFn t) { CheckIdct(c, r, t); });
}

}  // namespace kz::checkasm
