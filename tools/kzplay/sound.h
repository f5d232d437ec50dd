// The recorded sound as 16-bit samples, and a WAV file of them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kzplay {

// The sound blocks of a recording in the order the player handed them out,
// each as the recording carries it (A-law bytes or packed G.722 codewords).
using SoundBlocks = std::vector<std::vector<uint8_t>>;

// Empty when this kzplay can turn the family's sound into samples; else why not.
std::string SoundExportUnavailable(int32_t family);

// The samples the port plays for these blocks: A-law expanded, or G.722
// decoded two samples per codeword at the player's level, block by block.
std::vector<int16_t> DecodeSound(int32_t family, const SoundBlocks& blocks);

// The rate a WAV of these samples says. A-law is 8,000 samples a second.
// G.722 gives two samples a codeword, and recorders differ in how many
// codewords a second they send: the port's wave-out plays 8,000 a second
// whatever they are, while a WAV takes whichever of 8,000 and 16,000 makes
// the sound last as long as the pictures.
uint32_t WavRate(int32_t family, size_t samples, uint32_t durationMs);

// 16-bit mono PCM ("-": standard output); false with the cause in *error.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, std::string* error);

}  // namespace kzplay
