// This system's frame syntax: the 32-bit frame word, a 5-bit quantiser and
// the macroblock layer, in byte form or word form.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_data.h"

namespace kz {
namespace enc {

// Writes one coded picture; returns its bytes (a whole number of 32-bit
// words). counts may be null.
std::vector<uint8_t> WriteFrame(const PictureData& picture, bool wordForm, EscapeCounts* counts);

// An 8-byte fill frame of grey level g.
std::vector<uint8_t> WriteFillFrame(uint8_t grey, bool wordForm);

// Reverses the bytes of every 32-bit word (byte form <-> word form).
void SwapWords(std::vector<uint8_t>& bytes);

}  // namespace enc
}  // namespace kz
