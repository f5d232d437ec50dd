// Creation, the operation table and the frame level of the decoder.
#include "decoder/video_decoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder/cpu.h"
#include "decoder/decoder_state.h"
#include "decoder/tables.h"

namespace kz {
namespace {

using dec::kSwapBufferBytes;

struct Layout {
  uint32_t codedWidth, codedHeight, stride, mbCols, mbRows;
  size_t predRowBytes, mvMapEntries, sameMapBytes, pictureBytes;
};

bool MakeLayout(uint32_t width, uint32_t height, Layout* l) {
  if (width > VideoDecoder::MaxCodedSize || height > VideoDecoder::MaxCodedSize) return false;
  l->codedWidth = VideoDecoder::CodedSize(width);
  l->codedHeight = VideoDecoder::CodedSize(height);
  if (l->codedWidth == 0 || l->codedHeight == 0) return false;
  l->stride = l->codedWidth + 32;
  l->mbCols = l->codedWidth / 16;
  l->mbRows = l->codedHeight / 16;
  l->predRowBytes = sizeof(PredColumn) * l->mbCols;
  l->mvMapEntries = static_cast<size_t>(l->mbRows + 1) * (l->mbCols + 2);
  l->sameMapBytes = static_cast<size_t>(l->mbRows) * l->mbCols;
  l->pictureBytes = static_cast<size_t>(3 * l->codedHeight + 64) * l->stride;
  return true;
}

constexpr size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }
constexpr size_t kStateArea = AlignUp(sizeof(VideoDecoderState), 64);

// Bytes from the block start: up to 255 of slack and table before the
// state, then the side tables, 64 of slack, pictures, swap buffer.
size_t BlockBytes(const Layout& l) {
  return 256 + kStateArea + 2 * AlignUp(l.predRowBytes, 64) + AlignUp(l.mvMapEntries * 2, 64) +
         AlignUp(l.sameMapBytes, 64) + 64 + l.pictureBytes + kSwapBufferBytes;
}

void SetFrameValues(VideoDecoderState* s, uint32_t q) {
  s->quantiser = static_cast<uint8_t>(q);
  s->twiceQuant = static_cast<uint8_t>(2 * q);
  s->quantOdd = static_cast<uint8_t>(q == 0 ? 0 : ((q & 1) ? q : q - 1));
  s->lumaDcScaler = dec::kLumaDcScaler[q];
  s->chromaDcScaler = dec::kChromaDcScaler[q];
  s->dequant.twiceQ = s->twiceQuant;
  s->dequant.quantOdd = s->quantOdd;
  for (int level = 0; level < 32; ++level) {
    const int32_t m = level ? s->twiceQuant * level + s->quantOdd : 0;
    s->dequant.magnitude[level] = m;
    s->dequant.signedValue[32 + level] = static_cast<int16_t>(m);
    s->dequant.signedValue[32 - level] = static_cast<int16_t>(-m);  // level 32 is never looked up
  }
  s->dequant.signedValue[0] = 0;
  for (int i = 0; i < dec::kTcoefLevelPairs; ++i) {
    const dec::TcoefLevelPair& levels = dec::kTcoefLevelList[i];
    s->dequant.pairValue[i] = {s->dequant.signedValue[32 + levels.level1], s->dequant.signedValue[32 + levels.level2]};
  }
  const int ls = s->lumaDcScaler, cs = s->chromaDcScaler;
  s->defaultLumaPredictor[8] = static_cast<int16_t>(ls ? (1024 + ls / 2) / ls : 0);
  s->defaultChromaPredictor[8] = static_cast<int16_t>(cs ? (1024 + cs / 2) / cs : 0);
}

// Every converter and fill routine by format number (formatWord bits 8..10).
void OpSetOutput(VideoDecoderHandle s, int32_t outputStride, uint32_t formatWord) {
  const uint32_t format = (formatWord >> 8) & 7;
  const uint32_t bytesPerPixel = formatWord & 0xFF;
  const int16_t stride = static_cast<int16_t>(static_cast<uint16_t>(outputStride & 0xFFFF));
  s->outputFormat = format;
  s->convert = s->dsp->convertPair[format];
  s->fill = s->dsp->fillRow[format];
  s->outputStride = stride;
  s->outputPairSkip = static_cast<int16_t>(static_cast<uint16_t>(
      (2 * static_cast<int32_t>(stride) - static_cast<int32_t>(bytesPerPixel * s->codedWidth)) & 0xFFFF));
  s->flipOffset = stride < 0 ? (s->codedHeight - 1) * -static_cast<int32_t>(stride) : 0;
}

// Reverses the bytes of every 32-bit word of a word-form frame.
void SwapWords(const uint8_t* src, uint8_t* dst, uint32_t length) {
#if defined(__i386__)
  // Without SSE in the i386 baseline the byte loop stays bytewise; bswap
  // does a word at once.
  for (uint32_t i = 0; i < length; i += 4) {
    uint32_t w;
    std::memcpy(&w, src + i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(dst + i, &w, 4);
  }
#else
  for (uint32_t i = 0; i < length; i += 4) {
    dst[i] = src[i + 3];
    dst[i + 1] = src[i + 2];
    dst[i + 2] = src[i + 1];
    dst[i + 3] = src[i];
  }
#endif
}

// Output without the filter goes out row by row during decoding, while the
// rows are in cache.
bool ConvertsByRows(const VideoDecoderState* s, const uint8_t* output, uint32_t flags) {
  return output && dec::ConvertsRows(s) && (flags & (VideoDecoder::RawOutput | VideoDecoder::NoPostFilter)) ==
                                     VideoDecoder::NoPostFilter;
}

void WriteOutput(VideoDecoderState* s, uint8_t* output, uint32_t flags) {
  if (flags & VideoDecoder::RawOutput) {
    dec::CopyRaw(s, s->curLuma, s->curChroma, output);
  } else if (flags & VideoDecoder::NoPostFilter) {
    if (!ConvertsByRows(s, output, flags)) dec::ConvertPicture(s, s->curLuma, s->curChroma, output);
  } else {
    // The reference buffers are free now: the picture just decoded becomes
    // the reference, unfiltered.
    dec::Deblock(s, s->curLuma, s->curChroma, s->refLuma, s->refChroma, s->quantiser);
    s->samePairValid = 0;
    dec::ConvertPicture(s, s->refLuma, s->refChroma, output);
  }
}

// The frame word, in the form bit 0 of the first byte announces.
uint32_t FrameWord(const uint8_t* frame) {
  return (frame[0] & 1) ? (static_cast<uint32_t>(frame[0]) | (static_cast<uint32_t>(frame[1]) << 8) |
                           (static_cast<uint32_t>(frame[2]) << 16) | (static_cast<uint32_t>(frame[3]) << 24))
                        : ((static_cast<uint32_t>(frame[0]) << 24) | (static_cast<uint32_t>(frame[1]) << 16) |
                           (static_cast<uint32_t>(frame[2]) << 8) | frame[3]);
}

bool WordAccepted(uint32_t h) { return (h & 1) && !((h >> 24) & 1) && (h & 0x3FFFC) >= 8; }

int32_t OpDecode(VideoDecoderHandle s, const uint8_t* frame, uint8_t* output, uint32_t flags) {
  if (!frame) return s->lastResult;
  const bool wordForm = frame[0] & 1;
  const uint32_t h = FrameWord(frame);
  const uint32_t length = h & 0x3FFFC;
  if (!WordAccepted(h)) return s->lastResult;

  const uint8_t* data = frame;
  if (wordForm) {
    SwapWords(frame, s->swapBuffer, length);
    data = s->swapBuffer;
  }
  s->lastResult = static_cast<int32_t>(length);
  s->expandOutput = (flags & VideoDecoder::ExpandedOutput) ? 1 : 0;
  s->isPredicted = (h >> 1) & 1;
  s->bits.Init(data, length, 32);
  const uint32_t q = s->bits.Read(5);
  SetFrameValues(s, q);

  if (q == 0) {
    // Fill frame: the pictures and their roles stay as they are.
    if (output) {
      const uint8_t grey = data[5];
      if (flags & VideoDecoder::RawOutput)
        dec::FillPlanar(output, s->lumaStride, s->codedWidth, s->codedHeight,
                        s->expandOutput ? dec::kRangeTables.luma[grey] : grey);
      else
        dec::FillPicture(s, output, grey);
    }
    return s->lastResult;
  }

  if (s->isPredicted) dec::RebuildBorders(s, s->refLuma, s->refChroma);
  s->rowOutput = ConvertsByRows(s, output, flags) ? output : nullptr;
  dec::DecodeMacroblocks(s);
  s->samePairValid = 1;  // the two pictures are the last two decoded
  if (output) WriteOutput(s, output, flags);

  uint8_t* t = s->curLuma;
  s->curLuma = s->refLuma;
  s->refLuma = t;
  t = s->curChroma;
  s->curChroma = s->refChroma;
  s->refChroma = t;
  return s->lastResult;
}

void OpRenderRaw(VideoDecoderHandle s, const uint8_t* raw, uint8_t* output, uint32_t flags) {
  if (!output || !raw) return;
  s->expandOutput = (flags & VideoDecoder::ExpandedOutput) ? 1 : 0;
  const uint8_t* rawChroma = raw + static_cast<size_t>(s->lumaStride) * s->codedHeight;
  dec::Deblock(s, raw, rawChroma, s->curLuma, s->curChroma, s->quantiser);
  s->samePairValid = 0;
  dec::ConvertPicture(s, s->curLuma, s->curChroma, output);
}

void OpDestroy(VideoDecoderHandle s) {
  if (s->ownBlock) std::free(s->ownBlock);
}

constexpr VideoDecoderOps kPortableOps = {OpSetOutput, OpDecode, OpRenderRaw, OpDestroy};
// The vectorised implementation shares the frame and macroblock levels and
// differs in its kernel table only.
constexpr VideoDecoderOps kVectorisedOps = {OpSetOutput, OpDecode, OpRenderRaw, OpDestroy};

}  // namespace

bool VideoDecoder::Accepts(const uint8_t* frame) { return frame && WordAccepted(FrameWord(frame)); }

size_t VideoDecoder::MemorySize(uint32_t width, uint32_t height) {
  Layout l;
  return MakeLayout(width, height, &l) ? BlockBytes(l) : 0;
}

VideoDecoderHandle VideoDecoder::Create(uint32_t width, uint32_t height, void* memory, VideoDecoderImpl impl) {
  Layout l;
  if (!MakeLayout(width, height, &l)) return nullptr;
  const size_t bytes = BlockBytes(l);
  void* own = nullptr;
  if (!memory) {
    own = std::malloc(bytes);
    if (!own) return nullptr;
    memory = own;
  }
  // Zeroed so that the meaningless parts (borders in the raw layout, a
  // predicted first picture) are at least the same from run to run.
  std::memset(memory, 0, bytes);

  // Asked once: under a hypervisor cpuid traps, and a decoder is made anew
  // for every key-frame group a pull decoder is reset for.
  static const uint32_t cpuFlags = dec::CpuFlags();
  if (impl == VideoDecoderImpl::Auto)
    impl = (cpuFlags & dec::kCpuSse2) ? VideoDecoderImpl::Vectorised : VideoDecoderImpl::Portable;
  const bool vectorised = impl == VideoDecoderImpl::Vectorised;

  uint8_t* block = static_cast<uint8_t*>(memory);
  const uintptr_t addr = reinterpret_cast<uintptr_t>(block);
  uint8_t* stateAt = block + (AlignUp(addr + 128, 128) - addr);
  std::memcpy(stateAt - sizeof(VideoDecoderOps), vectorised ? &kVectorisedOps : &kPortableOps, sizeof(VideoDecoderOps));
  VideoDecoderState* s = new (stateAt) VideoDecoderState();
  uint8_t* p = block + 256 + kStateArea;

  s->ownBlock = own;
  s->impl = impl;
  s->dsp = dec::GetDsp(vectorised ? dec::DspVariant::Vectorised : dec::DspVariant::Portable);
  s->codedWidth = static_cast<uint16_t>(l.codedWidth);
  s->codedHeight = static_cast<uint16_t>(l.codedHeight);
  s->lumaStride = static_cast<uint16_t>(l.stride);
  s->mbCols = static_cast<uint8_t>(l.mbCols);
  s->mbRows = static_cast<uint8_t>(l.mbRows);
  s->rowAdvance = static_cast<uint16_t>(16 * l.stride - l.codedWidth);

  s->predRowCurrent = reinterpret_cast<PredColumn*>(p);
  p += AlignUp(l.predRowBytes, 64);
  s->predRowAbove = reinterpret_cast<PredColumn*>(p);
  p += AlignUp(l.predRowBytes, 64);

  s->mvMapBase = reinterpret_cast<uint16_t*>(p);
  p += AlignUp(l.mvMapEntries * 2, 64);
  // Row 0 (above the picture): alternately a very small and a very large
  // candidate, both counted as predicted; everything else a zero vector.
  for (size_t i = 0; i < l.mvMapEntries; ++i)
    s->mvMapBase[i] = i < l.mbCols + 2 ? ((i & 1) ? 0x7F2F : 0x91C1) : 0x0100;
  s->mvMap = s->mvMapBase + l.mbCols + 3;
  s->sameMap = p;  // zero: nothing known to be the same
  p += AlignUp(l.sameMapBytes, 64);

  uint8_t* area = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(p), 64));
  const size_t S = l.stride, H = l.codedHeight;
  s->curLuma = area + 16 * S + 16;                  // picture A
  s->refLuma = area + (32 + H) * S + 16;            // picture B
  uint8_t* chroma = area + (2 * H + 48) * S;
  s->curChroma = chroma + 8;
  s->refChroma = chroma + (H / 2 + 8) * S + 8;
  s->swapBuffer = area + l.pictureBytes;

  s->defaultLumaPredictor[0] = 1024;
  s->defaultChromaPredictor[0] = 1024;
  SetFrameValues(s, 0);
  s->lastResult = 0;
  return s;
}

}  // namespace kz
