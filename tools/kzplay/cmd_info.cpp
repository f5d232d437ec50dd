// kzplay info: what a recording holds, from its figures, its key-frame index
// and a walk over its chunks; decoding every frame is asked for with --decode.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "progress.h"
#include "recording.h"
#include "time_parse.h"

namespace kzplay {
namespace {

// Decodes every frame; a jump in the frame numbers is a span the recording
// lost (damage, or a pause of the recorder).
std::vector<FrameGap> DecodeForGaps(Recording& rec, const RecordingInfo& info, uint32_t* decoded) {
  std::vector<FrameGap> gaps;
  bool first = true;
  uint32_t last = 0;
  Progress progress("decode", info.frames);
  *decoded = rec.ForEachPicture(info, TimeRange{}, [&](const Picture& p) {
    progress.Update(p.frameNumber);
    if (!first && p.frameNumber > last + 1) gaps.push_back({last, p.frameNumber});
    first = false;
    last = p.frameNumber;
    return true;
  });
  return gaps;
}

std::string Seconds(uint64_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llu.%03u000", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned>(ms % 1000));
  return buffer;
}

struct Facts {
  std::string path;
  RecordingInfo info;
  ChunkWalk walk;
  bool walked = false, decodedAll = false;
  uint32_t decoded = 0;
  std::vector<FrameGap> gaps;
  uint64_t fileSize = 0;
  // The family's sound codec, or none when the walk found no sound chunk.
  const char* Audio() const { return walked && walk.supported && walk.sound.empty() ? "none" : AudioKind(info.family); }
  // R520 frame tables count the table itself as frame 0.
  uint32_t FrameCount() const {
    if (walk.supported) return walk.videoChunks;
    return info.family == 0x6001 && info.frames ? info.frames - 1 : info.frames + 1;
  }
};

// ffprobe's names and conventions (figures as strings, times in seconds)
// where ffprobe has one; this family's own facts under "recording".
nlohmann::json Json(const Facts& f) {
  using nlohmann::json;
  const RecordingInfo& info = f.info;
  Rational rate = FrameRate(info);
  json format = {{"filename", f.path},
                 {"nb_streams", f.Audio() == std::string("none") ? 1 : 2},
                 {"format_name", "kz"},
                 {"format_long_name", FamilyName(info.family)},
                 {"start_time", Seconds(0)},
                 {"duration", Seconds(info.durationMs)},
                 {"size", std::to_string(f.fileSize)}};
  if (info.durationMs) format["bit_rate"] = std::to_string(f.fileSize * 8000 / info.durationMs);
  format["tags"] = json::object();
  if (info.hasStartTime) format["tags"]["creation_time"] = StartTimeIso(info);
  json video = {{"index", 0},
                {"codec_type", "video"},
                {"width", info.width},
                {"height", info.height},
                {"r_frame_rate", std::to_string(rate.num) + "/" + std::to_string(rate.den)},
                {"avg_frame_rate", std::to_string(rate.num) + "/" + std::to_string(rate.den)},
                {"duration", Seconds(info.durationMs)}};
  if (f.walked || info.family == 0x6001) video["nb_frames"] = std::to_string(f.FrameCount());
  json streams = json::array({video});
  if (f.Audio() != std::string("none")) {
    bool g722 = info.family == 0x1802;
    streams.push_back({{"index", 1},
                       {"codec_type", "audio"},
                       {"codec_name", g722 ? "adpcm_g722" : "pcm_alaw"},
                       {"sample_rate", g722 ? "16000" : "8000"},
                       {"channels", 1}});
  }
  char family[16];
  std::snprintf(family, sizeof family, "0x%04x", static_cast<unsigned>(info.family));
  json keys = json::array();
  for (const KeyFrameEntry& k : info.keyFrames)
    keys.push_back({{"frame", k.frameNumber}, {"time_ms", k.timeStamp}, {"offset", k.fileOffset}});
  json recording = {{"family", family},
                    {"family_name", FamilyName(info.family)},
                    {"audio", f.Audio()},
                    {"duration_ms", info.durationMs},
                    {"frame_span", info.frames},
                    {"index_ready", info.indexReady},
                    {"key_frames", keys}};
  if (f.walked || f.decodedAll) {
    json gaps = json::array();
    for (const FrameGap& g : f.gaps) gaps.push_back({{"after_frame", g.afterFrame}, {"before_frame", g.beforeFrame}});
    recording["gaps"] = gaps;
  }
  if (f.walked) {
    recording["chunks"] = f.walk.chunks;
    recording["sound_chunks"] = f.walk.sound.size();
    json damaged = nullptr;
    if (f.walk.supported) {
      damaged = json::array();
      for (const ByteSpan& d : f.walk.damaged) damaged.push_back({{"offset", d.offset}, {"length", d.length}, {"cut", d.cut}});
    }
    recording["damaged"] = damaged;
  }
  recording["decoded_frames"] = f.decoded;
  return {{"schema_version", 1}, {"format", format}, {"streams", streams}, {"recording", recording}};
}

void Text(const Facts& f) {
  const RecordingInfo& info = f.info;
  std::printf("file:        %s\n", f.path.c_str());
  std::printf("family:      %s (0x%04x)\n", FamilyName(info.family), static_cast<unsigned>(info.family));
  std::printf("picture:     %d x %d\n", info.width, info.height);
  std::printf("duration:    %s (%u ms)\n", FormatOffset(info.durationMs).c_str(), info.durationMs);
  Rational rate = FrameRate(info);
  if (rate.den) std::printf("frame rate:  %.3g a second\n", static_cast<double>(rate.num) / rate.den);
  if (f.walked || info.family == 0x6001) std::printf("frames:      %u\n", f.FrameCount());
  else std::printf("frames:      %u numbers\n", info.frames + 1);
  std::printf("start time:  %s\n", info.hasStartTime ? StartTimeIso(info).c_str() : "not recorded");
  std::printf("audio:       %s\n", f.Audio());
  if (info.indexReady) std::printf("key frames:  %zu\n", info.keyFrames.size());
  else std::printf("key frames:  index not built\n");
  if (f.decodedAll) std::printf("decoded:     %u frames\n", f.decoded);
  if (f.walked || f.decodedAll) {
    if (f.gaps.empty()) std::printf("gaps:        none\n");
    for (const FrameGap& g : f.gaps) std::printf("gap:         frames %u to %u missing\n", g.afterFrame + 1, g.beforeFrame - 1);
  }
  if (!f.walked) return;
  if (!f.walk.supported) std::printf("damage:      not checked (this family has no chunk ids)\n");
  else if (f.walk.damaged.empty()) std::printf("damage:      none in %u chunks\n", f.walk.chunks);
  for (const ByteSpan& d : f.walk.damaged)
    std::printf(d.cut ? "damage:      bytes %llu to %llu: a chunk runs past the end of the file\n"
                      : "damage:      bytes %llu to %llu: no readable chunk\n",
                static_cast<unsigned long long>(d.offset), static_cast<unsigned long long>(d.offset + d.length - 1));
}

}  // namespace

Command AddInfo(CLI::App& app) {
  struct Settings {
    std::string path;
    bool json = false, decode = false, quick = false;
  };
  auto o = std::make_shared<Settings>();
  CLI::App* cmd = app.add_subcommand("info", "what FILE holds: figures, key frames, frame-number gaps, damaged bytes");
  cmd->add_option("FILE", o->path, "the recording (- for standard input)")->required();
  cmd->add_flag("--json", o->json, "as JSON, in ffprobe's terms where it has them");
  cmd->add_flag("--decode", o->decode, "also decode every frame (a progress bar on a terminal)");
  cmd->add_flag("--quick", o->quick, "the figures and the index only, no chunk walk");
  return [o] {
    Recording rec;
    if (int code = OpenRecording(o->path, &rec)) return code;
    Facts f;
    f.path = o->path;
    f.info = rec.Info();
    f.fileSize = rec.FileSize();
    if (!o->quick) {
      Progress progress("chunks", static_cast<uint32_t>(f.fileSize >> 10));
      f.walk = rec.WalkChunks(f.info, [&](uint64_t bytes) { progress.Update(static_cast<uint32_t>(bytes >> 10)); });
      f.walked = true;
      f.gaps = f.walk.gaps;
    }
    if (o->decode) {
      f.gaps = DecodeForGaps(rec, f.info, &f.decoded);
      f.decodedAll = true;
    }
    if (o->json) std::printf("%s\n", Json(f).dump(2).c_str());
    else Text(f);
    return o->decode && rec.stalled() ? StallExit(o->path) : static_cast<int>(kExitOk);
  };
}

}  // namespace kzplay
