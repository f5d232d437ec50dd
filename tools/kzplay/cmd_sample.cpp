// kzplay sample: the headless look at a recording (no window needed): its
// info, a snapshot of the middle frame and a contact sheet of its key frames.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "image.h"
#include "output_file.h"
#include "pull_pictures.h"
#include "pull_recording.h"
#include "time_parse.h"

namespace kzplay {

namespace {


int Sample(const std::string& path) {
  PullRecording rec;
  if (int code = OpenPull(path, &rec)) return code;
  const KZ_DEMUX_INFO& info = rec.info();
  size_t dot = path.find_last_of('.'), slash = path.find_last_of("/\\");
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  const std::string snapshot = base + "-snapshot.png", sheet = base + "-sheet.png";
  // The snapshot and the sheet are sample's own, made again on every run.
  SetOverwrite(Overwrite::kYes);
  PictureNeeds rgb;
  rgb.rgb = true;
  // Picture 0 is the middle one; the key frames follow.
  const size_t pictures = 1 + rec.keys().size();
  std::vector<RgbImage> images(pictures);
  ParallelFor(rec, pictures, DefaultThreads(), [&](PullWorker& w, size_t i) {
    const uint32_t t = i == 0 ? info.durationMs / 2 : rec.keys()[i - 1].timeMs;
    PulledPicture p;
    uint32_t count = 0;
    if (DecodePictureAt(w, rec, t, info.durationMs, rgb, &p, &count))
      images[i] = i == 0 ? RgbPicture(p) : ScaleToWidth(RgbPicture(p), 176);
  });
  std::vector<RgbImage> tiles;
  for (size_t i = 1; i < pictures; ++i)
    if (images[i].width > 0) tiles.push_back(std::move(images[i]));
  if (images[0].width == 0 && tiles.empty()) {
    std::fprintf(stderr, "kzplay: %s: no picture could be decoded\n", path.c_str());
    return kExitDamaged;
  }
  std::string why;
  const bool wroteSnapshot = images[0].width > 0 && WriteImage(snapshot, images[0], &why);
  if (images[0].width > 0 && !wroteSnapshot) std::fprintf(stderr, "kzplay: %s\n", why.c_str());
  const bool wroteSheet = !tiles.empty() && WriteImage(sheet, ContactSheet(tiles, {}, 4, 176), &why);
  if (!tiles.empty() && !wroteSheet) std::fprintf(stderr, "kzplay: %s\n", why.c_str());
  std::printf("%s: %s %dx%d, %s, %u frames, %zu key frames, audio %s; wrote %s%s%s\n", path.c_str(),
              FamilyName(info.family), info.width, info.height, FormatOffset(info.durationMs).c_str(), info.frameCount,
              rec.keys().size(), info.soundChunks ? SoundName(info.soundCodec) : "none",
              wroteSnapshot ? snapshot.c_str() : "", wroteSnapshot && wroteSheet ? " and " : "",
              wroteSheet ? sheet.c_str() : "");
  if (images[0].width > 0 && !wroteSnapshot) return kExitWriteFailed;
  if (!tiles.empty() && !wroteSheet) return kExitWriteFailed;
  // The key frames decoded, but not the middle: damage there, not a write.
  if (images[0].width == 0) {
    std::fprintf(stderr, "kzplay: %s: the picture at %s could not be decoded (damaged); no snapshot\n", path.c_str(),
                 FormatOffset(info.durationMs / 2).c_str());
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace

Command AddSample(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("sample", "info, a snapshot and a contact sheet beside FILE (no window needed)");
  cmd->add_option("FILE", *path, "the recording")->required();
  return [path] { return Sample(*path); };
}

}  // namespace kzplay
