// The frame number and time stamp of a video chunk, read from its first
// bytes, so that the chunk walk learns them without decoding.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kzplay {

struct VideoMark {
  uint32_t frameNumber = 0;
  uint32_t timeStamp = 0;  // ms as recorded (QFR); 0 for PALOR, whose times follow from frame numbers
};

// At least kVideoMarkBytes bytes from the chunk id on. False when they are
// no video chunk of the family.
constexpr size_t kVideoMarkBytes = 32;
bool ReadVideoMark(int32_t family, const uint8_t* chunk, size_t length, VideoMark* mark);

// Bytes before the sound in an audio chunk of the family.
size_t AudioChunkHeaderBytes(int32_t family);

}  // namespace kzplay
