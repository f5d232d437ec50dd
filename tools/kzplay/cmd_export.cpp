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
#include "recording.h"
#include "output_file.h"
#include "sound.h"
#include "time_parse.h"

namespace kzplay {
namespace {

void Y4mHeader(OutputFile& out, const Picture& p, const RecordingInfo& info) {
  Rational rate = FrameRate(info);
  if (!rate.den) rate = {25, 1};
  // The player's pictures are full range.
  char header[160];
  std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", p.width,
                p.height, rate.num, rate.den);
  out.Print(header);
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
int BadPicture(const std::string& path, const Picture& p, const std::string& why) {
  std::fprintf(stderr, "kzplay: %s: frame %u (%d x %d): %s\n", path.c_str(), p.frameNumber, p.width, p.height,
               why.c_str());
  return kExitDamaged;
}

// The sound of the range as samples. The chunk walk finds every sound
// chunk; they are read straight from the file, with no play clock to wait for.
// Without sound in the range, a required sound is an error; else none is
// taken.
int SoundOfRange(Recording& rec, const RecordingInfo& info, const TimeRange& range, const std::string& path,
                 bool required, std::vector<int16_t>* samples, uint32_t* rate) {
  auto none = [&](const std::string& why) { return required ? NothingToExport(path, "no sound to export: " + why) : 0; };
  std::string unavailable = SoundExportUnavailable(info.family);
  if (!unavailable.empty()) return none(unavailable);
  Progress progress("sound", static_cast<uint32_t>(rec.FileSize() >> 10));
  ChunkWalk walk = rec.WalkChunks(info, [&](uint64_t bytes) { progress.Update(static_cast<uint32_t>(bytes >> 10)); });
  if (walk.sound.empty()) return none("the recording holds no sound chunk");
  SoundBlocks blocks;
  if (!rec.ReadSound(walk, info.family, range, &blocks)) {
    std::fprintf(stderr, "kzplay: %s: reading the sound failed: %s\n", path.c_str(), std::strerror(errno));
    return kExitUnreadable;
  }
  if (blocks.empty()) return none("no sound chunk in the range");
  *samples = DecodeSound(info.family, blocks);
  *rate = WavRate(info.family, samples->size(), info.durationMs);
  return kExitOk;
}

int ExportWav(Recording& rec, const RecordingInfo& info, const TimeRange& range, const std::string& path,
              const std::string& out) {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  if (int code = SoundOfRange(rec, info, range, path, true, &samples, &rate)) return code;
  std::string why;
  if (!WriteWav(out, samples, rate, &why)) return WriteFailed(why);
  std::fprintf(stderr, "kzplay: %zu sound samples written (%s, %u a second)\n", samples.size(), AudioKind(info.family),
               rate);
  return kExitOk;
}

// Play times of the sheet's tiles: every interval, or tiles of them evenly
// over the range, or else the key frames, at most 16 of them evenly chosen.
std::vector<uint32_t> SheetTimes(const RecordingInfo& info, const TimeRange& range, uint32_t tiles, uint32_t interval) {
  constexpr uint32_t kMaxTiles = 1000, kKeyTiles = 16;
  const uint32_t from = range.fromMs, to = std::min(range.toMs, info.durationMs);
  std::vector<uint32_t> times;
  if (to < from) return times;
  if (interval) {
    for (uint64_t t = from; t <= to && times.size() < kMaxTiles; t += interval) times.push_back(static_cast<uint32_t>(t));
  } else if (tiles) {
    for (uint32_t i = 0; i < std::min(tiles, kMaxTiles); ++i)
      times.push_back(from + static_cast<uint32_t>(uint64_t{to - from} * i / tiles));
  } else {
    std::vector<uint32_t> keys;
    for (const KeyFrameEntry& k : info.keyFrames)
      if (range.Holds(k.timeStamp)) keys.push_back(k.timeStamp);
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
  uint32_t every = 1, columns = 4, tiles = 0;
  std::string from, to, interval;
  bool keys = false, overwrite = false, neverOverwrite = false;
};

// --from and --to as play times of this recording: a wall-clock time counts
// from its start. False after the message.
bool ResolveRange(const ExportSettings& o, const RecordingInfo& info, TimeRange* range) {
  const std::pair<const std::string*, uint32_t*> ends[] = {{&o.from, &range->fromMs}, {&o.to, &range->toMs}};
  for (const auto& end : ends) {
    TimeArg t;
    if (end.first->empty() || !ParseTimeArg(*end.first, &t)) continue;
    int64_t ms = t.ms;
    if (t.wall) {
      if (!info.hasStartTime) {
        std::fprintf(stderr, "kzplay: %s: %s is a wall-clock time, and the recording has no start time\n",
                     o.path.c_str(), end.first->c_str());
        return false;
      }
      ms -= WallMs(info.start);
    }
    *end.second = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(ms, 0xFFFFFFFF)));
  }
  if (range->toMs < range->fromMs) {
    std::fprintf(stderr, "kzplay export: --to %s comes before --from %s\n", o.to.c_str(), o.from.c_str());
    return false;
  }
  return true;
}

int Export(const ExportSettings& o) {
  if (o.frames.empty() && o.y4m.empty() && o.mp4.empty() && o.sheet.empty() && o.wav.empty()) {
    std::fprintf(stderr, "kzplay export: give at least one of --frames=DIR --y4m=OUT --mp4=OUT --sheet=OUT --wav=OUT\n");
    return kExitUsage;
  }
  for (const std::string* unstreamable : {&o.mp4, &o.sheet, &o.frames})
    if (*unstreamable == "-") {
      std::fprintf(stderr, "kzplay export: only --y4m and --wav can go to standard output (-)\n");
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
  Recording rec;
  if (int code = OpenRecording(o.path, &rec)) return code;
  const std::string& path = o.path;
  RecordingInfo info = rec.Info();
  TimeRange range;
  if (!ResolveRange(o, info, &range)) return kExitUsage;
  if (range.fromMs > info.durationMs)
    return NothingToExport(path, "no frame in the range: --from " + FormatOffset(range.fromMs) +
                                     " is past the end (the recording lasts " + FormatOffset(info.durationMs) + ")");
  if (!o.wav.empty()) {
    if (int code = ExportWav(rec, info, range, path, o.wav)) return code;
    if (o.frames.empty() && o.y4m.empty() && o.mp4.empty() && o.sheet.empty()) return kExitOk;
  }
  std::set<uint32_t> keyFrames;
  for (const KeyFrameEntry& k : info.keyFrames) keyFrames.insert(k.frameNumber);

  // The sheet's size is known from the picture size before any decoding.
  const int columns = static_cast<int>(o.columns);
  std::vector<uint32_t> sheetTimes;
  if (!o.sheet.empty()) {
    sheetTimes = SheetTimes(info, range, o.tiles, intervalMs);
    const uint64_t tiles = sheetTimes.size(), cols = std::min<uint64_t>(tiles, o.columns);
    const uint64_t tileHeight = TileHeight(info.width, info.height, kTileWidth);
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
  const bool keysOnly = o.keys;
  const std::string& frameDir = o.frames;
  const std::string& format = o.format;
  OutputFile y4m;
  if (!o.y4m.empty() && !y4m.Open(o.y4m)) return WriteFailed(y4m.error());
  // MP4: opened at the first picture, which gives its size; the sound of the
  // range goes with it where this kzplay can decode it.
  OutputFile mp4File;
  std::unique_ptr<Mp4Writer> mp4;
  std::vector<int16_t> mp4Sound;
  uint32_t mp4Rate = 0, firstMs = 0;
  if (!o.mp4.empty()) {
    std::string unavailable = Mp4Unavailable();
    if (!unavailable.empty()) return NothingToExport(path, "no MP4: " + unavailable);
    if (!mp4File.Reserve(o.mp4)) return WriteFailed(mp4File.error());
    // Sound goes with the pictures where the range has it; an MP4 without
    // it is still an MP4 of the range.
    if (int code = SoundOfRange(rec, info, range, path, false, &mp4Sound, &mp4Rate)) return code;
  }
  std::vector<RgbImage> tiles;
  std::string failure;  // the first write failure, with its file and cause
  int badPicture = 0;   // the exit code of a picture the outputs cannot carry
  uint32_t index = 0, written = 0;
  int width = 0, height = 0;
  Progress progress("export", info.frames);
  const bool pictures = !o.y4m.empty() || !o.mp4.empty() || !frameDir.empty();
  uint32_t decoded = !pictures ? 0 : rec.ForEachPicture(info, range, [&](const Picture& p) {
    progress.Update(p.frameNumber);
    if (++index == 1) width = p.width, height = p.height;
    // A video file has one picture size; a picture of another would make a
    // stream that lies about its frames.
    if ((!o.y4m.empty() || !o.mp4.empty()) && (p.width != width || p.height != height)) {
      badPicture = BadPicture(path, p, "its size differs from the first picture's (" + std::to_string(width) + " x " +
                                           std::to_string(height) + "); a video file holds one size");
      return false;
    }
    if (!o.y4m.empty()) {
      if (index == 1) Y4mHeader(y4m, p, info);
      std::vector<uint8_t> planes = Yuy2ToI420(p.yuy2, p.width, p.height);
      if (!y4m.Print("FRAME\n") || !y4m.Write(planes.data(), planes.size())) failure = y4m.error();
    }
    if (!o.mp4.empty() && failure.empty()) {
      if (index == 1) {
        if (p.width % 2 || p.height % 2) {
          badPicture = BadPicture(path, p, "MP4's 4:2:0 pictures need an even width and height");
          return false;
        }
        Mp4Settings settings;
        settings.width = p.width;
        settings.height = p.height;
        Rational rate = FrameRate(info);
        if (rate.den) settings.rateNum = rate.num, settings.rateDen = rate.den;
        settings.creationTime = StartTimeIso(info);
        settings.sampleRate = mp4Sound.empty() ? 0 : mp4Rate;
        firstMs = p.playTimeMs;
        std::string why;
        mp4 = OpenMp4(mp4File.temporaryPath(), settings, &why);
        if (mp4) mp4->AddSound(mp4Sound.data(), mp4Sound.size());
        else failure = "writing " + o.mp4 + " failed: " + why;
      }
      if (mp4 && !mp4->AddPicture(Yuy2ToI420(p.yuy2, p.width, p.height), p.playTimeMs - firstMs))
        failure = "writing " + o.mp4 + " failed: " + mp4->error();
    }
    bool isKey = keyFrames.count(p.frameNumber) != 0;
    if (!frameDir.empty() && failure.empty() && (!keysOnly || isKey) && (index - 1) % every == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "-%06u.%s", p.frameNumber, format == "bmp" ? "bmp" : "png");
      std::string why;
      if (WriteImage(frameDir + "/" + Stem(path) + name, Yuy2ToRgb(p.yuy2, p.width, p.height), &why)) ++written;
      else failure = why;
    }
    return failure.empty();
  });
  bool stalled = rec.stalled();
  if (badPicture) return badPicture;
  if (!failure.empty()) return WriteFailed(failure);
  if (mp4 && !mp4->Finish()) return WriteFailed("writing " + o.mp4 + " failed: " + mp4->error());
  if (!o.sheet.empty()) {
    std::vector<std::string> labels;
    for (uint32_t t : sheetTimes) {
      // The first picture at or after t (within 10 s), from the key frame
      // before it; scaled to the tile at once, so that big pictures are
      // never all held.
      TimeRange near{t, std::min<uint32_t>(range.toMs, t > 0xFFFFFFFFu - 10000 ? 0xFFFFFFFFu : t + 10000)};
      uint32_t got = rec.ForEachPicture(info, near, [&](const Picture& p) {
        tiles.push_back(ScaleToWidth(Yuy2ToRgb(p.yuy2, p.width, p.height), kTileWidth));
        labels.push_back(FormatOffset(p.playTimeMs));
        return false;
      });
      if (!pictures) decoded += got;
      stalled = stalled || rec.stalled();
      // A recording whose frames cannot be decoded fails at the first tile.
      if (tiles.empty()) break;
    }
    std::string why;
    if (!tiles.empty() && !WriteImage(o.sheet, ContactSheet(tiles, labels, columns, kTileWidth), &why))
      return WriteFailed(why);
  }
  if (decoded == 0) {
    std::fprintf(stderr, "kzplay: %s: no picture could be decoded\n", path.c_str());
    return kExitDamaged;
  }
  if (pictures && index == 0)
    return NothingToExport(path, "no frame in the range " + FormatOffset(range.fromMs) + " to " +
                                     (o.to.empty() ? std::string("the end") : FormatOffset(range.toMs)));
  if (stalled) return StallExit(path);
  // Complete: the outputs take their names.
  if (!o.y4m.empty() && !y4m.Commit()) return WriteFailed(y4m.error());
  if (mp4 && !mp4File.Commit()) return WriteFailed(mp4File.error());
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
  cmd->add_option("--to", o->to, "the last play time exported (default: the end)")->check(time);
  cmd->add_option("--frames", o->frames, "a picture file per frame into DIR");
  cmd->add_option("--format", o->format, "of the pictures: png or bmp")->check(CLI::IsMember({"png", "bmp"}));
  cmd->add_option("--every", o->every, "every N-th frame only")->check(CLI::Range(1u, 1000000u));
  cmd->add_flag("--keys", o->keys, "key frames only");
  cmd->add_option("--y4m", o->y4m, "the video as YUV4MPEG2 (- for standard output)");
  cmd->add_option("--mp4", o->mp4, "the video as MP4");
  cmd->add_option("--wav", o->wav, "the sound as 16-bit PCM (- for standard output)");
  cmd->add_option("--sheet", o->sheet, "the key frames on one contact sheet (PNG)");
  cmd->add_option("--columns", o->columns, "tiles a row on the sheet")->check(CLI::Range(1u, 64u));
  CLI::Option* tiles = cmd->add_option("--tiles", o->tiles, "N tiles evenly over the range (default: the key frames, "
                                                            "at most 16)")->check(CLI::Range(1u, 1000u));
  cmd->add_option("--interval", o->interval, "a tile every TIME")->check(time)->excludes(tiles);
  CLI::Option* yes = cmd->add_flag("-y,--overwrite", o->overwrite, "replace outputs that exist");
  cmd->add_flag("-n,--no-overwrite", o->neverOverwrite, "never replace an output that exists")->excludes(yes);
  return [o] { return Export(*o); };
}

}  // namespace kzplay
