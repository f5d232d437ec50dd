// The decoder state block that a VideoDecoderHandle points at, and the
// layout of the memory block around it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/dsp.h"
#include "decoder/tables.h"
#include "decoder/video_decoder.h"

namespace kz {
namespace dec {

// Dequantisation of a frame: 2Q|level| + quantOdd, level 0 staying 0;
// magnitude[] holds it for the levels of the code tables, signedValue[]
// the stored coefficient for the signed levels -32..31 (index + 32), and
// pairValue[] the two stored coefficients of each entry of
// kTcoefLevelList.
struct Dequant {
  int32_t twiceQ, quantOdd;
  int32_t magnitude[32];
  int16_t signedValue[64];
  struct {
    int16_t first, second;
  } pairValue[kTcoefLevelPairs];
};

}  // namespace dec

// One intra prediction block (kept for the blocks right of and below it):
// [0] dequantised DC, [1..7] row 0 columns 1..7, [8] quantised DC level,
// [9..15] rows 1..7 column 0.
using PredBlock = int16_t[16];
// The six prediction blocks of one macroblock column (Y0..Y3, U, V).
struct PredColumn {
  int16_t block[6][16];
};

struct VideoDecoderState {
  void* ownBlock;  // released by Destroy; null for caller memory
  dec::BitReader bits;

  uint8_t quantiser;
  uint8_t twiceQuant;
  uint8_t quantOdd;
  uint8_t lumaDcScaler;
  uint8_t chromaDcScaler;
  uint8_t mbCols;
  uint8_t mbRows;
  uint16_t lumaStride;   // S
  uint16_t codedWidth;   // W16
  uint16_t codedHeight;  // H16
  uint16_t rowAdvance;   // 16 S - W16

  uint8_t* refLuma;  // first visible sample of the reference picture
  uint8_t* refChroma;
  uint8_t* curLuma;  // first visible sample of the picture being decoded
  uint8_t* curChroma;

  // Output.
  dec::ConvertPairFn convert;
  dec::FillRowFn fill;
  uint32_t outputFormat;  // formatWord bits 8..10
  int16_t outputStride;
  int16_t outputPairSkip;
  int32_t flipOffset;
  uint32_t expandOutput;  // the output of this call range-expanded (ExpandedOutput)

  uint16_t* mvMap;  // entry of the first macroblock
  uint16_t* mvMapBase;
  // Per macroblock, 1 when it was skipped in the last decoded picture, so
  // that both pictures hold the same samples there and skipping it again
  // needs no copy. Only meaningful while samePairValid: filtered output and
  // RenderRaw write into the picture the next frame decodes into.
  uint8_t* sameMap;
  uint32_t samePairValid;
  // Converted output of the picture being decoded, written macroblock row
  // by macroblock row while the rows are still in cache (null: none).
  uint8_t* rowOutput;
  PredColumn* predRowCurrent;
  PredColumn* predRowAbove;
  uint8_t* swapBuffer;
  uint32_t isPredicted;
  uint32_t codedBlockPattern;
  int32_t lastResult;  // result of the last accepted frame
  const dec::DspTable* dsp;
  VideoDecoderImpl impl;

  dec::Dequant dequant;
  alignas(16) int16_t defaultLumaPredictor[16];
  alignas(16) int16_t defaultChromaPredictor[16];
  alignas(16) int16_t coefficients[6][64];
};

namespace dec {

constexpr uint32_t kSwapBufferBytes = 262144;

// Frame level (video_decoder.cpp) calls these.
void DecodeMacroblocks(VideoDecoderState* s);                 // macroblock.cpp
void RebuildBorders(const VideoDecoderState* s, uint8_t* luma, uint8_t* chroma);  // reconstruct.cpp
void Deblock(const VideoDecoderState* s, const uint8_t* srcLuma, const uint8_t* srcChroma, uint8_t* dstLuma,
             uint8_t* dstChroma, int q);                      // deblock.cpp
void ConvertPicture(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output);
// The output format converts (packed or planar; formats 0 and 7 do not).
bool ConvertsRows(const VideoDecoderState* s);
// Rows y0..y1 - 1 (even) of a packed or the planar format (ConvertsRows).
void ConvertRows(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output, size_t y0,
                 size_t y1);
void FillPicture(const VideoDecoderState* s, uint8_t* output, uint8_t grey);  // output.cpp
void FillPlanar(uint8_t* output, uint32_t stride, uint32_t width, uint32_t height, uint8_t grey);
void CopyRaw(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output);

}  // namespace dec
}  // namespace kz
