// The video decoder: one compressed frame in, one picture out.
//
// A decoder is a single memory block: alignment slack, a table of four
// operations, then the state that the handle points at, the side tables, two
// bordered pictures and a byte-swap buffer. The handle alone selects the
// implementation (portable or vectorised), so every call goes through the
// table without a branch on the processor.
//
// Usage: Create -> SetOutput -> Decode ... -> Destroy. A handle is used by one
// thread at a time; separate handles are independent. Nothing is allocated
// after Create.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kz {

struct VideoDecoderState;  // opaque; defined in decoder_state.h
using VideoDecoderHandle = VideoDecoderState*;

// The four operations, in table order.
struct VideoDecoderOps {
  void (*SetOutput)(VideoDecoderHandle, int32_t outputStride, uint32_t formatWord);
  int32_t (*Decode)(VideoDecoderHandle, const uint8_t* frame, uint8_t* output, uint32_t flags);
  void (*RenderRaw)(VideoDecoderHandle, const uint8_t* rawPicture, uint8_t* output, uint32_t flags);
  void (*Destroy)(VideoDecoderHandle);
};

// Which implementation Create installs.
enum class VideoDecoderImpl : uint32_t {
  Auto = 0,        // from the processor's feature flags
  Portable = 1,    // plain C++ kernels
  Vectorised = 2,  // SIMD kernels where present (falls back to portable ones)
};

struct VideoDecoder {
  // Decode flags.
  static constexpr uint32_t NoPostFilter = 1;  // convert the decoded picture, not the deblocked one
  static constexpr uint32_t RawOutput = 2;     // copy the decoded picture in the raw layout, no filter
  // Writes the picture range-expanded (studio range to full range, the rule
  // of ExpandedLuma and ExpandedChroma in dsp.h) in the same pass that
  // writes it: byte for byte what the plain output followed by the packed
  // expansion (ExpandRange, kExpandPacked) gives. It applies to whatever
  // picture is written: the filtered one, the unfiltered one (NoPostFilter),
  // the raw copy (RawOutput: luma and chroma rows each by their own rule),
  // a fill frame's grey, and RenderRaw's picture when passed there. The YUY2
  // and planar formats and the raw copy expand; the RGB formats ignore it
  // (their conversion has its own colour rule). The decoder's own pictures,
  // and so the reference of the next frame, stay as decoded.
  static constexpr uint32_t ExpandedOutput = 4;

  // Output format words: (format << 8) | bytes per pixel.
  static constexpr uint32_t FormatYUY2 = 0x102;    // Y0 U Y1 V per pixel pair
  static constexpr uint32_t FormatRGB32 = 0x204;   // B G R L (L = scaled luma)
  static constexpr uint32_t FormatRGB24 = 0x303;   // B G R
  static constexpr uint32_t FormatRGB565 = 0x402;  // little-endian R5 G6 B5
  static constexpr uint32_t FormatRGB555 = 0x502;  // little-endian 0 R5 G5 B5
  static constexpr uint32_t FormatPlanar = 0x601;  // Y plane, U plane, V plane (chroma stride = stride / 2)

  // Largest frame the decoder reads (length field mask 0x3FFFC).
  static constexpr uint32_t MaxFrameBytes = 262140;
  // Largest coded width or height (macroblock counts are 8 bits).
  static constexpr uint32_t MaxCodedSize = 4080;

  // Makes a decoder for pictures of width x height pixels (each rounded up to
  // a multiple of 16; every output picture has the rounded size). memory is
  // an optional caller block of at least MemorySize(width, height) bytes,
  // which Destroy does not release; null allocates. Returns null when the
  // allocation fails or a rounded size is 0 or above MaxCodedSize.
  // SetOutput must be called before the first Decode with an output buffer.
  static VideoDecoderHandle Create(uint32_t width, uint32_t height, void* memory = nullptr,
                                   VideoDecoderImpl impl = VideoDecoderImpl::Auto);

  // outputStride: bytes from one output row to the next (low 16 bits kept,
  // signed; negative writes bottom-up, the top row last in the buffer; in
  // the planar format each plane is bottom-up within its own area).
  // Format numbers without a converter (0 and 7) make Decode and RenderRaw
  // write nothing. May be called again between frames.
  static void SetOutput(VideoDecoderHandle h, int32_t outputStride, uint32_t formatWord) {
    OpsOf(h)->SetOutput(h, outputStride, formatWord);
  }
  // Decodes one frame (word or byte form, told apart by bit 0 of its first
  // byte). The frame buffer must hold at least its length field's bytes;
  // nothing beyond them is read (missing bits read as 0). output may be null:
  // the picture is decoded and becomes the reference all the same. Returns
  // the length field (8 for a fill frame); a refused frame (bad frame word)
  // returns the result of the last accepted frame (0 if none) and changes
  // nothing.
  static int32_t Decode(VideoDecoderHandle h, const uint8_t* frame, uint8_t* output, uint32_t flags) {
    return OpsOf(h)->Decode(h, frame, output, flags);
  }
  // False for a frame (at least 4 bytes) whose frame word Decode refuses.
  static bool Accepts(const uint8_t* frame);
  // Deblocks a picture in the raw layout (with the last frame's quantiser)
  // into the current picture buffer and converts it into output (null: does
  // nothing). The reference picture is untouched. flags: 0 or
  // ExpandedOutput; other bits are ignored.
  static void RenderRaw(VideoDecoderHandle h, const uint8_t* rawPicture, uint8_t* output, uint32_t flags = 0) {
    OpsOf(h)->RenderRaw(h, rawPicture, output, flags);
  }
  // Releases the block when Create allocated it. Null is ignored.
  static void Destroy(VideoDecoderHandle h) {
    if (h) OpsOf(h)->Destroy(h);
  }

  // Sizes derived from the requested ones.
  static uint32_t CodedSize(uint32_t pixels) { return (pixels + 15u) & ~15u; }
  static uint32_t LumaStride(uint32_t width) { return CodedSize(width) + 32u; }
  // Bytes of a picture in the raw layout: S x H16 x 3 / 2 (luma rows of S
  // bytes, then chroma rows of S bytes with U at 0 and V at S / 2).
  static size_t RawSize(uint32_t width, uint32_t height) {
    return static_cast<size_t>(LumaStride(width)) * CodedSize(height) * 3 / 2;
  }
  // Bytes a caller-supplied block must have for Create (0 for a size Create refuses).
  static size_t MemorySize(uint32_t width, uint32_t height);

  // The operation table: four pointers in the block right in front of the state.
  static const VideoDecoderOps* OpsOf(VideoDecoderHandle h) {
    return reinterpret_cast<const VideoDecoderOps*>(reinterpret_cast<const uint8_t*>(h) - sizeof(VideoDecoderOps));
  }
};

}  // namespace kz
