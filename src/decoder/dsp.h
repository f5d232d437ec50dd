// Pixel kernels of the decoder behind a function table. InitDsp fills the
// portable entries; a vectorised implementation overrides entries with
// kernels that give identical results.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kz::dec {

// Where a block of 64 coefficients keeps coefficient (row r, column c):
// in the order the vector transforms' row pass multiplies them, so that it
// loads its pairs straight from the block. Sixteen bytes hold one kind of
// pair, (x0, x4), (x2, x6), (x1, x3) or (x5, x7), of four rows, rows
// 0, 4, 2, 6 first and then 1, 3, 5, 7 (the order in which the column pass
// takes the rows in pairs); the DC is at 0.
constexpr int CoefficientIndex(int r, int c) {
  constexpr int kPairOfColumn[8] = {0, 2, 1, 2, 0, 3, 1, 3}, kSecondOfPair[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  constexpr int kLaneOfRow[8] = {0, 0, 2, 1, 1, 2, 3, 3};
  return (((r & 1) * 4 + kPairOfColumn[c]) * 4 + kLaneOfRow[r]) * 2 + kSecondOfPair[c];
}

// Inverse transform of one 8x8 block (64 values placed by CoefficientIndex;
// left all zero, so the next block to decode into it needs no clearing),
// written (put: clamped to 0..255) or added with clamping (add) to 8 rows of
// 8 samples at dst.
using IdctFn = void (*)(uint8_t* dst, ptrdiff_t stride, int16_t* block);

// The same for two blocks on the same rows: left at dst, right at
// dst + rightOffset (8 for side-by-side luma blocks, S / 2 for U and V).
using Idct2Fn = void (*)(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset);

// The same for a block whose only non-zero coefficient is the DC: every
// output of the transform is value (see DcOnlyValue), put clamped to 0..255
// or added with clamping. The caller clears the DC itself.
using DcFn = void (*)(uint8_t* dst, ptrdiff_t stride, int value);

// The transform's output for a block with DC coefficient dc and nothing
// else: both passes' sums exactly, with the 16-bit saturation between them.
inline int DcOnlyValue(int16_t dc) {
  int32_t row = (2048 * static_cast<int32_t>(dc) + 256) >> 9;
  row = row < -32768 ? -32768 : (row > 32767 ? 32767 : row);
  return (2048 * row + 32768) >> 16;
}

// Half-sample prediction of a w x h block (w 8 or 16) from src into dst; both
// rows are stride bytes apart. Index: fx | (fy << 1).
using McFn = void (*)(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int h);

// Deblocking of one vertical edge over 4 rows (samples e-5..e+4 around p,
// p pointing at sample e of the first row), and of one horizontal edge over
// 8 columns (p at row e, first column). Portable only: the reference of the
// passes below, which the decoder uses.
using EdgeFn = void (*)(uint8_t* p, ptrdiff_t stride, int q);

// Every vertical edge of a plane of width x height samples (multiples of
// 8): src is copied into dst and the edges at 8, 16, .. width - 8 are
// filtered in dst, each seeing what its left neighbour edge changed.
using VerticalPassFn = void (*)(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q);
// Every horizontal edge (rows 8, 16, .. height - 8) of a plane, in place,
// each seeing what the edge above it changed.
using HorizontalPassFn = void (*)(uint8_t* p, ptrdiff_t stride, int width, int height, int q);

// Output of a row pair: two luma rows sharing one chroma row (u and v each
// width / 2 samples) into two output rows of width pixels.
using ConvertPairFn = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                               uint8_t* out0, uint8_t* out1, int width);

// convertYuy2Expanded: the YUY2 conversion with every sample range-expanded
// (ExpandedLuma, ExpandedChroma below), byte for byte what convertPair[1]
// followed by expandRow[kExpandPackedBytes] over both rows writes.

// Fill of one output row with grey level g (width pixels).
using FillRowFn = void (*)(uint8_t* out, int width, uint8_t g);

// Studio range (luma 16..235, chroma 16..240) to full range 0..255: luma 0
// up to 16, (i - 16) * 255 / 219 between, 255 from 236; chroma 0 up to 16,
// 128 + (i - 128) * 127 / 112 between (the quotient truncated toward zero,
// below 128 as well), 255 from 241. kRangeTables (tables.h) holds them.
constexpr uint8_t ExpandedLuma(int i) {
  return static_cast<uint8_t>(i <= 16 ? 0 : i >= 236 ? 255 : (i - 16) * 255 / 219);
}
constexpr uint8_t ExpandedChroma(int i) {
  return static_cast<uint8_t>(i <= 16 ? 0 : i >= 241 ? 255 : 128 + (i - 128) * 127 / 112);
}

// Range expansion of the first n bytes of a row, in place, by kind.
enum ExpandKind : int { kExpandPackedBytes = 0, kExpandLumaBytes = 1, kExpandChromaBytes = 2, kExpandKinds = 3 };
// Packed: even bytes are luma, odd bytes chroma (Y0 Cb Y1 Cr).
using ExpandRowFn = void (*)(uint8_t* row, int n);
// The same expansion of n bytes of src written to dst (src may be dst).
using ExpandCopyFn = void (*)(const uint8_t* src, uint8_t* dst, int n);

// One row pair of a packed YUY2 picture (rows of 2 x width bytes, width
// even) to 4:2:0: width luma samples of each row to y0 and y1, and width / 2
// Cb and Cr samples, each the floor of the mean of the two rows, (a + b) >> 1.
// row1 may be row0 (and y1 y0): the chroma of a last odd row is its own.
using Yuy2ToI420Fn = void (*)(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                              uint8_t* cr, int width);

// One row of a full-range packed YUY2 picture (width even) to width pixels
// of a pixel layout. The colour rule, BT.601 (Kr 0.299, Kb 0.114) without
// offset or scale, in 1/16384 units, with d = Cb - 128 and e = Cr - 128 of
// the pixel's pair, each channel clamped to 0..255:
//   R = Y + ((22970 e + 8192) >> 14)
//   G = Y - ((5638 d + 11700 e + 8192) >> 14)
//   B = Y + ((29032 d + 8192) >> 14)
enum Yuy2Layout : int { kToRgb24 = 0, kToBgr24 = 1, kToBgrx = 2, kToGray = 3, kYuy2Layouts = 4 };
// kToBgrx: bytes B G R 255; kToGray: the luma alone.
using Yuy2RowFn = void (*)(const uint8_t* yuy2, uint8_t* out, int width);
constexpr int kFullRangeCr = 22970, kFullRangeCb = 29032, kFullRangeGreenCb = 5638, kFullRangeGreenCr = 11700;
constexpr int kFullRangeShift = 14;

struct DspTable {
  IdctFn idctPut;
  IdctFn idctAdd;
  Idct2Fn idctPut2;
  Idct2Fn idctAdd2;
  DcFn dcPut;
  DcFn dcAdd;
  McFn mc16[4];  // luma, 16 wide
  McFn mc8[4];   // chroma, 8 wide
  EdgeFn verticalEdge;
  EdgeFn verticalEdge8;  // two strips at once: rows 0..3 and 4..7, each its own group
  EdgeFn horizontalEdge;
  VerticalPassFn verticalPass;
  HorizontalPassFn horizontalPass;
  ConvertPairFn convertPair[8];  // by format number (formatWord bits 8..10); 0, 6 and 7 empty
  ConvertPairFn convertYuy2Expanded;  // format 1 with range expansion
  FillRowFn fillRow[8];          // by format number; 0, 6 and 7 empty
  // The picture conversions of the player's packed picture.
  ExpandRowFn expandRow[kExpandKinds];
  ExpandCopyFn expandCopy[kExpandKinds];
  Yuy2ToI420Fn yuy2ToI420;
  Yuy2RowFn yuy2Row[kYuy2Layouts];
};

enum class DspVariant { Portable, Vectorised };

// The table for a variant: portable entries first, then whatever vectorised
// entries exist for the processor.
const DspTable* GetDsp(DspVariant variant);

// Fills a table for the tiers in cpuMask (CpuFlag bits; 0: portable only):
// the portable entries first, then each tier in turn replaces the entries
// it has kernels for.
void InitDsp(DspTable* dsp, uint32_t cpuMask);

// The portable entries.
void InitDspPortable(DspTable* dsp);

}  // namespace kz::dec
