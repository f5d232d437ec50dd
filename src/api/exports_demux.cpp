// The pull API: demuxers and packet decoders as handles of their own; no
// port, no thread, no timer. Every call runs on the caller's thread.
#include <new>

#include "api/export_frame.h"
#include "demux/demuxer.h"
#include "demux/packet_decoder.h"
#include "output/picture_convert.h"

struct KZ_DEMUXER_OBJECT {
  kz::Demuxer demuxer;
};
struct KZ_DEMUX_DECODER_OBJECT {
  kz::PacketDecoder decoder;
  KZ_DEMUX_DECODER_OBJECT(uint32_t family, uint32_t options) : decoder(family, options) {}
};

namespace {

using kz::api::Guarded;

// The application's read callback as the readers' input.
class CallbackSource final : public kz::ByteSource {
public:
  CallbackSource(KZ_ReadAtCallback read, KZ_USER user, uint64_t size) : read_(read), user_(user), size_(size) {}
  int64_t ReadAt(uint64_t offset, void* dst, uint32_t n) override {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = static_cast<uint32_t>(size_ - offset);
    const int32_t got = read_(user_, offset, static_cast<uint8_t*>(dst), n);
    // More than was asked for is a caller's fault: never trusted.
    if (got < 0 || static_cast<uint32_t>(got) > n) return -1;
    return got;
  }
  uint64_t Size() const override { return size_; }

private:
  KZ_ReadAtCallback read_;
  KZ_USER user_;
  uint64_t size_;
};

int32_t Finish(KZ_DEMUXER_OBJECT* made, int32_t rc, KZ_DEMUXER* out) {
  if (rc != KZ_ERR_NONE) {
    delete made;
    made = nullptr;
  }
  *out = made;
  return rc;
}

int32_t OpenOn(std::shared_ptr<kz::ByteSource> source, KZ_DEMUXER* out) {
  auto* made = new (std::nothrow) KZ_DEMUXER_OBJECT();
  if (!made) return KZ_ERR_NO_MEMORY;
  return Finish(made, made->demuxer.OpenSource(std::move(source)), out);
}

}  // namespace

extern "C" {

KZ_API int32_t KZ_DEMUX_Open(const char* path, KZ_DEMUXER* out) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&]() -> int32_t {
    if (out == nullptr) return KZ_ERR_ARGUMENT;
    *out = nullptr;
    if (path == nullptr || path[0] == '\0') return KZ_ERR_NO_PATH;
    std::shared_ptr<kz::ByteSource> source = kz::OpenFileSource(path);
    if (!source) return KZ_ERR_CANNOT_OPEN;
    return OpenOn(std::move(source), out);
  });
}

KZ_API int32_t KZ_DEMUX_OpenCallbacks(KZ_ReadAtCallback read, KZ_USER user, uint64_t size, KZ_DEMUXER* out) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&]() -> int32_t {
    if (out == nullptr) return KZ_ERR_ARGUMENT;
    *out = nullptr;
    if (read == nullptr) return KZ_ERR_ARGUMENT;
    return OpenOn(std::make_shared<CallbackSource>(read, user, size), out);
  });
}

KZ_API int32_t KZ_DEMUX_OpenStream(const uint8_t* header, uint32_t length, KZ_DEMUXER* out) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&]() -> int32_t {
    if (out == nullptr) return KZ_ERR_ARGUMENT;
    *out = nullptr;
    // No header at all: a file's bytes are pushed from its first.
    if (header == nullptr && length != 0) return KZ_ERR_ARGUMENT;
    auto* made = new (std::nothrow) KZ_DEMUXER_OBJECT();
    if (!made) return KZ_ERR_NO_MEMORY;
    return Finish(made, made->demuxer.OpenStream(header, length), out);
  });
}

KZ_API int32_t KZ_DEMUX_Push(KZ_DEMUXER d, const uint8_t* data, uint32_t length) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] { return d ? d->demuxer.Push(data, length) : KZ_ERR_ARGUMENT; });
}

KZ_API int32_t KZ_DEMUX_EndInput(KZ_DEMUXER d) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] { return d ? d->demuxer.EndInput() : KZ_ERR_ARGUMENT; });
}

KZ_API int32_t KZ_DEMUX_GetInfo(KZ_DEMUXER d, KZ_DEMUX_INFO* info) {
  if (!d || !info) return KZ_ERR_ARGUMENT;
  d->demuxer.Info(info);
  return KZ_ERR_NONE;
}

KZ_API int32_t KZ_DEMUX_Read(KZ_DEMUXER d, KZ_PACKET* packet) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] { return d ? d->demuxer.Read(packet) : KZ_ERR_ARGUMENT; });
}

KZ_API int32_t KZ_DEMUX_ScanIndex(KZ_DEMUXER d) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] { return d ? d->demuxer.ScanIndex() : KZ_ERR_ARGUMENT; });
}

KZ_API int32_t KZ_DEMUX_SetIndex(KZ_DEMUXER d, const KeyFrameEntry* entries, uint32_t count) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] { return d ? d->demuxer.SetIndex(entries, count) : KZ_ERR_ARGUMENT; });
}

KZ_API int32_t KZ_DEMUX_GetKeyFrames(KZ_DEMUXER d, KZ_KEY_FRAME* entries, uint32_t capacity, uint32_t* count) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY,
                          [&] { return d ? d->demuxer.KeyFrames(entries, capacity, count) : KZ_ERR_ARGUMENT; });
}

KZ_API int32_t KZ_DEMUX_SeekFrame(KZ_DEMUXER d, uint32_t frame, KZ_KEY_FRAME* landed) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] {
    return d ? d->demuxer.Seek(kz::Demuxer::Target::Frame, frame, landed) : KZ_ERR_ARGUMENT;
  });
}

KZ_API int32_t KZ_DEMUX_SeekTime(KZ_DEMUXER d, uint32_t timeMs, KZ_KEY_FRAME* landed) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] {
    return d ? d->demuxer.Seek(kz::Demuxer::Target::Time, timeMs, landed) : KZ_ERR_ARGUMENT;
  });
}

KZ_API int32_t KZ_DEMUX_SeekWallClock(KZ_DEMUXER d, const KZ_SYSTEMTIME* time, KZ_KEY_FRAME* landed) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] {
    return d && time ? d->demuxer.SeekWallClock(*time, landed) : KZ_ERR_ARGUMENT;
  });
}

KZ_API void KZ_DEMUX_Close(KZ_DEMUXER d) { delete d; }

KZ_API int32_t KZ_DEMUX_DecoderOpen(int32_t family, uint32_t options, KZ_DEMUX_DECODER* out) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&]() -> int32_t {
    if (out == nullptr) return KZ_ERR_ARGUMENT;
    *out = nullptr;
    if (!kz::PacketDecoder::KnownFamily(family)) return KZ_ERR_ARGUMENT;
    *out = new (std::nothrow) KZ_DEMUX_DECODER_OBJECT(static_cast<uint32_t>(family), options);
    return *out ? KZ_ERR_NONE : KZ_ERR_NO_MEMORY;
  });
}

KZ_API int32_t KZ_DEMUX_DecodeVideo(KZ_DEMUX_DECODER dec, const KZ_PACKET* packet, int32_t format,
                                   KZ_PICTURE* picture) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] {
    return dec && packet && picture ? dec->decoder.DecodeVideo(*packet, format, picture) : KZ_ERR_ARGUMENT;
  });
}

KZ_API int32_t KZ_DEMUX_DecodeSound(KZ_DEMUX_DECODER dec, const KZ_PACKET* packet, KZ_SOUND_BLOCK* sound) {
  return Guarded<int32_t>(KZ_ERR_NO_MEMORY, [&] {
    return dec && packet && sound ? dec->decoder.DecodeSound(*packet, sound) : KZ_ERR_ARGUMENT;
  });
}

KZ_API void KZ_DEMUX_DecoderReset(KZ_DEMUX_DECODER dec) {
  if (dec) Guarded<int32_t>(0, [&] { dec->decoder.Reset(); return 0; });
}

KZ_API void KZ_DEMUX_DecoderClose(KZ_DEMUX_DECODER dec) { delete dec; }

KZ_API int32_t KZ_DEMUX_ConvertPicture(const uint8_t* yuy2, int32_t width, int32_t height, int32_t format,
                                      uint8_t* out, uint32_t capacity) {
  if (format < KZ_PIXEL_YUY2 || format > KZ_PIXEL_GRAY) return KZ_ERR_FORMAT;
  if (yuy2 == nullptr || out == nullptr || width <= 0 || height <= 0) return KZ_ERR_ARGUMENT;
  const auto layout = static_cast<kz::PixelLayout>(format);
  const uint32_t need = kz::PictureBytes(layout, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (need == 0 || capacity < need) return KZ_ERR_ARGUMENT;
  return kz::ConvertPacked(yuy2, static_cast<uint32_t>(width), static_cast<uint32_t>(height), layout, out)
             ? KZ_ERR_NONE
             : KZ_ERR_ARGUMENT;
}

KZ_API uint32_t KZ_DEMUX_PictureBytes(int32_t format, int32_t width, int32_t height) {
  if (format < KZ_PIXEL_YUY2 || format > KZ_PIXEL_GRAY || width <= 0 || height <= 0) return 0;
  return kz::PictureBytes(static_cast<kz::PixelLayout>(format), static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height));
}

}  // extern "C"
