// kzplay export: frames to PNG/BMP, video to Y4M or MP4, key frames as one sheet.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "commands.h"
#include "image.h"
#include "progress.h"
#include "recording.h"
#include "sound.h"

#ifdef _WIN32
#define KZPLAY_POPEN _popen
#define KZPLAY_PCLOSE _pclose
#else
#define KZPLAY_POPEN popen
#define KZPLAY_PCLOSE pclose
#endif

namespace kzplay {
namespace {

bool WriteY4mFrame(FILE* out, const Picture& p) {
  std::vector<uint8_t> planes = Yuy2ToI420(p.yuy2, p.width, p.height);
  return std::fputs("FRAME\n", out) >= 0 && std::fwrite(planes.data(), 1, planes.size(), out) == planes.size();
}

void WriteY4mHeader(FILE* out, const Picture& p) {
  // The player's pictures are full range.
  std::fprintf(out, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", p.width, p.height);
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int Export(const Args& args) {
  Options o = Parse(args, {"frames", "format", "every", "from", "to", "y4m", "mp4", "sheet", "columns", "wav"});
  if (!(o.Has("frames") || o.Has("y4m") || o.Has("mp4") || o.Has("sheet") || o.Has("wav"))) {
    std::fprintf(stderr, "kzplay export: give at least one of --frames=DIR --y4m=OUT --mp4=OUT --sheet=OUT --wav=OUT\n");
    return kExitUsage;
  }
  Recording rec;
  if (int code = OpenTheRecording(o, "export", &rec)) return code;
  const std::string& path = o.positional[0];
  RecordingInfo info = rec.Info();
  if (o.Has("wav")) {
    std::string unavailable = SoundExportUnavailable(info.family);
    if (!unavailable.empty()) {
      std::fprintf(stderr, "kzplay: %s: no WAV: %s\n", path.c_str(), unavailable.c_str());
      return kExitUnreadable;
    }
    Progress soundProgress("sound", info.durationMs);
    SoundBlocks blocks = rec.CaptureSound([&](uint32_t t) { soundProgress.Update(t); });
    std::vector<int16_t> samples = DecodeSound(info.family, blocks);
    uint32_t rate = WavRate(info.family, samples.size(), info.durationMs);
    if (!WriteWav(o.Get("wav"), samples, rate)) {
      std::fprintf(stderr, "kzplay: cannot write %s\n", o.Get("wav").c_str());
      return kExitWriteFailed;
    }
    std::fprintf(stderr, "kzplay: %zu sound samples written (%s, %u a second)\n", samples.size(), AudioKind(info.family),
                 rate);
    if (!(o.Has("frames") || o.Has("y4m") || o.Has("mp4") || o.Has("sheet"))) return kExitOk;
  }
  std::set<uint32_t> keyFrames;
  for (const KeyFrameEntry& k : info.keyFrames) keyFrames.insert(k.frameNumber);

  uint32_t every = static_cast<uint32_t>(std::max(1, std::atoi(o.Get("every", "1").c_str())));
  uint32_t from = static_cast<uint32_t>(std::strtoul(o.Get("from", "0").c_str(), nullptr, 10));
  uint32_t to = static_cast<uint32_t>(std::strtoul(o.Get("to", "4294967295").c_str(), nullptr, 10));
  bool keysOnly = o.Has("keys");
  std::string frameDir = o.Get("frames");
  std::string format = o.Get("format", "png");
  FILE* y4m = nullptr;
  FILE* mp4 = nullptr;
  if (o.Has("y4m") && !(y4m = std::fopen(o.Get("y4m").c_str(), "wb"))) {
    std::fprintf(stderr, "kzplay: cannot write %s\n", o.Get("y4m").c_str());
    return kExitWriteFailed;
  }
  if (o.Has("mp4")) {
    std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f yuv4mpegpipe -i - -c:v libx264 -pix_fmt yuv420p " +
                      ShellQuote(o.Get("mp4"));
    if (!(mp4 = KZPLAY_POPEN(cmd.c_str(), "w"))) {
      std::fprintf(stderr, "kzplay: ffmpeg is needed for --mp4\n");
      if (y4m) std::fclose(y4m);
      return kExitWriteFailed;
    }
  }
  std::vector<RgbImage> tiles;
  bool failed = false;
  uint32_t index = 0, written = 0;
  Progress progress("export", info.frames);
  uint32_t decoded = rec.ForEachPicture([&](const Picture& p) {
    progress.Update(++index);
    if (y4m) {
      if (index == 1) WriteY4mHeader(y4m, p);
      failed |= !WriteY4mFrame(y4m, p);
    }
    if (mp4) {
      if (index == 1) WriteY4mHeader(mp4, p);
      failed |= !WriteY4mFrame(mp4, p);
    }
    bool isKey = keyFrames.count(p.frameNumber) != 0;
    if (o.Has("sheet") && isKey) tiles.push_back(Yuy2ToRgb(p.yuy2, p.width, p.height));
    if (!frameDir.empty() && p.playTimeMs >= from && p.playTimeMs <= to && (!keysOnly || isKey) &&
        (index - 1) % every == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "-%06u.%s", p.frameNumber, format == "bmp" ? "bmp" : "png");
      std::string file = frameDir + "/" + Stem(path) + name;
      if (WriteImage(file, Yuy2ToRgb(p.yuy2, p.width, p.height))) ++written;
      else failed = true;
    }
    return !failed;
  });
  if (y4m) failed |= std::fclose(y4m) != 0;
  if (mp4) failed |= KZPLAY_PCLOSE(mp4) != 0;
  if (o.Has("sheet")) {
    int columns = std::max(1, std::atoi(o.Get("columns", "4").c_str()));
    if (tiles.empty() || !WriteImage(o.Get("sheet"), ContactSheet(tiles, columns, 176))) failed = true;
  }
  if (decoded == 0) {
    std::fprintf(stderr, "kzplay: %s: no picture could be decoded\n", path.c_str());
    return kExitDamaged;
  }
  if (failed) {
    std::fprintf(stderr, "kzplay: writing the export failed\n");
    return kExitWriteFailed;
  }
  std::fprintf(stderr, "kzplay: %u frames decoded, %u pictures written, %zu key frames on the sheet\n", decoded,
               written, tiles.size());
  return kExitOk;
}

}  // namespace kzplay
