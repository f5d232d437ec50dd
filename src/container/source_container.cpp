#include "container/source_container.h"

#include <cstring>

#include "formats/chunk_file.h"
#include "formats/chunk_scan.h"
#include "formats/palor_reader.h"
#include "formats/qfr_reader.h"
#include "formats/r520_reader.h"

#include "audio/audio_player.h"
#include "container/video_decoder_adapter.h"

namespace kz {

namespace {

constexpr uint32_t kDetectHead = 64;
constexpr uint32_t kRawScan = 51200;
constexpr uint32_t kIndexTableBytes = 32768;

bool Magic(const uint8_t* p, const char* magic) { return std::memcmp(p, magic, 8) == 0; }

// Headerless data: kind 0x1802 when "VorPdaxe" or a QFR-looking "00dc" comes
// first; a PALOR chunk without its file header is not accepted.
bool RawScanFindsQfr(ChunkFile& f) {
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kRawScan]);
  if (!buf || !f.Seek(0)) return false;
  const uint32_t n = f.Read(buf.get(), kRawScan);
  if (n < 20) return false;
  for (uint32_t p = 0; p + 20 <= n; ++p) {
    const uint8_t* q = buf.get() + p;
    if (std::memcmp(q, "VorPdaxe", 8) == 0) return true;
    if (IsVideoId(q)) {
      const bool palorChunk = LoadLe32(q + 12) == (LoadLe32(q + 16) & 0xFFFC) && LoadLe32(q + 4) == 25;
      return !palorChunk;
    }
  }
  return false;
}

}  // namespace

SourceContainer::SourceContainer()
    : palor_(std::make_shared<PalorReader>()),
      qfr_(std::make_shared<QfrReader>()),
      r520_(std::make_shared<R520Reader>()) {
  adapter_ = std::make_shared<VideoDecoderAdapter>();
  alaw_ = std::make_shared<ALawPlayer>();
  g722_ = std::make_shared<G722Player>();
}

SourceContainer::~SourceContainer() {
  // Reverse order of construction.
  g722_.reset();
  alaw_.reset();
  adapter_.reset();
  r520_.reset();
  qfr_.reset();
  palor_.reset();
}

StreamReader* SourceContainer::DetectFile(const char* path) {
  formatType_ = kFormatNone;
  // The readers keep 255 characters and a terminator; longer names are refused.
  if (path == nullptr || std::strlen(path) >= kPathRoom) return nullptr;
  ChunkFile f;
  if (!f.Open(path)) return nullptr;
  uint8_t head[kDetectHead];
  if (f.Read(head, kDetectHead) < kDetectHead) return nullptr;

  std::shared_ptr<StreamReader> chosen;
  if (Magic(head, "PALORQFR")) {
    formatType_ = kFormatPalor;
    chosen = palor_;
  } else if (Magic(head, "KZTMQFR ")) {
    formatType_ = kFormatQfr;
    chosen = qfr_;
  } else if (head[0] == 0x00 && head[1] == 0x80 && head[2] == 0x00 && head[3] == 0xC0) {
    uint8_t at[16];
    const bool qfrTable = f.Seek(kIndexTableBytes) && f.Read(at, 16) >= 4 && IsVideoId(at);
    formatType_ = qfrTable ? kFormatQfrRaw : kFormatR520;
    chosen = qfrTable ? qfr_ : r520_;
  } else if (RawScanFindsQfr(f)) {
    formatType_ = kFormatQfrRaw;
    chosen = qfr_;
  }
  f.Close();
  if (!chosen) return nullptr;
  chosen->SetPath(path);
  return chosen.get();
}

StreamReader* SourceContainer::DetectStream(const uint8_t* header, uint32_t length) {
  formatType_ = kFormatNone;
  if (header == nullptr || length < 8) return nullptr;
  if (Magic(header, "PALORQFR")) {
    formatType_ = kFormatPalor;
    return palor_.get();
  }
  if (Magic(header, "KZTMQFR ")) {
    formatType_ = kFormatQfr;
    return qfr_.get();
  }
  if (Magic(header, "KZTMR520")) {
    formatType_ = kFormatR520;
    return r520_.get();
  }
  return nullptr;
}

std::shared_ptr<StreamReader> SourceContainer::SharedReader() const {
  switch (formatType_) {
    case kFormatPalor: return palor_;
    case kFormatQfr:
    case kFormatQfrRaw: return qfr_;
    case kFormatR520: return r520_;
    default: return nullptr;
  }
}

std::shared_ptr<VideoDecoderAdapter> SourceContainer::SharedVideoDecoder() const {
  switch (formatType_) {
    case kFormatPalor:
    case kFormatQfr:
    case kFormatQfrRaw:
    case kFormatR520: return adapter_;
    default: return nullptr;
  }
}

std::shared_ptr<AudioPlayer> SourceContainer::SharedAudioPlayer() const {
  switch (formatType_) {
    case kFormatPalor:
    case kFormatQfr: return alaw_;
    case kFormatQfrRaw: return g722_;
    default: return nullptr;
  }
}

VideoDecoderAdapter* SourceContainer::VideoDecoderFor() { return SharedVideoDecoder().get(); }
AudioPlayer* SourceContainer::AudioPlayerFor() { return SharedAudioPlayer().get(); }

}  // namespace kz
