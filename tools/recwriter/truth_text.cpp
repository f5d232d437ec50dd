// Text listing of a recording's ground truth, for kzrec and for test failures.
#include <cinttypes>
#include <cstdio>

#include "recording_writer.h"

namespace kz::rec {

std::string DescribeTruth(const Recording& r) {
  std::string s;
  char line[512];
  auto add = [&](const char* text) { s += text; };
  std::snprintf(line, sizeof line, "kind %s formatType 0x%04X bytes %zu header %zu headerArea %u strayIds %u\n",
                KindName(r.kind), r.formatType, r.bytes.size(), r.header.size(), r.headerAreaSize, r.strayIds);
  add(line);
  if (r.hasFileInfo) {
    std::snprintf(line, sizeof line,
                  "fileInfo size %u/%u%s dataStart %u frames %u-%u times %u-%u\n", r.info.fileSizeLow,
                  r.info.fileSizeHigh, r.info.fileSizeWords ? (r.info.fileSizeNearEnd ? " (near end)" : "") : " (untouched)",
                  r.info.dataStart, r.info.firstFrameNumber, r.info.lastFrameNumber, r.info.firstTimeStamp,
                  r.info.lastTimeStamp);
    add(line);
  }
  if (r.hasPictureSize) {
    std::snprintf(line, sizeof line, "picture %ux%u\n", r.pictureWidth, r.pictureHeight);
    add(line);
  }
  if (r.hasStartTime) {
    const SystemTimeTruth& t = r.startTime;
    std::snprintf(line, sizeof line, "start %04u-%02u-%02u %02u:%02u:%02u.%03u weekday %u\n", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond, t.weekday);
    add(line);
  }
  for (const ChunkTruth& c : r.chunks) {
    if (c.kind == ChunkKind::Video) {
      const FrameTruth& f = r.frames[c.item];
      std::snprintf(line, sizeof line,
                    "video %4u @%-8" PRIu64 " size %-6u %s type %u fn %u ts %u %ux%u hl %u pl %u ext %u osd %u/%u\n",
                    f.index, f.offset, f.chunkSize, f.key ? "key " : "pred", f.frameType, f.frameNumber, f.timeStamp,
                    f.width, f.height, f.headerLength, f.payloadLength, f.extFlag, f.osdFlag, f.osdCount);
    } else {
      const AudioTruth& a = r.audio[c.item];
      std::snprintf(line, sizeof line, "audio %4u @%-8" PRIu64 " size %-6u length %zu%s\n", a.index, a.offset,
                    a.chunkSize, a.data.size(), a.queued ? "" : " (not queued)");
    }
    add(line);
  }
  for (const KeyFrameTruth& k : r.keyIndex) {
    std::snprintf(line, sizeof line, "index offset 0x%08X frame %u time %u\n", k.fileOffset, k.frameNumber,
                  k.timeStamp);
    add(line);
  }
  return s;
}

}  // namespace kz::rec
