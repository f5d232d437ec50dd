// Recordings the player's API tests write for themselves, and where they go.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "../../tools/recwriter/recording_writer.h"
#include "api_player_support.h"

namespace apiplay {

// Options of a fill-frame recording of a kind without sound: frames of
// 2048 to 4096 bytes (real frames: far more than 2048 bytes).
inline kz::rec::RecordingOptions SilentOptions(kz::rec::Kind kind, uint32_t frames, uint32_t gop) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kind);
  o.frameCount = frames;
  o.gop = gop;
  o.audioEvery = 0;
  o.payloadMin = 2048;
  o.payloadMax = 4096;
  return o;
}

inline kz::rec::Recording WriteRecording(const kz::rec::RecordingOptions& o) {
  kz::rec::Recording rec;
  std::string error;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  return rec;
}

// Such a recording with its frame interval and payload sizes.
inline kz::rec::Recording WriteRecording(kz::rec::Kind kind, uint32_t frames, uint32_t gop, uint32_t intervalMs = 40,
                                         uint32_t payloadMin = 2048, uint32_t payloadMax = 4096) {
  kz::rec::RecordingOptions o = SilentOptions(kind, frames, gop);
  o.frameInterval = intervalMs;
  o.payloadMin = payloadMin;
  o.payloadMax = payloadMax;
  return WriteRecording(o);
}

inline std::string SaveRecording(const kz::rec::Recording& rec, const std::string& name) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  return path;
}

}  // namespace apiplay
