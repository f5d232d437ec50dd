// Recordings the player's API tests write for themselves, and where they go.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "../../tools/recwriter/recording_writer.h"
#include "api_player_support.h"

namespace apiplay {

// Fill-frame recording of a kind without sound: frames of payloadMin to
// payloadMax bytes (real frames: far more than 2048 bytes by default).
inline kz::rec::Recording WriteRecording(kz::rec::Kind kind, uint32_t frames, uint32_t gop, uint32_t intervalMs = 40,
                                         uint32_t payloadMin = 2048, uint32_t payloadMax = 4096) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kind);
  o.frameCount = frames;
  o.gop = gop;
  o.frameInterval = intervalMs;
  o.audioEvery = 0;
  o.payloadMin = payloadMin;
  o.payloadMax = payloadMax;
  kz::rec::Recording rec;
  std::string error;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  return rec;
}

inline std::string SaveRecording(const kz::rec::Recording& rec, const std::string& name) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  return path;
}

}  // namespace apiplay
