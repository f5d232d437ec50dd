// Encodes the bit-packed video chunk header ("00dc" + FrameHeader) and the
// 12-byte audio chunk header of the QFR family.
#pragma once
#include <cstdint>
#include <vector>

#include "recording_writer.h"

namespace kz::rec {

// Writes "00dc" and the header fields of truth (values as parsed: pixels,
// full year), padded by pad bytes; sets truth->headerLength and
// truth->payloadLengthBit. The payload is not appended. False when a field
// does not fit its bits.
bool EncodeVideoHeader(FrameTruth* truth, uint32_t pad, std::vector<uint8_t>* out);

// "00db", audioA, audioB, audioC and the 16-bit length, most significant first.
void EncodeAudioHeader(const AudioTruth& truth, std::vector<uint8_t>* out);

}  // namespace kz::rec
