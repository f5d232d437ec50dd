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
#include "sound.h"

namespace kzplay {
namespace {

bool WriteY4mFrame(FILE* out, const Picture& p) {
  std::vector<uint8_t> planes = Yuy2ToI420(p.yuy2, p.width, p.height);
  return std::fputs("FRAME\n", out) >= 0 && std::fwrite(planes.data(), 1, planes.size(), out) == planes.size();
}

void WriteY4mHeader(FILE* out, const Picture& p, const RecordingInfo& info) {
  Rational rate = FrameRate(info);
  if (!rate.den) rate = {25, 1};
  // The player's pictures are full range.
  std::fprintf(out, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", p.width, p.height, rate.num,
               rate.den);
}

int WriteFailed(const std::string& path, int error) {
  std::fprintf(stderr, "kzplay: writing %s failed: %s\n", path.c_str(), std::strerror(error));
  return kExitWriteFailed;
}

// "-" is standard output.
FILE* OpenOutput(const std::string& path) {
  if (path == "-") return stdout;
  return std::fopen(path.c_str(), "wb");
}

// The sound of the range as samples. The chunk walk finds every sound
// chunk; they are read straight from the file, with no play clock to wait for.
int SoundOfRange(Recording& rec, const RecordingInfo& info, const TimeRange& range, const std::string& path,
                 std::vector<int16_t>* samples, uint32_t* rate) {
  Progress progress("sound", static_cast<uint32_t>(rec.FileSize() >> 10));
  ChunkWalk walk = rec.WalkChunks(info, [&](uint64_t bytes) { progress.Update(static_cast<uint32_t>(bytes >> 10)); });
  SoundBlocks blocks;
  if (!rec.ReadSound(walk, info.family, range, &blocks)) {
    std::fprintf(stderr, "kzplay: %s: reading the sound failed: %s\n", path.c_str(), std::strerror(errno));
    return kExitUnreadable;
  }
  *samples = DecodeSound(info.family, blocks);
  *rate = WavRate(info.family, samples->size(), info.durationMs);
  return kExitOk;
}

int ExportWav(Recording& rec, const RecordingInfo& info, const TimeRange& range, const std::string& path,
              const std::string& out) {
  std::string unavailable = SoundExportUnavailable(info.family);
  if (!unavailable.empty()) {
    std::fprintf(stderr, "kzplay: %s: no WAV: %s\n", path.c_str(), unavailable.c_str());
    return kExitUnreadable;
  }
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  if (int code = SoundOfRange(rec, info, range, path, &samples, &rate)) return code;
  errno = 0;
  if (!WriteWav(out, samples, rate)) return WriteFailed(out, errno ? errno : EIO);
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

std::string TileLabel(uint32_t ms) {
  char text[32];
  uint32_t s = ms / 1000;
  if (s >= 3600) std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", s / 3600, s / 60 % 60, s % 60, ms % 1000);
  else std::snprintf(text, sizeof text, "%02u:%02u.%03u", s / 60, s % 60, ms % 1000);
  return text;
}

struct ExportSettings {
  std::string path, frames, format = "png", y4m, mp4, sheet, wav;
  uint32_t every = 1, columns = 4, tiles = 0;
  std::string from, to, interval;
  bool keys = false;
};

int Export(const ExportSettings& o) {
  if (o.frames.empty() && o.y4m.empty() && o.mp4.empty() && o.sheet.empty() && o.wav.empty()) {
    std::fprintf(stderr, "kzplay export: give at least one of --frames=DIR --y4m=OUT --mp4=OUT --sheet=OUT --wav=OUT\n");
    return kExitUsage;
  }
  TimeRange range;
  uint32_t intervalMs = 0;
  if (!o.interval.empty() && (!ParseTime(o.interval, &intervalMs) || intervalMs == 0)) {
    std::fprintf(stderr, "kzplay export: --interval must be longer than 0\n");
    return kExitUsage;
  }
  if (!o.from.empty()) ParseTime(o.from, &range.fromMs);
  if (!o.to.empty()) ParseTime(o.to, &range.toMs);
  if (range.toMs < range.fromMs) {
    std::fprintf(stderr, "kzplay export: --to %s comes before --from %s\n", o.to.c_str(), o.from.c_str());
    return kExitUsage;
  }
  Recording rec;
  if (int code = OpenRecording(o.path, &rec)) return code;
  const std::string& path = o.path;
  RecordingInfo info = rec.Info();
  if (!o.wav.empty()) {
    if (int code = ExportWav(rec, info, range, path, o.wav)) return code;
    if (o.frames.empty() && o.y4m.empty() && o.mp4.empty() && o.sheet.empty()) return kExitOk;
  }
  std::set<uint32_t> keyFrames;
  for (const KeyFrameEntry& k : info.keyFrames) keyFrames.insert(k.frameNumber);

  const uint32_t every = o.every;
  const bool keysOnly = o.keys;
  const std::string& frameDir = o.frames;
  const std::string& format = o.format;
  FILE* y4m = nullptr;
  if (!o.y4m.empty() && !(y4m = OpenOutput(o.y4m))) return WriteFailed(o.y4m, errno);
  // MP4: opened at the first picture, which gives its size; the sound of the
  // range goes with it where this kzplay can decode it.
  std::unique_ptr<Mp4Writer> mp4;
  std::vector<int16_t> mp4Sound;
  uint32_t mp4Rate = 0, firstMs = 0;
  if (!o.mp4.empty()) {
    std::string unavailable = Mp4Unavailable();
    if (!unavailable.empty()) {
      std::fprintf(stderr, "kzplay: %s: no MP4: %s\n", path.c_str(), unavailable.c_str());
      if (y4m && y4m != stdout) std::fclose(y4m);
      return kExitUnreadable;
    }
    if (SoundExportUnavailable(info.family).empty())
      if (int code = SoundOfRange(rec, info, range, path, &mp4Sound, &mp4Rate)) return code;
  }
  std::vector<RgbImage> tiles;
  bool failed = false;
  std::string failedPath;
  int failedErrno = 0;
  auto fail = [&](const std::string& what) {
    if (!failed) failedPath = what, failedErrno = errno ? errno : EIO;
    failed = true;
  };
  uint32_t index = 0, written = 0;
  std::string failMp4;
  Progress progress("export", info.frames);
  const bool pictures = y4m || !o.mp4.empty() || !frameDir.empty();
  uint32_t decoded = !pictures ? 0 : rec.ForEachPicture(info, range, [&](const Picture& p) {
    progress.Update(p.frameNumber);
    ++index;
    errno = 0;
    if (y4m) {
      if (index == 1) WriteY4mHeader(y4m, p, info);
      if (!WriteY4mFrame(y4m, p)) fail(o.y4m);
    }
    if (!o.mp4.empty() && !failed) {
      if (index == 1) {
        Mp4Settings settings;
        settings.width = p.width;
        settings.height = p.height;
        Rational rate = FrameRate(info);
        if (rate.den) settings.rateNum = rate.num, settings.rateDen = rate.den;
        settings.creationTime = StartTimeIso(info);
        settings.sampleRate = mp4Sound.empty() ? 0 : mp4Rate;
        firstMs = p.playTimeMs;
        std::string why;
        mp4 = OpenMp4(o.mp4, settings, &why);
        if (mp4) mp4->AddSound(mp4Sound.data(), mp4Sound.size());
        else failMp4 = why;
      }
      if (mp4 && !mp4->AddPicture(Yuy2ToI420(p.yuy2, p.width, p.height), p.playTimeMs - firstMs)) failMp4 = mp4->error();
      if (!failMp4.empty()) failed = true;
    }
    bool isKey = keyFrames.count(p.frameNumber) != 0;
    if (!frameDir.empty() && (!keysOnly || isKey) && (index - 1) % every == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "-%06u.%s", p.frameNumber, format == "bmp" ? "bmp" : "png");
      std::string file = frameDir + "/" + Stem(path) + name;
      if (WriteImage(file, Yuy2ToRgb(p.yuy2, p.width, p.height))) ++written;
      else fail(file);
    }
    return !failed;
  });
  bool stalled = rec.stalled();
  errno = 0;
  if (y4m && (y4m == stdout ? std::fflush(y4m) : std::fclose(y4m)) != 0) fail(o.y4m);
  if (mp4 && failMp4.empty() && !mp4->Finish()) failMp4 = mp4->error();
  if (!o.sheet.empty()) {
    std::vector<std::string> labels;
    for (uint32_t t : SheetTimes(info, range, o.tiles, intervalMs)) {
      // The first picture at or after t (within 10 s), from the key frame
      // before it.
      TimeRange near{t, std::min<uint32_t>(range.toMs, t > 0xFFFFFFFFu - 10000 ? 0xFFFFFFFFu : t + 10000)};
      uint32_t got = rec.ForEachPicture(info, near, [&](const Picture& p) {
        tiles.push_back(Yuy2ToRgb(p.yuy2, p.width, p.height));
        labels.push_back(TileLabel(p.playTimeMs));
        return false;
      });
      if (!pictures) decoded += got;
      stalled = stalled || rec.stalled();
    }
    int columns = static_cast<int>(o.columns);
    if (!tiles.empty() && !WriteImage(o.sheet, ContactSheet(tiles, labels, columns, 176))) fail(o.sheet);
  }
  if (decoded == 0) {
    std::fprintf(stderr, "kzplay: %s: no picture could be decoded\n", path.c_str());
    return kExitDamaged;
  }
  if (!failMp4.empty()) {
    std::fprintf(stderr, "kzplay: writing %s failed: %s\n", o.mp4.c_str(), failMp4.c_str());
    return kExitWriteFailed;
  }
  if (failed) return WriteFailed(failedPath, failedErrno);
  if (stalled) return StallExit(path);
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
        uint32_t ms;
        return ParseTime(text, &ms) ? std::string() : "not a time (milliseconds or [HH:]MM:SS[.mmm]): " + text;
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
  return [o] { return Export(*o); };
}

}  // namespace kzplay
