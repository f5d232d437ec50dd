// kzplay info: what a recording holds.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "recording.h"

namespace kzplay {
namespace {

struct Span {
  uint32_t afterFrame, beforeFrame;
};

// Decodes every frame; a jump in the frame numbers is a span the recording
// lost (damage, or a pause of the recorder).
std::vector<Span> FindGaps(Recording& rec, uint32_t* decoded) {
  std::vector<Span> gaps;
  bool first = true;
  uint32_t last = 0;
  *decoded = rec.ForEachPicture([&](const Picture& p) {
    if (!first && p.frameNumber > last + 1) gaps.push_back({last, p.frameNumber});
    first = false;
    last = p.frameNumber;
    return true;
  });
  return gaps;
}

std::string StartTime(const RecordingInfo& info) {
  if (!info.hasStartTime) return "";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", info.start.wYear, info.start.wMonth,
                info.start.wDay, info.start.wHour, info.start.wMinute, info.start.wSecond, info.start.wMilliseconds);
  return buffer;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int Info(const Args& args) {
  Options o = Parse(args, {});
  Recording rec;
  if (int code = OpenTheRecording(o, "info", &rec)) return code;
  const std::string& path = o.positional[0];
  RecordingInfo info = rec.Info();
  uint32_t decoded = 0;
  std::vector<Span> gaps;
  ChunkWalk walk;
  bool scanned = !o.Has("quick");
  if (scanned) {
    walk = rec.WalkChunks();
    gaps = FindGaps(rec, &decoded);
  }

  if (o.Has("json")) {
    std::printf("{\"file\": %s, \"family\": \"0x%04x\", \"family_name\": %s, \"width\": %d, \"height\": %d, "
                "\"duration_ms\": %u, \"frames\": %u, \"start_time\": %s, \"audio\": %s, \"index_ready\": %s, "
                "\"key_frames\": [",
                JsonString(path).c_str(), static_cast<unsigned>(info.family), JsonString(FamilyName(info.family)).c_str(),
                info.width, info.height, info.durationMs, info.frames,
                info.hasStartTime ? JsonString(StartTime(info)).c_str() : "null", JsonString(AudioKind(info.family)).c_str(),
                info.indexReady ? "true" : "false");
    for (size_t i = 0; i < info.keyFrames.size(); ++i)
      std::printf("%s{\"frame\": %u, \"time_ms\": %u, \"offset\": %u}", i ? ", " : "", info.keyFrames[i].frameNumber,
                  info.keyFrames[i].timeStamp, info.keyFrames[i].fileOffset);
    std::printf("]");
    if (scanned) {
      std::printf(", \"decoded_frames\": %u, \"gaps\": [", decoded);
      for (size_t i = 0; i < gaps.size(); ++i)
        std::printf("%s{\"after_frame\": %u, \"before_frame\": %u}", i ? ", " : "", gaps[i].afterFrame, gaps[i].beforeFrame);
      std::printf("], \"chunks\": %u, \"damaged\": ", walk.chunks);
      if (walk.supported) {
        std::printf("[");
        for (size_t i = 0; i < walk.damaged.size(); ++i)
          std::printf("%s{\"offset\": %llu, \"length\": %llu, \"cut\": %s}", i ? ", " : "",
                      static_cast<unsigned long long>(walk.damaged[i].offset),
                      static_cast<unsigned long long>(walk.damaged[i].length), walk.damaged[i].cut ? "true" : "false");
        std::printf("]");
      } else {
        std::printf("null");
      }
    }
    std::printf("}\n");
    return kExitOk;
  }
  std::printf("file:        %s\n", path.c_str());
  std::printf("family:      %s (0x%04x)\n", FamilyName(info.family), static_cast<unsigned>(info.family));
  std::printf("picture:     %d x %d\n", info.width, info.height);
  std::printf("duration:    %s (%u ms)\n", FormatTime(info.durationMs).c_str(), info.durationMs);
  std::printf("frames:      %u\n", info.frames);
  std::printf("start time:  %s\n", info.hasStartTime ? StartTime(info).c_str() : "not recorded");
  std::printf("audio:       %s\n", AudioKind(info.family));
  if (info.indexReady) {
    std::printf("key frames:  %zu\n", info.keyFrames.size());
  } else {
    std::printf("key frames:  index not built\n");
  }
  if (scanned) {
    std::printf("decoded:     %u frames\n", decoded);
    if (gaps.empty()) std::printf("gaps:        none\n");
    for (const Span& g : gaps) std::printf("gap:         frames %u to %u missing\n", g.afterFrame + 1, g.beforeFrame - 1);
    if (!walk.supported) std::printf("damage:      not checked (this family has no chunk ids)\n");
    else if (walk.damaged.empty()) std::printf("damage:      none in %u chunks\n", walk.chunks);
    for (const ByteSpan& d : walk.damaged)
      std::printf(d.cut ? "damage:      bytes %llu to %llu: a chunk runs past the end of the file\n"
                        : "damage:      bytes %llu to %llu: no readable chunk\n",
                  static_cast<unsigned long long>(d.offset), static_cast<unsigned long long>(d.offset + d.length - 1));
  }
  return kExitOk;
}

}  // namespace kzplay
