// kzplay export: frames to PNG/BMP, video to Y4M or MP4, the sound to WAV,
// key frames as one sheet; each over a range of play time.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "commands.h"
#include "image.h"
#include "mp4_writer.h"
#include "progress.h"
#include "pull_pictures.h"
#include "pull_recording.h"
#include "output_file.h"
#include "sound.h"
#include "time_parse.h"

namespace kzplay {
namespace {

// Play times, in ms, of the frames an export takes (both ends included).
struct TimeRange {
  uint32_t fromMs = 0;
  uint32_t toMs = 0xFFFFFFFF;
  bool Holds(uint32_t t) const { return t >= fromMs && t <= toMs; }
};

std::string Y4mHeader(const PulledPicture& p, const PullRecording& rec) {
  Rational rate = rec.FrameRate();
  if (!rate.den) rate = {25, 1};
  // The player's pictures are full range.
  char header[160];
  std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", p.width,
                p.height, rate.num, rate.den);
  return header;
}


int WriteFailed(const std::string& why) {
  std::fprintf(stderr, "kzplay: %s\n", why.c_str());
  return kExitWriteFailed;
}

// Nothing to export: an empty range, or a stream the recording lacks. The
// same answer for every family.
int NothingToExport(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), why.c_str());
  return kExitUnreadable;
}

// A picture the outputs cannot carry as the recording gives it: the
// input's fault, named by its frame.
int BadPicture(const std::string& path, const PulledPicture& p, const std::string& why) {
  std::fprintf(stderr, "kzplay: %s: frame %u (%d x %d): %s\n", path.c_str(), p.frameNumber, p.width, p.height,
               why.c_str());
  return kExitDamaged;
}

int ReadFailed(const std::string& path, int32_t code) {
  std::fprintf(stderr, "kzplay: %s: reading it failed: %s\n", path.c_str(), KZ_ErrorText(code));
  return kExitDamaged;
}

// The sound of the range, decoded by the library at the rate it was
// recorded: the sound chunks that follow the frames of the range. Without
// sound in the range, a required sound is an error; else none is taken.
int SoundOfRange(const PullRecording& rec, const TimeRange& range, const std::string& path, bool required,
                 std::vector<int16_t>* samples, uint32_t* rate) {
  auto none = [&](const std::string& why) { return required ? NothingToExport(path, "no sound to export: " + why) : 0; };
  const KZ_DEMUX_INFO& info = rec.info();
  if (info.soundCodec == KZ_SOUND_NONE) return none("this recording family carries no sound");
  if (info.soundChunks == 0 || rec.keys().empty()) return none("the recording holds no sound chunk");
  struct Decoder {
    KZ_DEMUX_DECODER handle = nullptr;
    ~Decoder() { KZ_DEMUX_DecoderClose(handle); }
  } owned;
  if (KZ_DEMUX_DecoderOpen(info.family, KZ_DECODE_PLAYER, &owned.handle) != KZ_ERR_NONE)
    return ReadFailed(path, KZ_ERR_NO_MEMORY);
  KZ_DEMUX_DECODER decoder = owned.handle;
  if (const int32_t rc = KZ_DEMUX_SeekFrame(rec.demuxer(), rec.keys()[rec.GroupAt(range.fromMs)].frameNumber, nullptr))
    return ReadFailed(path, rc);
  Progress progress("sound", std::min(range.toMs, info.durationMs));
  for (;;) {
    KZ_PACKET p;
    const int32_t rc = KZ_DEMUX_Read(rec.demuxer(), &p);
    if (rc == KZ_ERR_END) break;
    if (rc != KZ_ERR_NONE) return ReadFailed(path, rc);
    if (p.kind == KZ_PACKET_VIDEO) progress.Update(p.timeMs);
    if (p.kind == KZ_PACKET_VIDEO && p.timeMs > range.toMs) break;
    if (p.kind != KZ_PACKET_SOUND || !range.Holds(p.timeMs)) continue;
    KZ_SOUND_BLOCK block;
    if (KZ_DEMUX_DecodeSound(decoder, &p, &block) != KZ_ERR_NONE) continue;
    samples->insert(samples->end(), block.samples, block.samples + block.count);
    *rate = block.sampleRate;
  }
  if (samples->empty()) return none("no sound chunk in the range");
  return kExitOk;
}

int ExportWav(const PullRecording& rec, const TimeRange& range, const std::string& path, const std::string& out) {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  if (int code = SoundOfRange(rec, range, path, true, &samples, &rate)) return code;
  std::string why;
  if (!WriteWav(out, samples, rate, &why)) return WriteFailed(why);
  std::fprintf(stderr, "kzplay: %zu sound samples written (%s, %u a second)\n", samples.size(),
               SoundName(rec.info().soundCodec), rate);
  return kExitOk;
}

// Play times of the sheet's tiles: every interval, or tiles of them evenly
// over the range, or else the key frames, at most 16 of them evenly chosen.
std::vector<uint32_t> SheetTimes(const PullRecording& rec, const TimeRange& range, uint32_t tiles, uint32_t interval) {
  constexpr uint32_t kMaxTiles = 1000, kKeyTiles = 16;
  const uint32_t from = range.fromMs, to = std::min(range.toMs, rec.info().durationMs);
  std::vector<uint32_t> times;
  if (to < from) return times;
  if (interval) {
    for (uint64_t t = from; t <= to && times.size() < kMaxTiles; t += interval) times.push_back(static_cast<uint32_t>(t));
  } else if (tiles) {
    for (uint32_t i = 0; i < std::min(tiles, kMaxTiles); ++i)
      times.push_back(from + static_cast<uint32_t>(uint64_t{to - from} * i / tiles));
  } else {
    std::vector<uint32_t> keys;
    for (const KZ_KEY_FRAME& k : rec.keys())
      if (range.Holds(k.timeMs)) keys.push_back(k.timeMs);
    if (keys.size() <= kKeyTiles) return keys;
    for (uint32_t i = 0; i < kKeyTiles; ++i) times.push_back(keys[keys.size() * i / kKeyTiles]);
  }
  return times;
}

constexpr int kTileWidth = 176;
// A sheet past this many pixels is refused rather than allocated.
constexpr uint64_t kMaxSheetPixels = 100000000;

struct ExportSettings {
  std::string path, frames, format = "png", y4m, mp4, sheet, wav;
  std::string vcodec, preset, labels = "play";
  int crf = -1;
  ClockZone zone;
  uint32_t every = 1, columns = 4, tiles = 0;
  unsigned threads = DefaultThreads();
  std::string from, to, duration, interval;
  bool keys = false, overwrite = false, neverOverwrite = false;
};

// The encoder the command line chose, before the picture size is known.
Mp4Settings Mp4Choices(const ExportSettings& o) {
  Mp4Settings s;
  s.vcodec = o.vcodec;
  s.crf = o.crf;
  s.preset = o.preset;
  return s;
}

// --from and --to as play times of this recording: a wall-clock time counts
// from its start. False after the message.
bool ResolveRange(const ExportSettings& o, const PullRecording& rec, TimeRange* range) {
  const std::pair<const std::string*, uint32_t*> ends[] = {{&o.from, &range->fromMs}, {&o.to, &range->toMs}};
  for (const auto& end : ends) {
    TimeArg t;
    if (end.first->empty() || !ParseTimeArg(*end.first, &t)) continue;
    int64_t ms = t.ms;
    if (t.wall) {
      if (!rec.StartWallMs()) {
        std::fprintf(stderr, "kzplay: %s: %s is a wall-clock time, and the recording has no start time\n",
                     o.path.c_str(), end.first->c_str());
        return false;
      }
      ms -= rec.StartWallMs();
    }
    *end.second = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(ms, 0xFFFFFFFF)));
  }
  if (!o.to.empty() && range->toMs < range->fromMs) {
    std::fprintf(stderr, "kzplay export: --to %s comes before --from %s\n", o.to.c_str(), o.from.c_str());
    return false;
  }
  if (!o.duration.empty()) {
    TimeArg d;
    if (!ParseTimeArg(o.duration, &d) || d.wall) {
      std::fprintf(stderr, "kzplay export: -t takes a duration, not a wall-clock time\n");
      return false;
    }
    range->toMs = static_cast<uint32_t>(std::min<int64_t>(int64_t{range->fromMs} + d.ms, 0xFFFFFFFF));
  }
  // The end is exclusive, as ffmpeg's -to and -t: --from 10 --to 12 is two
  // seconds. Inside, the range holds its last millisecond.
  if (!o.to.empty() || !o.duration.empty()) {
    if (range->toMs == range->fromMs) {
      std::fprintf(stderr, "kzplay: %s: no frame in the range: it ends where it begins (%s)\n", o.path.c_str(),
                   FormatOffset(range->fromMs).c_str());
      return false;
    }
    --range->toMs;
  }
  return true;
}

// A tile's label: its play time, or (--labels wall) the recorder's time of
// day, which is what fits a tile.
std::string TileLabel(const ExportSettings& o, const PullRecording& rec, uint32_t timeMs) {
  if (o.labels != "wall") return FormatOffset(timeMs);
  return FormatWall(rec.StartWallMs() + timeMs).substr(11);
}

// The sheet's tiles, decoded on the export's threads, each scaled at once so
// that big pictures are never all held. False when none could be decoded.
bool SheetTiles(const ExportSettings& o, const PullRecording& rec, const TimeRange& range,
                const std::vector<uint32_t>& times, std::vector<RgbImage>* tiles, std::vector<std::string>* labels,
                uint32_t* decoded) {
  const unsigned threads = o.threads;
  std::vector<RgbImage> scaled(times.size());
  std::vector<uint32_t> shownAt(times.size(), 0), counts(times.size(), 0);
  PictureNeeds rgb;
  rgb.rgb = true;
  ParallelFor(rec, times.size(), threads, [&](PullWorker& w, size_t i) {
    // The first picture at or after the tile's time, within 10 s.
    const uint32_t t = times[i], limit = std::min<uint32_t>(range.toMs, t > 0xFFFFFFFFu - 10000 ? 0xFFFFFFFFu : t + 10000);
    PulledPicture p;
    if (!DecodePictureAt(w, rec, t, limit, rgb, &p, &counts[i])) return;
    scaled[i] = ScaleToWidth(RgbPicture(p), kTileWidth);
    shownAt[i] = p.timeMs;
  });
  for (size_t i = 0; i < times.size(); ++i) {
    *decoded += counts[i];
    if (scaled[i].width == 0) continue;
    tiles->push_back(std::move(scaled[i]));
    labels->push_back(TileLabel(o, rec, shownAt[i]));
  }
  return !tiles->empty();
}

int Export(const ExportSettings& o) {
  if (o.frames.empty() && o.y4m.empty() && o.mp4.empty() && o.sheet.empty() && o.wav.empty()) {
    std::fprintf(stderr, "kzplay export: give at least one of --frames=DIR --y4m=OUT --mp4=OUT --sheet=OUT --wav=OUT\n");
    return kExitUsage;
  }
  // A directory of pictures has no stream form, and a PNG is written whole.
  if (o.frames == "-" || o.sheet == "-") {
    std::fprintf(stderr, "kzplay export: --%s cannot go to standard output (-): only --y4m, --mp4 and --wav stream\n",
                 o.frames == "-" ? "frames" : "sheet");
    return kExitUsage;
  }
  if ((o.y4m == "-") + (o.mp4 == "-") + (o.wav == "-") > 1) {
    std::fprintf(stderr, "kzplay export: only one output can go to standard output (-)\n");
    return kExitUsage;
  }
  SetOverwrite(o.overwrite ? Overwrite::kYes : o.neverOverwrite ? Overwrite::kNever : Overwrite::kRefuse);
  // Every named output is checked before any work is done.
  for (const std::string* out : {&o.y4m, &o.mp4, &o.sheet, &o.wav}) {
    std::string refused = out->empty() ? "" : RefusedOutput(*out);
    if (!refused.empty()) return WriteFailed(refused);
  }
  uint32_t intervalMs = 0;
  TimeArg interval;
  if (!o.interval.empty()) {
    if (!ParseTimeArg(o.interval, &interval) || interval.wall || interval.ms <= 0 || interval.ms > 0xFFFFFFFF) {
      std::fprintf(stderr, "kzplay export: --interval must be a duration longer than 0\n");
      return kExitUsage;
    }
    intervalMs = static_cast<uint32_t>(interval.ms);
  }
  PullRecording rec;
  if (int code = OpenPull(o.path, &rec)) return code;
  const std::string& path = o.path;
  const KZ_DEMUX_INFO& info = rec.info();
  TimeRange range;
  if (!ResolveRange(o, rec, &range)) return kExitUsage;
  if (range.fromMs > info.durationMs)
    return NothingToExport(path, "no frame in the range: --from " + FormatOffset(range.fromMs) +
                                     " is past the end (the recording lasts " + FormatOffset(info.durationMs) + ")");
  if (rec.keys().empty()) {
    std::fprintf(stderr, "kzplay: %s: no key frame in it, so no picture can be decoded\n", path.c_str());
    return kExitDamaged;
  }
  if (!o.wav.empty()) {
    if (int code = ExportWav(rec, range, path, o.wav)) return code;
    if (o.frames.empty() && o.y4m.empty() && o.mp4.empty() && o.sheet.empty()) return kExitOk;
  }

  // The sheet's size is known from the picture size before any decoding.
  std::vector<uint32_t> sheetTimes;
  if (!o.sheet.empty() && o.labels == "wall" && !rec.StartWallMs()) {
    std::fprintf(stderr, "kzplay: %s: --labels wall needs the recorder's clock, and the recording has no start time\n",
                 path.c_str());
    return kExitUsage;
  }
  if (!o.sheet.empty()) {
    sheetTimes = SheetTimes(rec, range, o.tiles, intervalMs);
    const uint64_t tiles = sheetTimes.size(), cols = std::min<uint64_t>(tiles, o.columns);
    const uint64_t tileHeight = TileHeight(info.width ? info.width : 352, info.height ? info.height : 288, kTileWidth);
    const uint64_t rows = (tiles + o.columns - 1) / o.columns;
    const uint64_t pixels = (cols * (kTileWidth + 4) + 4) * (rows * (tileHeight + 4) + 4);
    if (pixels > kMaxSheetPixels) {
      std::fprintf(stderr, "kzplay: %s: a sheet of %llu tiles of %d x %llu would have %llu pixels, more than %llu; "
                   "ask for fewer --tiles or a longer --interval\n", path.c_str(), static_cast<unsigned long long>(tiles),
                   kTileWidth, static_cast<unsigned long long>(tileHeight), static_cast<unsigned long long>(pixels),
                   static_cast<unsigned long long>(kMaxSheetPixels));
      return kExitUsage;
    }
  }

  const uint32_t every = o.every;
  const std::string& frameDir = o.frames;
  const std::string& format = o.format;
  OutputFile y4m;
  if (!o.y4m.empty() && !y4m.Open(o.y4m)) return WriteFailed(y4m.error());
  // MP4: opened at the first picture, which gives its size; the sound of the
  // range goes with it.
  OutputFile mp4File;
  const bool mp4ToStdout = o.mp4 == "-";
  std::unique_ptr<Mp4Writer> mp4;
  std::vector<int16_t> mp4Sound;
  uint32_t mp4Rate = 0, firstMs = 0;
  if (!o.mp4.empty()) {
    std::string unavailable = Mp4Unavailable();
    if (!unavailable.empty()) return NothingToExport(path, "no MP4: " + unavailable);
    const std::string refused = Mp4SettingsRefused(Mp4Choices(o));
    if (!refused.empty()) {
      std::fprintf(stderr, "kzplay export: %s\n", refused.c_str());
      return kExitUsage;
    }
    if (!mp4ToStdout && !mp4File.Reserve(o.mp4)) return WriteFailed(mp4File.error());
    // Sound goes with the pictures where the range has it; an MP4 without
    // it is still an MP4 of the range.
    if (int code = SoundOfRange(rec, range, path, false, &mp4Sound, &mp4Rate)) return code;
  }
  std::string failure;  // the first write failure, with its file and cause
  int badPicture = 0;   // the exit code of a picture the outputs cannot carry
  uint32_t index = 0, written = 0;
  int width = 0, height = 0;
  Progress progress("export", std::min(range.toMs, info.durationMs));
  const bool video = !o.y4m.empty() || !o.mp4.empty();
  RangeRequest request;
  request.fromMs = range.fromMs;
  request.toMs = range.toMs;
  request.keysOnly = o.keys && !video;
  request.needs.i420 = video;
  request.needs.rgb = !frameDir.empty();
  request.threads = o.threads;
  RangeOutcome outcome;
  if (video || !frameDir.empty())
    outcome = DecodeRange(rec, request, [&](const PulledPicture& p) {
      progress.Update(p.timeMs);
      if (++index == 1) width = p.width, height = p.height;
      // A video file has one picture size; a picture of another would make a
      // stream that lies about its frames.
      if (video && (p.width != width || p.height != height)) {
        badPicture = BadPicture(path, p, "its size differs from the first picture's (" + std::to_string(width) +
                                             " x " + std::to_string(height) + "); a video file holds one size");
        return false;
      }
      if (!o.y4m.empty()) {
        if (index == 1) y4m.Print(Y4mHeader(p, rec).c_str());
        if (!y4m.Print("FRAME\n") || !y4m.Write(p.i420, p.i420Bytes)) failure = y4m.error();
      }
      if (!o.mp4.empty() && failure.empty()) {
        if (index == 1) {
          if (p.width % 2 || p.height % 2) {
            badPicture = BadPicture(path, p, "MP4's 4:2:0 pictures need an even width and height");
            return false;
          }
          Mp4Settings settings = Mp4Choices(o);
          // A pipe cannot be gone back over to write the index at the end.
          settings.fragmented = mp4ToStdout || !mp4File.seekable();
          settings.width = p.width;
          settings.height = p.height;
          Rational rate = rec.FrameRate();
          if (rate.den) settings.rateNum = rate.num, settings.rateDen = rate.den;
          // The clip's own start: its first picture, on the recorder's clock.
          if (rec.StartWallMs()) settings.creationTime = IsoUtc(rec.StartWallMs() + p.timeMs, o.zone);
          settings.sampleRate = mp4Sound.empty() ? 0 : mp4Rate;
          firstMs = p.timeMs;
          std::string why;
          mp4 = OpenMp4(mp4ToStdout ? "pipe:1" : mp4File.temporaryPath(), settings, &why);
          if (mp4) mp4->AddSound(mp4Sound.data(), mp4Sound.size());
          else failure = "writing " + o.mp4 + " failed: " + why;
        }
        if (mp4 && !mp4->AddPicture(p.i420, p.i420Bytes, p.timeMs - firstMs))
          failure = "writing " + o.mp4 + " failed: " + mp4->error();
      }
      if (!frameDir.empty() && failure.empty() && (!o.keys || p.key) && (index - 1) % every == 0) {
        char name[64];
        std::snprintf(name, sizeof name, "-%06u.%s", p.frameNumber, format == "bmp" ? "bmp" : "png");
        std::string why;
        if (WriteImage(frameDir + "/" + Stem(path) + name, RgbPicture(p), &why)) ++written;
        else failure = why;
      }
      return failure.empty();
    });
  if (badPicture) return badPicture;
  if (!failure.empty()) return WriteFailed(failure);
  if (outcome.readError) return ReadFailed(path, outcome.readError);
  if (mp4 && !mp4->Finish()) return WriteFailed("writing " + o.mp4 + " failed: " + mp4->error());
  uint32_t decoded = outcome.decoded;
  std::vector<RgbImage> tiles;
  if (!o.sheet.empty()) {
    std::vector<std::string> labels;
    if (!sheetTimes.empty() && !SheetTiles(o, rec, range, sheetTimes, &tiles, &labels, &decoded)) {
      std::fprintf(stderr, "kzplay: %s: no picture for the sheet could be decoded\n", path.c_str());
      return kExitDamaged;
    }
    std::string why;
    if (!tiles.empty() && !WriteImage(o.sheet, ContactSheet(tiles, labels, static_cast<int>(o.columns), kTileWidth), &why))
      return WriteFailed(why);
  }
  if ((video || !frameDir.empty()) && index == 0) {
    if (outcome.undecodable) {
      std::fprintf(stderr, "kzplay: %s: no picture could be decoded\n", path.c_str());
      return kExitDamaged;
    }
    return NothingToExport(path, "no frame in the range " + FormatOffset(range.fromMs) + " to " +
                                     (range.toMs == 0xFFFFFFFF ? std::string("the end") : FormatOffset(range.toMs + 1)));
  }
  if (o.sheet.empty() == false && tiles.empty() && index == 0)
    return NothingToExport(path, "no frame in the range for the sheet");
  // Complete: the outputs take their names.
  if (!o.y4m.empty() && !y4m.Commit()) return WriteFailed(y4m.error());
  if (mp4 && !mp4ToStdout && !mp4File.Commit()) return WriteFailed(mp4File.error());
  std::fprintf(stderr, "kzplay: %u frames decoded, %u in the range, %u pictures written, %zu tiles on the sheet\n",
               decoded, index, written, tiles.size());
  return kExitOk;
}

}  // namespace

Command AddExport(CLI::App& app) {
  auto o = std::make_shared<ExportSettings>();
  CLI::App* cmd = app.add_subcommand("export", "converts FILE, or the range of it between --from and --to");
  cmd->add_option("FILE", o->path, "the recording (- for standard input)")->required();
  CLI::Validator time(
      [](std::string& text) {
        TimeArg t;
        return ParseTimeArg(text, &t) ? std::string()
                                      : "not a time (milliseconds, [HH:]MM:SS[.mmm] or YYYY-MM-DDTHH:MM:SS): " + text;
      },
      "TIME");
  cmd->add_option("--from", o->from, "the first play time exported (default: the start)")->check(time);
  CLI::Option* to = cmd->add_option("--to", o->to, "where the export ends, itself not included, as ffmpeg's -to "
                                                   "(default: the end)")->check(time);
  cmd->add_option("-t,--duration", o->duration, "how long the export lasts from --from, as ffmpeg's -t")
      ->check(time)->excludes(to);
  cmd->add_option("--frames", o->frames, "a picture file per frame into DIR");
  cmd->add_option("--format", o->format, "of the pictures: png or bmp")->check(CLI::IsMember({"png", "bmp"}));
  cmd->add_option("--every", o->every, "every N-th frame only")->check(CLI::Range(1u, 1000000u));
  cmd->add_flag("--keys", o->keys, "key frames only (for --frames alone, nothing else is decoded)");
  cmd->add_option("--threads", o->threads, "key-frame groups decoded at once (default: the machine's cores)")
      ->check(CLI::Range(1u, 256u));
  cmd->add_option("--y4m", o->y4m, "the video as YUV4MPEG2 (- for standard output)");
  cmd->add_option("--mp4", o->mp4, "the video as MP4 (- for standard output; to standard output or a named pipe as fragmented MP4)");
  cmd->add_option("--vcodec", o->vcodec, "MP4's video codec: h264 (libx264, the default where there) or mpeg4")
      ->check(CLI::IsMember({"h264", "mpeg4"}));
  cmd->add_option("--crf", o->crf, "H.264's constant rate factor: 0 (lossless) to 51 (smallest), default 20")
      ->check(CLI::Range(0, 51));
  cmd->add_option("--preset", o->preset, "libx264's speed against size, ultrafast to placebo (default veryfast)")
      ->check(CLI::IsMember({"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
                             "veryslow", "placebo"}));
  cmd->add_option("--wav", o->wav, "the sound as 16-bit PCM (- for standard output)");
  cmd->add_option("--sheet", o->sheet, "the key frames on one contact sheet (PNG)");
  cmd->add_option("--labels", o->labels, "what the tiles say: play (the play time, the default) or wall (the "
                                         "recorder's time of day)")->check(CLI::IsMember({"play", "wall"}));
  cmd->add_option("--columns", o->columns, "tiles a row on the sheet")->check(CLI::Range(1u, 64u));
  CLI::Option* tiles = cmd->add_option("--tiles", o->tiles, "N tiles evenly over the range (default: the key frames, "
                                                            "at most 16)")->check(CLI::Range(1u, 1000u));
  cmd->add_option("--interval", o->interval, "a tile every TIME")->check(time)->excludes(tiles);
  AddTimeZone(cmd, &o->zone);
  CLI::Option* yes = cmd->add_flag("-y,--overwrite", o->overwrite, "replace outputs that exist");
  cmd->add_flag("-n,--no-overwrite", o->neverOverwrite, "never replace an output that exists")->excludes(yes);
  return [o] { return Export(*o); };
}

}  // namespace kzplay
