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

// A 32768-byte table first: QFR chunks after it (0x1802), or R520 frames.
bool IndexTableHead(const uint8_t* head) { return head[0] == 0x00 && head[1] == 0x80 && head[2] == 0x00 && head[3] == 0xC0; }
bool QfrAfterTable(ChunkFile& f) {
  uint8_t at[16];
  return f.Seek(kIndexTableBytes) && f.Read(at, 16) >= 4 && IsVideoId(at);
}

enum class ReaderKind { Palor, Qfr, R520 };
enum class Sound { None, ALaw, G722 };

// One row per recording family, in the order files are tested. A family
// is its format type, how a file and a stream header are recognised, the
// reader that reads it and the sound it carries.
struct Family {
  uint32_t formatType;
  bool (*isFile)(ChunkFile& f, const uint8_t* head);
  const char* streamMagic;  // null: the family has no stream form
  ReaderKind reader;
  Sound sound;
};

const Family kFamilies[] = {
    {kFormatPalor, [](ChunkFile&, const uint8_t* h) { return Magic(h, "PALORQFR"); }, "PALORQFR", ReaderKind::Palor,
     Sound::ALaw},
    {kFormatQfr, [](ChunkFile&, const uint8_t* h) { return Magic(h, "KZTMQFR "); }, "KZTMQFR ", ReaderKind::Qfr,
     Sound::ALaw},
    {kFormatQfrRaw, [](ChunkFile& f, const uint8_t* h) { return IndexTableHead(h) && QfrAfterTable(f); }, nullptr,
     ReaderKind::Qfr, Sound::G722},
    {kFormatR520, [](ChunkFile& f, const uint8_t* h) { return IndexTableHead(h) && !QfrAfterTable(f); }, "KZTMR520",
     ReaderKind::R520, Sound::None},
    {kFormatQfrRaw, [](ChunkFile& f, const uint8_t*) { return RawScanFindsQfr(f); }, nullptr, ReaderKind::Qfr,
     Sound::G722},
};

const Family* FamilyOf(uint32_t formatType) {
  for (const Family& family : kFamilies)
    if (family.formatType == formatType) return &family;
  return nullptr;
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

StreamReader* SourceContainer::DetectIn(ChunkFile& f) {
  uint8_t head[kDetectHead];
  if (f.Read(head, kDetectHead) < kDetectHead) return nullptr;
  for (const Family& family : kFamilies) {
    if (!family.isFile(f, head)) continue;
    formatType_ = family.formatType;
    return SharedReader().get();
  }
  return nullptr;
}

StreamReader* SourceContainer::DetectFile(const char* path) {
  formatType_ = kFormatNone;
  // The readers keep 255 characters and a terminator; longer names are refused.
  if (path == nullptr || std::strlen(path) >= kPathRoom) return nullptr;
  ChunkFile f;
  if (!f.Open(path)) return nullptr;
  StreamReader* reader = DetectIn(f);
  if (reader != nullptr) reader->SetPath(path);
  return reader;
}

StreamReader* SourceContainer::DetectInput(const std::shared_ptr<ByteSource>& source) {
  formatType_ = kFormatNone;
  ChunkFile f;
  if (!f.Open(source)) return nullptr;
  StreamReader* reader = DetectIn(f);
  if (reader != nullptr) reader->SetInput(source);
  return reader;
}

uint32_t SourceContainer::SoundKind() const {
  const Family* family = FamilyOf(formatType_);
  if (!family) return 0;
  switch (family->sound) {
    case Sound::ALaw: return 1;
    case Sound::G722: return 2;
    case Sound::None: return 0;
  }
  return 0;
}

StreamReader* SourceContainer::DetectStream(const uint8_t* header, uint32_t length) {
  formatType_ = kFormatNone;
  if (header == nullptr || length < 8) return nullptr;
  for (const Family& family : kFamilies) {
    if (!family.streamMagic || !Magic(header, family.streamMagic)) continue;
    formatType_ = family.formatType;
    return SharedReader().get();
  }
  return nullptr;
}

std::shared_ptr<StreamReader> SourceContainer::SharedReader() const {
  const Family* family = FamilyOf(formatType_);
  if (!family) return nullptr;
  switch (family->reader) {
    case ReaderKind::Palor: return palor_;
    case ReaderKind::Qfr: return qfr_;
    case ReaderKind::R520: return r520_;
  }
  return nullptr;
}

std::shared_ptr<VideoDecoderAdapter> SourceContainer::SharedVideoDecoder() const {
  return FamilyOf(formatType_) ? adapter_ : nullptr;
}

std::shared_ptr<AudioPlayer> SourceContainer::SharedAudioPlayer() const {
  const Family* family = FamilyOf(formatType_);
  if (!family) return nullptr;
  switch (family->sound) {
    case Sound::ALaw: return alaw_;
    case Sound::G722: return g722_;
    case Sound::None: return nullptr;
  }
  return nullptr;
}

VideoDecoderAdapter* SourceContainer::VideoDecoderFor() { return SharedVideoDecoder().get(); }
AudioPlayer* SourceContainer::AudioPlayerFor() { return SharedAudioPlayer().get(); }

}  // namespace kz
