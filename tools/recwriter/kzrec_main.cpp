// kzrec: writes recordings of every family and kind, with their ground truth,
// and the seed corpora of the formats fuzz targets.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "damage.h"
#include "recording_writer.h"

namespace {

using kz::rec::Kind;
using kz::rec::Recording;
using kz::rec::RecordingOptions;

void Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage:\n"
               "  kzrec write KIND OUT [options]   write a recording (stream kinds: header block, then data)\n"
               "  kzrec seeds DIR                  one small file per kind (and damaged ones) for fuzzing\n"
               "  kzrec kinds                      list the kinds\n"
               "options:\n"
               "  --frames N --gop N --lead N      frames, key-frame distance, predicted frames first\n"
               "  --width W --height H             picture size\n"
               "  --first-number N --gap I:N       first frame number; N numbers skipped before frame I\n"
               "  --start YYYY-MM-DDTHH:MM:SS[.mmm] date and time of the first frame (QFR)\n"
               "  --osd date,ascii,wide,caption,eight,oversize,none\n"
               "  --ext 0|1|2                      extFlag clear, set, alternating\n"
               "  --ptype N                        frameType of predicted frames (QFR)\n"
               "  --audio-every N --audio-bytes N --no-tail --codec alaw|g722\n"
               "                                   (--audio-every 1: 320 A-law or 240 G.722 bytes are 40 ms;\n"
               "                                   without --audio-bytes each chunk lasts as long as its frames)\n"
               "  --payload MIN:MAX                fill-frame sizes\n"
               "  --encoded                        coded pictures from the encoder (when built)\n"
               "  --frames-file F                  wrap kzenc's coded frames (word form) instead; their frame\n"
               "                                   words give the key frames; --width and --height their size,\n"
               "                                   --frames N takes the first N\n"
               "  --sound-wav W                    sound from W, mono 16-bit PCM at 8000 Hz (A-law: 0x1801,\n"
               "                                   0x1501) or 16000 Hz (G.722: 0x1802), then silence\n"
               "  --palflag 0|1 --chunk 16|24 --audio-kind N\n"
               "  --size-coding plain|odd-width|odd-height|odd-both\n"
               "  --no-vorpdaxe                    raw 0x1802 file without header area\n"
               "  --seed S --split --truth         separate header file (OUT.hdr); print the truth\n");
}

bool ParseOsd(const char* list, uint32_t* flags) {
  *flags = 0;
  std::string s(list);
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = s.find(',', start) == std::string::npos ? s.size() : s.find(',', start);
    const std::string w = s.substr(start, end - start);
    if (w == "date") *flags |= kz::rec::kOsdDate;
    else if (w == "ascii") *flags |= kz::rec::kOsdAscii;
    else if (w == "wide") *flags |= kz::rec::kOsdWide;
    else if (w == "caption") *flags |= kz::rec::kOsdCaption;
    else if (w == "eight") *flags |= kz::rec::kOsdEight;
    else if (w == "oversize") *flags |= kz::rec::kOsdOversize;
    else if (w != "none" && !w.empty()) return false;
    start = end + 1;
  }
  return true;
}

bool WriteOut(const std::string& path, const Recording& rec, bool split) {
  if (!kz::rec::IsStreamKind(rec.kind)) return kz::rec::SaveFile(path, rec.bytes);
  if (split) return kz::rec::SaveFile(path + ".hdr", rec.header) && kz::rec::SaveFile(path, rec.bytes);
  std::vector<uint8_t> all = rec.header;
  all.insert(all.end(), rec.bytes.begin(), rec.bytes.end());
  return kz::rec::SaveFile(path, all);
}

// Sound bytes that last as long as the frames between two audio chunks:
// A-law is 8,000 bytes a second, G.722 at 48 kbit/s 6,000 (16,000 samples).
uint32_t ConsistentAudioBytes(const RecordingOptions& o) {
  const bool palor = kz::rec::IsPalorKind(o.kind);
  const uint32_t frameMs = palor ? (o.palFlag ? 40 : 33) : o.frameInterval;
  const kz::rec::AudioCodec codec = kz::rec::FamilyCodec(o.kind);
  const uint32_t ms = frameMs * o.audioEvery;
  // G.722 travels in whole groups of three bytes (four codewords).
  const uint32_t bytes = codec == kz::rec::AudioCodec::G722 ? ms * 6 / 3 * 3 : ms * 8;
  return std::min<uint32_t>(bytes, 2048 / 3 * 3);
}

int Write(int argc, char** argv) {
  if (argc < 4) {
    Usage();
    return 2;
  }
  Kind kind;
  if (!kz::rec::KindFromName(argv[2], &kind)) {
    std::fprintf(stderr, "kzrec: unknown kind %s\n", argv[2]);
    return 2;
  }
  RecordingOptions o = kz::rec::DefaultOptions(kind);
  const std::string out = argv[3];
  bool split = false, truth = false, audioBytesGiven = false, sizeGiven = false, framesGiven = false;
  std::vector<std::string> patternOptions;  // what only the painted frames use
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kzrec: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&]() { return static_cast<uint32_t>(std::strtoul(value(), nullptr, 0)); };
    if (a == "--frames") o.frameCount = number(), framesGiven = true;
    else if (a == "--gop") o.gop = number(), patternOptions.push_back(a);
    else if (a == "--lead") o.leadingPredicted = number(), patternOptions.push_back(a);
    else if (a == "--width") o.width = number(), sizeGiven = true;
    else if (a == "--height") o.height = number(), sizeGiven = true;
    else if (a == "--first-number") o.firstFrameNumber = number();
    else if (a == "--start") {
      unsigned y, mo, d, h, mi, sec, ms = 0;
      if (std::sscanf(value(), "%u-%u-%uT%u:%u:%u.%u", &y, &mo, &d, &h, &mi, &sec, &ms) < 6) return 2;
      o.startDate = {static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                     static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(sec),
                     static_cast<uint16_t>(ms)};
    }
    else if (a == "--gap") {
      unsigned at = 0, n = 0;
      if (std::sscanf(value(), "%u:%u", &at, &n) != 2) return 2;
      o.frameNumberGaps.push_back({at, n});
    } else if (a == "--osd") {
      if (!ParseOsd(value(), &o.osd)) return 2;
    } else if (a == "--ext") o.extMode = number();
    else if (a == "--ptype") o.predictedFrameType = number();
    else if (a == "--audio-every") o.audioEvery = number();
    else if (a == "--audio-bytes") o.audioBytes = number(), audioBytesGiven = true;
    else if (a == "--no-tail") o.tailAudio = false;
    else if (a == "--codec") {
      const std::string c = value();
      if (c == "g722") o.codec = kz::rec::AudioCodec::G722;
      else if (c == "alaw") o.codec = kz::rec::AudioCodec::ALaw;
      else {
        std::fprintf(stderr, "kzrec: --codec alaw or g722, not %s\n", c.c_str());
        return 2;
      }
    } else if (a == "--payload") {
      unsigned lo = 0, hi = 0;
      if (std::sscanf(value(), "%u:%u", &lo, &hi) != 2) return 2;
      o.payloadMin = lo;
      o.payloadMax = hi;
      patternOptions.push_back(a);
    } else if (a == "--encoded") o.encoded = true, patternOptions.push_back(a);
    else if (a == "--frames-file") o.framesFile = value();
    else if (a == "--sound-wav") o.soundWav = value();
    else if (a == "--palflag") o.palFlag = number();
    else if (a == "--chunk") o.palorChunkHeader = number();
    else if (a == "--audio-kind") o.audioKind = number();
    else if (a == "--size-coding") {
      const std::string c = value();
      using SC = RecordingOptions::SizeCoding;
      o.sizeCoding = c == "odd-width" ? SC::OddWidth : c == "odd-height" ? SC::OddHeight
                   : c == "odd-both" ? SC::OddBoth : SC::Plain;
    } else if (a == "--no-vorpdaxe") o.vorpdaxe = false;
    else if (a == "--seed") o.seed = number();
    else if (a == "--split") split = true;
    else if (a == "--truth") truth = true;
    else {
      std::fprintf(stderr, "kzrec: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (kind == Kind::R520File && sizeGiven && (o.width != 352 || o.height != 288)) {
    std::fprintf(stderr, "kzrec: R520 recordings are 352x288; --width and --height cannot change that\n");
    return 2;
  }
  if (kind == Kind::R520File && (o.audioEvery || audioBytesGiven)) {
    std::fprintf(stderr, "kzrec: R520 recordings (0x6001) carry no sound; --audio-every and --audio-bytes do not apply\n");
    return 2;
  }
  if (!o.framesFile.empty()) {
    if (!patternOptions.empty()) {
      std::fprintf(stderr, "kzrec: %s does not apply to --frames-file (the frames are given, with their key flags)\n",
                   patternOptions.front().c_str());
      return 2;
    }
    if (!sizeGiven && kind != Kind::R520File) {
      std::fprintf(stderr, "kzrec: --frames-file needs --width and --height (frames do not carry their size)\n");
      return 2;
    }
    if (!framesGiven) o.frameCount = 0;  // all of them
    if (!truth) o.keepPayloads = false;  // a long recording is held once
  }
  if (!audioBytesGiven && o.audioEvery) o.audioBytes = ConsistentAudioBytes(o);
  std::string invalid;
  if (!kz::rec::CheckOptions(o, &invalid)) {
    std::fprintf(stderr, "kzrec: %s\n", invalid.c_str());
    return 2;
  }
  if (o.encoded && !kz::rec::HaveEncoder()) std::fprintf(stderr, "kzrec: built without the encoder; fill frames\n");
  Recording rec;
  std::string error;
  if (!kz::rec::WriteRecording(o, &rec, &error)) {
    std::fprintf(stderr, "kzrec: %s\n", error.c_str());
    return 1;
  }
  if (!WriteOut(out, rec, split)) {
    std::fprintf(stderr, "kzrec: cannot write %s\n", out.c_str());
    return 1;
  }
  if (truth) std::fputs(kz::rec::DescribeTruth(rec).c_str(), stdout);
  return 0;
}

int Seeds(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  int failures = 0;
  for (Kind kind : kz::rec::AllKinds()) {
    const std::string base = dir + "/" + kz::rec::KindName(kind);
    // An openable recording: QFR files need 16384 bytes, PALOR files 5120.
    RecordingOptions o = kz::rec::DefaultOptions(kind);
    o.frameCount = 24;
    o.gop = 6;
    o.payloadMin = 400;
    o.payloadMax = 800;
    o.osd |= kz::rec::kOsdWide;
    Recording rec;
    if (!kz::rec::WriteRecording(o, &rec) || !WriteOut(base + ".rec", rec, false)) ++failures;
    // A tiny one, for the stream input targets.
    RecordingOptions s = kz::rec::DefaultOptions(kind);
    s.frameCount = 5;
    s.gop = 2;
    s.payloadMin = 8;
    s.payloadMax = 40;
    s.audioBytes = 24;
    Recording small;
    if (!kz::rec::WriteRecording(s, &small) || !WriteOut(base + "-small.rec", small, false)) ++failures;
    // A damaged one.
    kz::rec::DamageInjector inj(rec);
    const uint32_t mid = static_cast<uint32_t>(rec.frames.size() / 2);
    if (kind == Kind::R520File) {
      inj.FlipPayloadBytes(mid, 3, 7);
      inj.Truncate(rec.bytes.size() - 100);
    } else {
      inj.InsertJunk(static_cast<uint32_t>(rec.chunks.size() / 3), 37, 5);
      inj.FlipChunkId(mid);
      inj.ImpossiblePayloadLength(mid + 2);
      if (kz::rec::IsQfrKind(kind)) inj.InsertHeaderBlock(static_cast<uint32_t>(rec.chunks.size() * 2 / 3));
    }
    Recording damaged = rec;
    damaged.bytes = inj.Result().bytes;
    if (!WriteOut(base + "-damaged.rec", damaged, false)) ++failures;
  }
  if (failures) std::fprintf(stderr, "kzrec: %d seed files failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "write") == 0) return Write(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "kinds") == 0) {
    for (Kind k : kz::rec::AllKinds()) std::printf("%s\n", kz::rec::KindName(k));
    return 0;
  }
  Usage();
  return 2;
}
