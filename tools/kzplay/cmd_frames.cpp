// kzplay frames: every frame of a recording, one line each, as ffprobe's
// -show_frames gives them: number, play time, the recorder's clock, key,
// size and byte offset; damaged bytes get a line of their own where they lie.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "pull_recording.h"
#include "time_parse.h"

namespace kzplay {
namespace {

enum class Layout { kText, kJson, kCsv };

int Frames(const std::string& path, Layout layout, const ClockZone& zone) {
  PullRecording rec;
  if (int code = OpenPull(path, &rec)) return code;
  if (layout == Layout::kCsv) std::printf("kind,frame,time_ms,wall_clock,key,size,offset,damage\n");
  nlohmann::json rows = nlohmann::json::array();
  for (;;) {
    KZ_PACKET p;
    const int32_t rc = KZ_DEMUX_Read(rec.demuxer(), &p);
    if (rc == KZ_ERR_END) break;
    if (rc != KZ_ERR_NONE) {
      std::fprintf(stderr, "kzplay: %s: reading it failed: %s\n", path.c_str(), KZ_ErrorText(rc));
      return kExitDamaged;
    }
    if (p.kind == KZ_PACKET_SOUND) continue;
    const bool video = p.kind == KZ_PACKET_VIDEO;
    const std::string wall = video && p.hasWallClock ? FormatWall(WallMs(p.wallClock), zone) : "";
    const char* damage = video ? ""
                         : p.damageCause == KZ_DAMAGE_TRUNCATED ? "cut"
                         : p.damageCause == KZ_DAMAGE_BAD_CHUNK ? "bad chunk"
                                                                : "junk";
    const unsigned long long offset = p.offset;
    switch (layout) {
      case Layout::kText:
        if (video)
          std::printf("frame %6u  %s  %s%s%s  %7u bytes at %llu\n", p.frameNumber, FormatOffset(p.timeMs).c_str(),
                      wall.c_str(), wall.empty() ? "" : "  ", p.key ? "key " : "    ", p.inputBytes, offset);
        else
          std::printf("damage after frame %u: %u bytes at %llu (%s)\n", p.frameNumber, p.inputBytes, offset, damage);
        break;
      case Layout::kCsv:
        std::printf("%s,%u,%u,%s,%d,%u,%llu,%s\n", video ? "video" : "damage", p.frameNumber, p.timeMs, wall.c_str(),
                    video ? p.key : 0, p.inputBytes, offset, damage);
        break;
      case Layout::kJson: {
        nlohmann::json row = {{"kind", video ? "video" : "damage"}, {"frame", p.frameNumber}, {"time_ms", p.timeMs},
                              {"size", p.inputBytes}, {"offset", p.offset}};
        if (video) row["key"] = p.key != 0;
        if (!wall.empty()) row["wall_clock"] = wall;
        if (!video) row["damage"] = damage;
        rows.push_back(row);
        break;
      }
    }
  }
  if (layout == Layout::kJson) std::printf("%s\n", nlohmann::json{{"frames", rows}}.dump(2).c_str());
  return kExitOk;
}

}  // namespace

Command AddFrames(CLI::App& app) {
  struct Settings {
    std::string path;
    bool json = false, csv = false;
    ClockZone zone;
  };
  auto o = std::make_shared<Settings>();
  CLI::App* cmd = app.add_subcommand("frames", "every frame of FILE: number, play time, wall clock, key, size, offset "
                                               "(and damaged bytes), as ffprobe -show_frames");
  cmd->add_option("FILE", o->path, "the recording (- for standard input)")->required();
  CLI::Option* json = cmd->add_flag("--json", o->json, "as JSON");
  cmd->add_flag("--csv", o->csv, "as CSV with a header line")->excludes(json);
  AddTimeZone(cmd, &o->zone);
  return [o] { return Frames(o->path, o->json ? Layout::kJson : o->csv ? Layout::kCsv : Layout::kText, o->zone); };
}

}  // namespace kzplay
