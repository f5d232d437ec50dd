// kzplay sample: the headless look at a recording (no window needed): its
// info, a snapshot of the middle frame and a contact sheet of its key frames.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <set>

#include "commands.h"
#include "image.h"
#include "output_file.h"
#include "recording.h"
#include "time_parse.h"

namespace kzplay {

namespace {

int Sample(const std::string& path) {
  Recording rec;
  if (int code = OpenRecording(path, &rec)) return code;
  RecordingInfo info = rec.Info();
  std::set<uint32_t> keys;
  for (const KeyFrameEntry& k : info.keyFrames) keys.insert(k.frameNumber);
  size_t dot = path.find_last_of('.'), slash = path.find_last_of("/\\");
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  std::string snapshot = base + "-snapshot.png", sheet = base + "-sheet.png";
  uint32_t middle = info.frames / 2, index = 0;
  bool wroteSnapshot = false;
  std::string why;
  // The snapshot and the sheet are sample's own, made again on every run.
  SetOverwrite(Overwrite::kYes);
  std::vector<RgbImage> tiles;
  uint32_t decoded = rec.ForEachPicture(info, TimeRange{}, [&](const Picture& p) {
    if (keys.count(p.frameNumber)) tiles.push_back(ScaleToWidth(Yuy2ToRgb(p.yuy2, p.width, p.height), 176));
    if (index++ == middle) {
      wroteSnapshot = WriteImage(snapshot, Yuy2ToRgb(p.yuy2, p.width, p.height), &why);
      if (!wroteSnapshot) std::fprintf(stderr, "kzplay: %s\n", why.c_str());
    }
    return true;
  });
  if (!decoded) {
    std::fprintf(stderr, "kzplay: %s: no picture could be decoded\n", path.c_str());
    return kExitDamaged;
  }
  if (rec.stalled()) return StallExit(path);
  bool wroteSheet = !tiles.empty() && WriteImage(sheet, ContactSheet(tiles, {}, 4, 176), &why);
  if (!tiles.empty() && !wroteSheet) std::fprintf(stderr, "kzplay: %s\n", why.c_str());
  std::printf("%s: %s %dx%d, %s, %u frames (%u decoded), %zu key frames, audio %s; wrote %s%s%s\n", path.c_str(),
              FamilyName(info.family), info.width, info.height, FormatOffset(info.durationMs).c_str(), info.frames,
              decoded, info.keyFrames.size(), AudioKind(info.family), wroteSnapshot ? snapshot.c_str() : "",
              wroteSnapshot && wroteSheet ? " and " : "", wroteSheet ? sheet.c_str() : "");
  return wroteSnapshot && (wroteSheet || tiles.empty()) ? kExitOk : kExitWriteFailed;
}

}  // namespace

Command AddSample(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("sample", "info, a snapshot and a contact sheet beside FILE (no window needed)");
  cmd->add_option("FILE", *path, "the recording")->required();
  return [path] { return Sample(*path); };
}

}  // namespace kzplay
