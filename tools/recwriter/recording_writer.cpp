#include "recording_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame_header_writer.h"
#include "sources_internal.h"

namespace kz::rec {
namespace {

constexpr uint32_t kTableBytes = 32768;
constexpr uint32_t kR520MaxEntries = 8192;

void PutLe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
  v[at + 2] = static_cast<uint8_t>(x >> 16);
  v[at + 3] = static_cast<uint8_t>(x >> 24);
}
void AppendLe32(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 4);
  PutLe32(v, v.size() - 4, x);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Append(std::vector<uint8_t>& v, const char* text, size_t n) { v.insert(v.end(), text, text + n); }

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::vector<uint16_t> AsciiCells(const char* text) {
  std::vector<uint16_t> cells;
  for (const char* p = text; *p; ++p) cells.push_back(static_cast<uint8_t>(*p));
  return cells;
}

OsdItemTruth CellItem(uint16_t x, uint16_t y, std::vector<uint16_t> cells, uint16_t cellWidth = 8) {
  OsdItemTruth item;
  item.x = x;
  item.y = y;
  item.cellWidth = cellWidth;
  item.cellHeight = 16;
  item.boxHeight = 16;
  item.cells = std::move(cells);
  item.boxWidth = static_cast<uint16_t>(item.cells.size() * cellWidth);
  return item;
}

// The on-screen-text items of frame i, as options.osd asks.
std::vector<OsdItemTruth> BuildItems(uint32_t flags, uint32_t i, uint32_t* osdFlag) {
  std::vector<OsdItemTruth> items;
  *osdFlag = 0;
  if (flags & kOsdCaption) {
    // No cells: the glyph bytes are a zero-terminated GB2312 caption ("main gate" and a number).
    OsdItemTruth caption;
    caption.x = 32;
    caption.y = 240;
    caption.boxWidth = 0;
    static const uint8_t kText[] = {0xB4, 0xF3, 0xC3, 0xC5, ' ', 'N', 'o', '.'};
    caption.glyphBytes.assign(kText, kText + sizeof kText);
    caption.glyphBytes.push_back(static_cast<uint8_t>('1' + i % 9));
    caption.glyphBytes.push_back(0);
    items.push_back(caption);
  }
  if (flags & kOsdDate) {
    // 2007-05-12 10:23:45 and the weekday character's two halves.
    OsdItemTruth date = CellItem(16, 16, {1, 2, 3, 4, 45, 5, 6, 45, 7, 8, 32, 9, 10, 58, 11, 12, 58, 13, 14, 32, 24, 25});
    date.background = 1;
    items.push_back(date);
  }
  if (flags & kOsdAscii) {
    OsdItemTruth text = CellItem(16, 40, AsciiCells("KZ CAM 1"));
    text.background = static_cast<uint8_t>(i % 4);
    text.invert = static_cast<uint8_t>(i % 2);
    items.push_back(text);
  }
  if (flags & kOsdWide) {
    // Two wide characters sent as pixels (code 130: two half-width cells, 2 bytes a row).
    OsdItemTruth wide = CellItem(200, 16, {130, 130, 32, 'A'});
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t row = 0; row < 16; ++row) {
        const bool edge = row == 0 || row == 15;
        wide.glyphBytes.push_back(edge ? 0xFF : 0x80);
        wide.glyphBytes.push_back(edge ? 0xFF : static_cast<uint8_t>(0x01 | (c ? 0x18 : 0x60)));
      }
    items.push_back(wide);
  }
  if (flags & kOsdOversize) {
    std::vector<uint16_t> cells;
    for (uint32_t k = 0; k < 50; ++k) cells.push_back(static_cast<uint16_t>('A' + k % 26));
    OsdItemTruth big = CellItem(0, 64, cells);
    for (uint32_t k = 0; k < 3000; ++k) big.glyphBytes.push_back(static_cast<uint8_t>(0x41 + k % 23));
    items.push_back(big);
  }
  if (flags & kOsdEight) {
    while (items.size() < 8) {
      char text[8];
      std::snprintf(text, sizeof text, "T%u", static_cast<unsigned>(items.size()));
      items.push_back(CellItem(16, static_cast<uint16_t>(80 + 20 * items.size()), AsciiCells(text)));
    }
  }
  if (!items.empty()) *osdFlag = (flags & kOsdCaption) ? 2 : 1;
  return items;
}

struct Builder {
  const RecordingOptions& o;
  Recording& r;
  std::unique_ptr<VideoSource> video;
  std::unique_ptr<SoundSource> sound;

  Builder(const RecordingOptions& options, Recording& rec) : o(options), r(rec) {}

  void AddAudio(uint32_t bytes) {
    AudioTruth a;
    a.index = static_cast<uint32_t>(r.audio.size());
    a.offset = r.bytes.size();
    a.data = sound->Chunk(bytes);
    a.queuedLength = static_cast<uint32_t>(std::min<size_t>(a.data.size(), 2048));
    if (IsPalorKind(o.kind)) {
      a.chunkSize = 8 + static_cast<uint32_t>(a.data.size());
      Append(r.bytes, "00db", 4);
      AppendLe32(r.bytes, static_cast<uint32_t>(a.data.size()));
      a.queued = o.audioKind == 2;
    } else {
      a.audioA = static_cast<uint8_t>(0x10 + a.index % 7);
      a.audioB = static_cast<uint8_t>(a.index % 3);
      a.audioC = 0x01000000u + a.index;
      a.chunkSize = 12 + static_cast<uint32_t>(a.data.size());
      EncodeAudioHeader(a, &r.bytes);
    }
    r.bytes.insert(r.bytes.end(), a.data.begin(), a.data.end());
    r.chunks.push_back({ChunkKind::Audio, a.offset, a.chunkSize, a.index});
    r.audio.push_back(std::move(a));
  }
};

// The frames of a FramesFile, in order (their key flags are the file's).
class FramesFileSource : public VideoSource {
public:
  explicit FramesFileSource(std::unique_ptr<FramesFile> file) : file_(std::move(file)) {}
  std::vector<uint8_t> Frame(uint32_t, bool, uint32_t, uint32_t) override { return file_->Next(); }

private:
  std::unique_ptr<FramesFile> file_;
};

void CountStrayIds(Recording& r) {
  std::vector<bool> chunkStart(r.bytes.size() + 1, false);
  for (const ChunkTruth& c : r.chunks)
    if (c.offset < chunkStart.size()) chunkStart[c.offset] = true;
  uint32_t stray = 0;
  const uint8_t* b = r.bytes.data();
  for (size_t p = r.headerAreaSize; p + 4 <= r.bytes.size(); ++p) {
    const bool id = std::memcmp(b + p, "00dc", 4) == 0 || std::memcmp(b + p, "00db", 4) == 0;
    const bool magic = std::memcmp(b + p, "KZTM", 4) == 0 || std::memcmp(b + p, "PALO", 4) == 0 ||
                       std::memcmp(b + p, "VorP", 4) == 0;
    if ((id && !chunkStart[p]) || magic) ++stray;
  }
  r.strayIds = stray;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Qfr1801File: return "qfr1801-file";
    case Kind::Qfr1801Stream: return "qfr1801-stream";
    case Kind::Qfr1802IndexFile: return "qfr1802-index";
    case Kind::Qfr1802RawFile: return "qfr1802-raw";
    case Kind::PalorFile: return "palor-file";
    case Kind::PalorStream: return "palor-stream";
    case Kind::R520File: return "r520-file";
  }
  return "?";
}

std::vector<Kind> AllKinds() {
  return {Kind::Qfr1801File, Kind::Qfr1801Stream, Kind::Qfr1802IndexFile, Kind::Qfr1802RawFile,
          Kind::PalorFile,   Kind::PalorStream,   Kind::R520File};
}

bool KindFromName(const std::string& name, Kind* kind) {
  for (Kind k : AllKinds())
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  return false;
}

bool IsStreamKind(Kind kind) { return kind == Kind::Qfr1801Stream || kind == Kind::PalorStream; }
bool IsQfrKind(Kind kind) {
  return kind == Kind::Qfr1801File || kind == Kind::Qfr1801Stream || kind == Kind::Qfr1802IndexFile ||
         kind == Kind::Qfr1802RawFile;
}
bool IsPalorKind(Kind kind) { return kind == Kind::PalorFile || kind == Kind::PalorStream; }

AudioCodec FamilyCodec(Kind kind) {
  switch (FormatTypeOf(kind)) {
    case 0x1802: return AudioCodec::G722;
    case 0x6001: return AudioCodec::Auto;
    default: return AudioCodec::ALaw;
  }
}

namespace {
const char* CodecName(AudioCodec c) { return c == AudioCodec::G722 ? "G.722" : "A-law"; }
}  // namespace

uint32_t FormatTypeOf(Kind kind) {
  switch (kind) {
    case Kind::Qfr1801File:
    case Kind::Qfr1801Stream: return 0x1801;
    case Kind::Qfr1802IndexFile:
    case Kind::Qfr1802RawFile: return 0x1802;
    case Kind::PalorFile:
    case Kind::PalorStream: return 0x1501;
    case Kind::R520File: return 0x6001;
  }
  return 0;
}

std::vector<const FrameTruth*> Recording::DeliveredFrames() const {
  std::vector<const FrameTruth*> out;
  // Every frame, the last one too: once the input has ended, the readers
  // no longer wait for a chunk id after a frame that ends it.
  for (size_t i = firstKey; i < frames.size(); ++i) out.push_back(&frames[i]);
  return out;
}

std::vector<const AudioTruth*> Recording::DeliveredAudio() const {
  std::vector<const AudioTruth*> out;
  for (const AudioTruth& a : audio)
    if (a.queued && a.offset >= info.dataStart) out.push_back(&a);
  return out;
}

RecordingOptions DefaultOptions(Kind kind) {
  RecordingOptions o;
  o.kind = kind;
  if (kind == Kind::Qfr1802IndexFile || kind == Kind::Qfr1802RawFile) o.osd = kOsdCaption | kOsdDate;
  if (kind == Kind::R520File) {
    o.audioEvery = 0;
    o.tailAudio = false;
  }
  return o;
}

bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool CheckOptions(const RecordingOptions& o, std::string* error) {
  const bool qfr = IsQfrKind(o.kind), palor = IsPalorKind(o.kind), r520 = o.kind == Kind::R520File;
  if (o.framesFile.empty() && (o.frameCount == 0 || o.gop == 0)) return Fail(error, "needs at least one key frame");
  if (o.audioBytes > (o.allowLongAudio ? 0xFFFFu : 2048u)) return Fail(error, "audio chunks hold at most 2048 bytes");
  if (o.payloadMin < 8 || o.payloadMax > 0x3FFFC || o.lastPayload > 0x3FFFC || o.lastPayload % 4)
    return Fail(error, "payload sizes 8 to 262140, multiples of 4");
  if (qfr && (o.width < 352 || o.width > 4080 || o.height > 576 || o.height < 16 || o.width % 16 || o.height % 16))
    return Fail(error, "QFR pictures are 352-4080 x 16-576, multiples of 16");
  if (qfr)
    for (const auto& c : o.sizeChanges)
      if (c.second.first < 352 || c.second.first % 16 || c.second.second > 576 || c.second.second % 16)
        return Fail(error, "size change the header cannot carry");
  if (qfr && (o.predictedFrameType == 0 || o.predictedFrameType > 15)) return Fail(error, "predicted frameType 1-15");
  if (palor && (o.palorChunkHeader != 16 && o.palorChunkHeader != 24)) return Fail(error, "chunk header 16 or 24");
  if (o.kind == Kind::PalorStream && o.palorChunkHeader == 24 && o.palorStreamHeaderLength != 64)
    return Fail(error, "24-byte chunk headers need a 64-byte stream header");
  if (palor && (o.width % 2 || o.height % 2)) return Fail(error, "PALOR sizes are even");
  using SC = RecordingOptions::SizeCoding;
  if (o.kind == Kind::PalorFile && o.sizeCoding == SC::OddBoth) return Fail(error, "files correct one size only");
  if (o.kind == Kind::PalorStream && (o.sizeCoding == SC::OddWidth || o.sizeCoding == SC::OddHeight))
    return Fail(error, "stream headers correct both sizes");
  if (r520 && o.framesFile.empty() && 1 + o.leadingPredicted + o.frameCount + (o.r520SkipEntry ? 1 : 0) > kR520MaxEntries)
    return Fail(error, "frame table holds 8192 entries");
  if (r520 && o.payloadMax > 0xFFFC) return Fail(error, "R520 frames are below 65536 bytes");
  // Each family has one sound codec: a recording that says otherwise would be played as the family's.
  const AudioCodec familyCodec = FamilyCodec(o.kind);
  if (r520 && (o.codec != AudioCodec::Auto || !o.soundWav.empty()))
    return Fail(error, "R520 recordings (0x6001) carry no sound");
  if (o.codec != AudioCodec::Auto && o.codec != familyCodec)
    return Fail(error, std::string(KindName(o.kind)) + " recordings carry " + CodecName(familyCodec) + " sound, not " +
                           CodecName(o.codec));
  if (!o.soundWav.empty() && o.audioEvery == 0) return Fail(error, "sound from a WAV file needs audio chunks");
  return true;
}

bool WriteRecording(const RecordingOptions& o, Recording* out, std::string* error) {
  if (!CheckOptions(o, error)) return false;
  Recording r;
  r.kind = o.kind;
  r.formatType = FormatTypeOf(o.kind);
  const bool qfr = IsQfrKind(o.kind), palor = IsPalorKind(o.kind), r520 = o.kind == Kind::R520File;
  const bool stream = IsStreamKind(o.kind);
  uint32_t total = o.leadingPredicted + o.frameCount;
  uint32_t lead = o.leadingPredicted;
  std::vector<bool> fileKeys;  // frames file: each frame's own key flag
  std::unique_ptr<FramesFile> framesFile;
  if (!o.framesFile.empty()) {
    framesFile = std::make_unique<FramesFile>();
    std::string why;
    if (!framesFile->Open(o.framesFile, &why)) return Fail(error, why);
    total = o.frameCount && o.frameCount < framesFile->Count() ? o.frameCount
                                                                : static_cast<uint32_t>(framesFile->Count());
    // A key frame is an I picture. A fill frame repeats no picture, so a seek
    // must not land on it; but PALOR chunks carry no key flag of their own and
    // the reader takes the frame word's predicted bit, which a fill frame has clear.
    for (uint32_t i = 0; i < total; ++i)
      fileKeys.push_back(!framesFile->Predicted(i) && (palor || !framesFile->Fill(i)));
    lead = 0;
    while (lead < total && !fileKeys[lead]) ++lead;
    if (lead == total) return Fail(error, o.framesFile + " has no key frame in its first " + std::to_string(total) + " frames");
    for (uint32_t i = 0; i < total; ++i)
      if (r520 && framesFile->Length(i) > 0xFFFCu)
        return Fail(error, "frame " + std::to_string(i) + " is " + std::to_string(framesFile->Length(i)) +
                               " bytes: R520 frames are below 65536 bytes");
    if (r520 && 1 + total + (o.r520SkipEntry ? 1 : 0) > kR520MaxEntries)
      return Fail(error, "frame table holds 8192 entries: R520 takes at most 8190 frames");
  }

  using SC = RecordingOptions::SizeCoding;
  const AudioCodec codec = r520 ? AudioCodec::ALaw : FamilyCodec(o.kind);
  Builder b(o, r);
  if (!o.soundWav.empty()) {
    std::string why;
    b.sound = MakeWavSound(codec, o.soundWav, &why);
    if (!b.sound) return Fail(error, why);
  } else {
    b.sound = MakeToneSound(codec, o.seed);
  }
  if (framesFile) {
    // The file's frames plus room for the chunk headers and the sound.
    r.bytes.reserve(framesFile->Bytes() + uint64_t{total} * (1024 + (o.audioEvery ? o.audioBytes : 0)) + 65536);
    b.video = std::make_unique<FramesFileSource>(std::move(framesFile));
  }
  if (!b.video && o.encoded) b.video = MakeEncodedSource(o.seed);
  if (!b.video) b.video = MakeFillSource(o.payloadMin, o.payloadMax, o.seed);

  const uint32_t width = r520 ? 352 : o.width, height = r520 ? 288 : o.height;

  // Header area.
  std::vector<uint8_t> head;
  if (o.kind == Kind::Qfr1801File || o.kind == Kind::Qfr1801Stream) {
    head.assign(64, 0);
    std::memcpy(head.data(), "KZTMQFR ", 8);
    PutLe32(head, 8, 1);  // block version
    PutLe32(head, 12, width);
    PutLe32(head, 16, height);
    PutLe32(head, 20, 25);
  } else if (o.kind == Kind::Qfr1802IndexFile || r520) {
    head.assign(kTableBytes, 0);  // table written after the chunks
  } else if (o.kind == Kind::Qfr1802RawFile && o.vorpdaxe) {
    head.assign(256, 0);
    std::memcpy(head.data() + 32, "VorPdaxe", 8);
    PutLe32(head, 40, width);
    PutLe32(head, 44, height);
  } else if (palor) {
    head.assign(64, 0);
    std::memcpy(head.data(), "PALORQFR", 8);
    PutLe32(head, 8, stream ? 0 : 64);
    PutLe32(head, 16, o.palFlag ? 25 : 30);
    PutLe32(head, 20, o.palFlag);
    uint32_t w = width, h = height;
    if (o.sizeCoding == SC::OddWidth || o.sizeCoding == SC::OddBoth) w += 101;
    if (o.sizeCoding == SC::OddHeight || o.sizeCoding == SC::OddBoth) h += 101;
    PutLe32(head, 24, w);
    PutLe32(head, 28, h);
    PutLe32(head, 32, o.audioKind);
    if (o.palorChunkHeader == 24) std::memcpy(head.data() + 60, "1234", 4);
    if (stream && o.palorStreamHeaderLength != 64) head.resize(o.palorStreamHeaderLength, 0);
  }
  if (stream) {
    r.header = head;
  } else {
    r.bytes = head;
    r.headerAreaSize = static_cast<uint32_t>(head.size());
  }
  r.chunkHeaderSize = palor ? o.palorChunkHeader : 0;
  r.frameDuration = palor ? (o.palFlag ? 40 : 33) : 40;

  // Chunks.
  uint32_t frameNumber = o.firstFrameNumber;
  uint32_t curW = width, curH = height;
  for (uint32_t i = 0; i < total; ++i) {
    if (i > 0) {
      ++frameNumber;
      for (const auto& g : o.frameNumberGaps)
        if (g.first == i) frameNumber += g.second;
    }
    for (const auto& c : o.sizeChanges)
      if (qfr && c.first == i) {
        curW = c.second.first;
        curH = c.second.second;
      }
    const bool key = fileKeys.empty() ? i >= lead && (i - lead) % o.gop == 0 : static_cast<bool>(fileKeys[i]);
    FrameTruth t;
    t.index = i;
    t.offset = r.bytes.size();
    t.key = key;
    if (!qfr) t.dateTime = DateTime{0, 0, 0, 0, 0, 0, 0, 0};  // the family carries no date
    if (o.lastPayload && i + 1 == total)
      t.payload = FillFrame(!key, 0x40, o.lastPayload);
    else
      t.payload = b.video->Frame(i, key, curW, curH);
    if (t.payload.empty()) return Fail(error, "cannot read frame " + std::to_string(i) + " of " + o.framesFile);
    t.payloadLength = static_cast<uint32_t>(t.payload.size());
    if (qfr) {
      t.flagsA = i & 3;
      t.flagsB = (i >> 2) & 3;
      t.frameType = key ? 0 : o.predictedFrameType;
      const bool ext = o.extMode == 1 || (o.extMode == 2 && i % 2 == 0);
      t.extFlag = ext ? 1 + (i / 2) % 3 : 0;
      t.ext1 = ext ? 0xA5000000u | i : 0;
      t.ext2 = ext ? (o.seed ^ (i * 0x9E3779B9u)) : 0;
      t.timeStamp = o.firstTimeStamp + (frameNumber - o.firstFrameNumber) * o.frameInterval;
      t.dateTime = AddMilliseconds(o.startDate, t.timeStamp - o.firstTimeStamp);
      t.frameNumber = frameNumber;
      t.width = curW;
      t.height = curH;
      if (o.osdEvery && i % o.osdEvery == 0) t.items = BuildItems(o.osd, i, &t.osdFlag);
      const uint32_t pad = o.headerPad >= 4 ? i % 4 : o.headerPad;
      if (!EncodeVideoHeader(&t, pad, &r.bytes)) return Fail(error, "frame header fields do not fit");
    } else if (palor) {
      t.chunkFrameNumber = frameNumber;
      t.frameNumber = frameNumber;
      t.frameType = t.payload.empty() ? 0 : (t.payload[0] & 2u);
      t.width = width;
      t.height = height;
      t.headerLength = o.palorChunkHeader;
      Append(r.bytes, "00dc", 4);
      AppendLe32(r.bytes, 25);
      AppendLe32(r.bytes, frameNumber);
      AppendLe32(r.bytes, t.payloadLength);
      if (o.palorChunkHeader == 24) {
        const DateTime d = AddMilliseconds(o.startDate, uint64_t{i} * r.frameDuration);
        const uint8_t date[8] = {static_cast<uint8_t>(d.year - 2000), static_cast<uint8_t>(d.month),
                                 static_cast<uint8_t>(d.day),         static_cast<uint8_t>(d.hour),
                                 static_cast<uint8_t>(d.minute),      static_cast<uint8_t>(d.second),
                                 static_cast<uint8_t>(d.weekday),     0};
        r.bytes.insert(r.bytes.end(), date, date + 8);
      }
    } else {  // R520: the frame alone; its first 16 bits are its size
      if ((t.payload.size() & 0xFFFCu) != t.payload.size() || t.payload.size() > 0xFFFC)
        return Fail(error, "R520 frame size");
      t.frameNumber = i + 1;
      t.timeStamp = (i + 1) * 40;
      t.width = 352;
      t.height = 288;
    }
    r.bytes.insert(r.bytes.end(), t.payload.begin(), t.payload.end());
    t.chunkSize = static_cast<uint32_t>(r.bytes.size() - t.offset);
    r.chunks.push_back({ChunkKind::Video, t.offset, t.chunkSize, i});
    if (!o.keepPayloads) std::vector<uint8_t>().swap(t.payload);
    r.frames.push_back(std::move(t));
    if (!r520 && o.audioEvery && (i + 1) % o.audioEvery == 0 && i + 1 < total) b.AddAudio(o.audioBytes);
  }
  if (!r520 && o.tailAudio) b.AddAudio(std::max<uint32_t>(o.audioBytes, 96));

  // Derived truth.
  r.firstKey = lead;
  if (r520) r.firstKey = 0;
  const FrameTruth& fk = r.frames[lead];
  const FrameTruth& last = r.frames.back();
  if (palor) {
    const uint32_t base = stream ? 0 : fk.frameNumber;
    for (FrameTruth& t : r.frames) t.timeStamp = (t.frameNumber - base) * r.frameDuration;
  }
  // QFR: the size of the first key frame OpenFile found; a stream is never
  // opened as a file, so its reader reports 0 x 0.
  // R520: the family's one size, whatever the frames say.
  r.pictureWidth = qfr ? (stream ? 0 : fk.width) : r520 ? 352 : width;
  r.pictureHeight = qfr ? (stream ? 0 : fk.height) : r520 ? 288 : height;
  r.hasPictureSize = true;
  r.hasFileInfo = !stream;
  FileInfoTruth& info = r.info;
  if (stream) {
    info.dataStart = 0;
  } else if (qfr) {
    info.dataStart = static_cast<uint32_t>(fk.offset);
    info.firstFrameNumber = fk.frameNumber;
    info.firstTimeStamp = fk.timeStamp;
    info.lastFrameNumber = last.frameNumber;
    info.lastTimeStamp = last.timeStamp;
    r.hasStartTime = true;
    const DateTime& d = fk.dateTime;
    r.startTime = {d.year, d.month, d.weekday, d.day, d.hour, d.minute, d.second, d.millisecond};
  } else if (palor) {
    info.fileSizeLow = static_cast<uint32_t>(r.bytes.size());
    info.fileSizeNearEnd = true;
    info.scanStopMin = static_cast<uint32_t>(last.offset);
    info.dataStart = static_cast<uint32_t>(fk.offset);
    info.firstFrameNumber = fk.frameNumber;
    info.lastFrameNumber = last.frameNumber - 1;
    info.firstTimeStamp = 0;
    info.lastTimeStamp = r.frameDuration * (info.lastFrameNumber - info.firstFrameNumber);
  }
  if (qfr || palor) {
    for (size_t i = r.firstKey; i < r.frames.size(); ++i) {
      const FrameTruth& t = r.frames[i];
      if (!t.key) continue;
      if (qfr)
        r.keyIndex.push_back({static_cast<uint32_t>(t.offset), t.frameNumber - fk.frameNumber, t.timeStamp - fk.timeStamp});
      else
        r.keyIndex.push_back({static_cast<uint32_t>(t.offset), t.frameNumber - fk.frameNumber,
                              (t.frameNumber - fk.frameNumber) * r.frameDuration});
    }
  }

  // Tables written after the chunks.
  if (o.kind == Kind::Qfr1802IndexFile) {
    PutLe32(r.bytes, 0, 0xC0008000u);
    size_t at = 4;
    for (const ChunkTruth& c : r.chunks) {
      if (at + 4 > kTableBytes) break;
      const bool key = c.kind == ChunkKind::Video && r.frames[c.item].key;
      const uint32_t type = c.kind == ChunkKind::Audio ? 0x4000 : key ? 0xC000 : 0x8000;
      PutLe32(r.bytes, at, (std::min<uint32_t>(c.size, 0xFFFC) & 0xFFFC) | type << 16);
      at += 4;
    }
  }
  if (r520) {
    PutLe32(r.bytes, 0, 0xC0008000u);
    size_t at = 4;
    uint32_t counted = 1;  // the table itself is frame 0
    r.keyIndex.push_back({0xFFFF8000u, 0, 0});
    for (size_t i = 0; i < r.frames.size(); ++i) {
      const FrameTruth& t = r.frames[i];
      const uint8_t* frame = r.bytes.data() + t.offset;  // the frame alone, its payload copy perhaps dropped
      const uint16_t lengthWord = static_cast<uint16_t>(frame[0] | frame[1] << 8);
      PutLe32(r.bytes, at, lengthWord | (t.key ? 0xC000u : 0x8000u) << 16);
      at += 4;
      if (t.key)
        r.keyIndex.push_back({static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(lengthWord))), counted,
                              counted * 40});
      ++counted;
      if (o.r520SkipEntry && i == 1) {  // an entry that is no frame and has no data
        PutLe32(r.bytes, at, 0x0400u | 0x4000u << 16);
        at += 4;
      }
    }
    info.fileSizeWords = false;
    info.dataStart = kTableBytes;
    info.firstFrameNumber = 0;
    info.firstTimeStamp = 0;
    info.lastFrameNumber = counted;
    info.lastTimeStamp = counted * 40;
  }

  // A headerless 0x1802 file must not look like PALOR chunks to detection.
  if (o.kind == Kind::Qfr1802RawFile && !o.vorpdaxe) {
    const uint8_t* p = r.bytes.data() + r.frames[0].offset;
    if (Le32(p + 4) == 25 && Le32(p + 12) == (Le32(p + 16) & 0xFFFC))
      return Fail(error, "first chunk reads as a headerless PALOR chunk");
  }
  CountStrayIds(r);
  *out = std::move(r);
  return true;
}

}  // namespace kz::rec
