// A WAV file of the recorded sound (decoded by the library).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kzplay {

// 16-bit mono PCM ("-": standard output); false with the cause in *error.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, std::string* error);

}  // namespace kzplay
