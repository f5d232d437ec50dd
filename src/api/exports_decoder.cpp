// The standalone decoder exports; no port is involved. The handle is the
// decoder's own, and every frame goes to Decode unchanged.
#include "api/export_frame.h"
#include "decoder/video_decoder.h"

namespace {

kz::VideoDecoderHandle ToHandle(KZ_DECODER d) { return reinterpret_cast<kz::VideoDecoderHandle>(d); }
KZ_DECODER ToExport(kz::VideoDecoderHandle h) { return reinterpret_cast<KZ_DECODER>(h); }

// Bytes per pixel of the formats an application may choose; anything else
// (the planar format included) means packed YUY2.
uint32_t ExportFormat(int32_t format, uint32_t* bytesPerPixel) {
  switch (format) {
    case 0x204: *bytesPerPixel = 4; return 0x204;
    case 0x303: *bytesPerPixel = 3; return 0x303;
    case 0x402: *bytesPerPixel = 2; return 0x402;
    case 0x502: *bytesPerPixel = 2; return 0x502;
    default: *bytesPerPixel = 2; return 0x102;
  }
}

KZ_DECODER Make(int32_t width, int32_t height, int32_t format) {
  kz::VideoDecoderHandle h =
      kz::VideoDecoder::Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), nullptr);
  if (!h) return nullptr;
  uint32_t bytesPerPixel = 2;
  const uint32_t word = ExportFormat(format, &bytesPerPixel);
  kz::VideoDecoder::SetOutput(h, static_cast<int32_t>(static_cast<uint32_t>(width) * bytesPerPixel), word);
  return ToExport(h);
}

}  // namespace

extern "C" {

KZ_API KZ_DECODER KZ_PLAY_DecInit(int32_t width, int32_t height) { return Make(width, height, 0x102); }

KZ_API KZ_DECODER KZ_PLAY_DecInitEx(int32_t width, int32_t height, int32_t format) {
  return Make(width, height, format);
}

KZ_API int32_t KZ_PLAY_DecFrame(KZ_DECODER decoder, const uint8_t* frame, uint8_t* output) {
  if (!decoder) return 0;
  return kz::VideoDecoder::Decode(ToHandle(decoder), frame, output, 0);
}

KZ_API int32_t KZ_PLAY_DecFrameEx(KZ_DECODER decoder, const uint8_t* buffer, uint8_t* output, int32_t flags) {
  if (!decoder) return 0;
  // The export's flags are the decoder's first two; its later ones (range
  // expansion) are the library's own, so an application's stray bits keep
  // meaning nothing.
  constexpr uint32_t kExportFlags = kz::VideoDecoder::NoPostFilter | kz::VideoDecoder::RawOutput;
  return kz::VideoDecoder::Decode(ToHandle(decoder), buffer ? buffer + 16 : nullptr, output,
                                  static_cast<uint32_t>(flags) & kExportFlags);
}

KZ_API void KZ_PLAY_DecFree(KZ_DECODER decoder) { kz::VideoDecoder::Destroy(ToHandle(decoder)); }

}  // extern "C"
