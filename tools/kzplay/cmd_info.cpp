// kzplay info: what a recording holds, from its figures, its key-frame index
// and one read of its packets (no decoding); decoding every frame is asked
// for with --decode.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "progress.h"
#include "pull_pictures.h"
#include "pull_recording.h"
#include "time_parse.h"

namespace kzplay {
namespace {

// A jump in the frame numbers: a span the recording lost (damage, or a
// pause of the recorder).
struct FrameGap {
  uint32_t afterFrame, beforeFrame;
  uint32_t afterMs, beforeMs;
};

// Bytes that hold no chunk the reader accepts.
struct Damaged {
  uint64_t offset, length;
  int32_t cause;
};

std::string Seconds(uint64_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llu.%03u000", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned>(ms % 1000));
  return buffer;
}

const char* CauseName(int32_t cause) {
  switch (cause) {
    case KZ_DAMAGE_JUNK: return "junk";
    case KZ_DAMAGE_BAD_CHUNK: return "bad chunk";
    case KZ_DAMAGE_TRUNCATED: return "cut";
    default: return "unknown";
  }
}

struct Facts {
  std::string path;
  KZ_DEMUX_INFO info{};
  std::vector<KZ_KEY_FRAME> keys;
  uint32_t frames = 0, soundChunks = 0, packets = 0;
  std::vector<Damaged> damaged;
  std::vector<FrameGap> gaps;
  bool decodedAll = false;
  uint32_t decoded = 0, undecodable = 0;
  // The sound the recording has: none without a sound chunk, whatever its family could carry.
  const char* Audio() const { return soundChunks ? SoundName(info.soundCodec) : "none"; }
};

// Every packet once, in order: frames, gaps, sound chunks, damage.
int32_t ReadPackets(const PullRecording& rec, Facts* f) {
  Progress progress("packets", static_cast<uint32_t>(f->info.inputSize >> 10));
  bool first = true;
  uint32_t lastFrame = 0, lastMs = 0;
  for (;;) {
    KZ_PACKET p;
    const int32_t rc = KZ_DEMUX_Read(rec.demuxer(), &p);
    if (rc == KZ_ERR_END) return KZ_ERR_NONE;
    if (rc != KZ_ERR_NONE) return rc;
    if (++f->packets % 256 == 0) progress.Update(static_cast<uint32_t>(p.offset >> 10));
    if (p.kind == KZ_PACKET_SOUND) ++f->soundChunks;
    if (p.kind == KZ_PACKET_DAMAGE) f->damaged.push_back({p.offset, p.inputBytes, p.damageCause});
    if (p.kind != KZ_PACKET_VIDEO) continue;
    ++f->frames;
    if (!first && p.frameNumber > lastFrame + 1) f->gaps.push_back({lastFrame, p.frameNumber, lastMs, p.timeMs});
    first = false;
    lastFrame = p.frameNumber;
    lastMs = p.timeMs;
  }
}

// ffprobe's names and conventions (figures as strings, times in seconds)
// where ffprobe has one; this family's own facts under "recording".
nlohmann::json Json(const Facts& f, const PullRecording& rec, const ClockZone& zone) {
  using nlohmann::json;
  const KZ_DEMUX_INFO& info = f.info;
  Rational rate = rec.FrameRate();
  const bool sound = f.Audio() != std::string("none");
  json format = {{"filename", f.path},
                 {"nb_streams", sound ? 2 : 1},
                 {"format_name", "kz"},
                 {"format_long_name", FamilyName(info.family)},
                 {"start_time", Seconds(0)},
                 {"duration", Seconds(info.durationMs)},
                 {"size", std::to_string(info.inputSize)}};
  if (info.durationMs) format["bit_rate"] = std::to_string(info.inputSize * 8000 / info.durationMs);
  format["tags"] = json::object();
  if (info.hasWallClock) format["tags"]["creation_time"] = IsoWall(rec.StartWallMs(), zone);
  json video = {{"index", 0},
                {"codec_type", "video"},
                {"width", info.width},
                {"height", info.height},
                {"r_frame_rate", std::to_string(rate.num) + "/" + std::to_string(rate.den)},
                {"avg_frame_rate", std::to_string(rate.num) + "/" + std::to_string(rate.den)},
                {"duration", Seconds(info.durationMs)},
                {"nb_frames", std::to_string(f.frames)}};
  json streams = json::array({video});
  if (sound) {
    const bool g722 = info.soundCodec == KZ_SOUND_G722;
    streams.push_back({{"index", 1},
                       {"codec_type", "audio"},
                       {"codec_name", g722 ? "adpcm_g722" : "pcm_alaw"},
                       {"sample_rate", g722 ? "16000" : "8000"},
                       {"channels", 1}});
  }
  char family[16];
  std::snprintf(family, sizeof family, "0x%04x", static_cast<unsigned>(info.family));
  json keys = json::array();
  for (const KZ_KEY_FRAME& k : f.keys) keys.push_back({{"frame", k.frameNumber}, {"time_ms", k.timeMs}, {"offset", k.offset}});
  json gaps = json::array();
  for (const FrameGap& g : f.gaps)
    gaps.push_back({{"after_frame", g.afterFrame}, {"before_frame", g.beforeFrame}, {"after_time_ms", g.afterMs},
                    {"before_time_ms", g.beforeMs}});
  json damaged = json::array();
  for (const Damaged& d : f.damaged)
    damaged.push_back({{"offset", d.offset}, {"length", d.length}, {"cut", d.cause == KZ_DAMAGE_TRUNCATED},
                       {"cause", CauseName(d.cause)}});
  json recording = {{"family", family},
                    {"family_name", FamilyName(info.family)},
                    {"audio", f.Audio()},
                    {"duration_ms", info.durationMs},
                    {"frame_count", f.frames},
                    {"frame_span", info.frameSpan},
                    {"index_ready", info.indexed != 0},
                    {"key_frames", keys},
                    {"gaps", gaps},
                    {"chunks", f.packets - f.damaged.size()},
                    {"sound_chunks", f.soundChunks},
                    {"damaged", damaged},
                    {"decoded_frames", f.decoded}};
  return {{"schema_version", 1}, {"format", format}, {"streams", streams}, {"recording", recording}};
}

void Text(const Facts& f, const PullRecording& rec, const ClockZone& zone) {
  const KZ_DEMUX_INFO& info = f.info;
  std::printf("file:        %s\n", f.path.c_str());
  std::printf("family:      %s (0x%04x)\n", FamilyName(info.family), static_cast<unsigned>(info.family));
  std::printf("picture:     %d x %d\n", info.width, info.height);
  std::printf("duration:    %s (%u ms)\n", FormatOffset(info.durationMs).c_str(), info.durationMs);
  Rational rate = rec.FrameRate();
  if (rate.den) std::printf("frame rate:  %.3g a second\n", static_cast<double>(rate.num) / rate.den);
  std::printf("frames:      %u\n", f.frames);
  std::printf("start time:  %s\n", info.hasWallClock ? FormatWall(rec.StartWallMs(), zone).c_str() : "not recorded");
  std::printf("audio:       %s\n", f.Audio());
  std::printf("key frames:  %zu\n", f.keys.size());
  if (f.decodedAll) std::printf("decoded:     %u frames (%u refused)\n", f.decoded, f.undecodable);
  if (f.gaps.empty()) std::printf("gaps:        none\n");
  for (const FrameGap& g : f.gaps)
    std::printf("gap:         frames %u to %u missing, %s to %s\n", g.afterFrame + 1, g.beforeFrame - 1,
                FormatOffset(g.afterMs).c_str(), FormatOffset(g.beforeMs).c_str());
  if (f.damaged.empty()) std::printf("damage:      none in %u chunks\n", f.packets);
  for (const Damaged& d : f.damaged)
    std::printf(d.cause == KZ_DAMAGE_TRUNCATED ? "damage:      bytes %llu to %llu: a chunk runs past the end of the file\n"
                                               : "damage:      bytes %llu to %llu: no readable chunk\n",
                static_cast<unsigned long long>(d.offset), static_cast<unsigned long long>(d.offset + d.length - 1));
}

}  // namespace

Command AddInfo(CLI::App& app) {
  struct Settings {
    std::string path;
    bool json = false, decode = false, quick = false;
    unsigned threads = DefaultThreads();
    ClockZone zone;
  };
  auto o = std::make_shared<Settings>();
  CLI::App* cmd = app.add_subcommand("info", "what FILE holds: figures, key frames, frame-number gaps, damaged bytes");
  cmd->add_option("FILE", o->path, "the recording (- for standard input)")->required();
  cmd->add_flag("--json", o->json, "as JSON, in ffprobe's terms where it has them");
  cmd->add_flag("--quick", o->quick, "the figures and the index only, no read of the packets");
  cmd->add_flag("--decode", o->decode, "also decode every frame (a progress bar on a terminal)");
  cmd->add_option("--threads", o->threads, "key-frame groups decoded at once by --decode (default: the cores)")
      ->check(CLI::Range(1u, 256u));
  AddTimeZone(cmd, &o->zone);
  return [o] {
    PullRecording rec;
    if (int code = OpenPull(o->path, &rec)) return code;
    Facts f;
    f.path = o->path;
    f.info = rec.info();
    f.keys = rec.keys();
    if (o->quick) {
      // The scan's own counts.
      f.frames = f.info.frameCount;
      f.soundChunks = f.info.soundChunks;
    } else if (const int32_t rc = ReadPackets(rec, &f)) {
      std::fprintf(stderr, "kzplay: %s: reading it failed: %s\n", o->path.c_str(), KZ_ErrorText(rc));
      return static_cast<int>(kExitDamaged);
    }
    if (o->decode) {
      RangeRequest all;
      all.threads = o->threads;
      RangeOutcome done = DecodeRange(rec, all, [](const PulledPicture&) { return true; });
      f.decoded = done.decoded - done.undecodable;
      f.undecodable = done.undecodable;
      f.decodedAll = true;
    }
    if (o->json) std::printf("%s\n", Json(f, rec, o->zone).dump(2).c_str());
    else Text(f, rec, o->zone);
    return static_cast<int>(kExitOk);
  };
}

}  // namespace kzplay
