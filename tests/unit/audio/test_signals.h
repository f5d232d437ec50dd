// Synthetic 16 kHz test sound: tones, noise, a speech-like voice, silence.
#pragma once
#include <cstdint>
#include <vector>

namespace kz::test {

// About `seconds` of sound at 16,000 samples per second in sections of
// tones (steady, swept, full scale), white noise at several levels, a voiced
// speech-like signal with moving pitch and formants, and silence.
std::vector<int16_t> MakeVariedSignal(double seconds, uint32_t seed);

}  // namespace kz::test
