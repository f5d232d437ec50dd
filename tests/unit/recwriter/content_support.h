// Real-looking content for the recordings of the --frames-file and
// --sound-wav tests: kzenc's frames of ffmpeg's testsrc2 with sensor noise,
// WAV files of a signal made here, and the sound chunks a reader delivers
// decoded by implementations other than the writer's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "container/source_container.h"
#include "formats/stream_reader.h"
#include "recording_writer.h"
#include "roundtrip_util.h"

namespace kz::rt {

// kzenc's output, written once per process (352x288, 24 pictures, an I
// picture every 5, a fill frame after every 4th picture), and the frames as
// the test splits them by their frame words.
struct KzencFrames {
  std::string path;                          // empty when ffmpeg or kzenc failed
  std::string why;
  std::vector<std::vector<uint8_t>> frames;
};
const KzencFrames& TestsrcFrames();

// Whether the family's reader sees a key frame: the frame word's predicted
// bit clear; outside PALOR, not a fill frame (quantiser 0) either.
bool KeyInFamily(const std::vector<uint8_t>& frame, rec::Kind kind);

// 16-bit mono PCM made here: three tones whose levels change (one above
// 4 kHz for the 16000 Hz rate), with pauses, like speech in its spectrum.
std::vector<int16_t> SpeechLike(uint32_t rate, uint32_t samples);
bool WriteWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& samples, uint16_t channels = 1);

// The delivered sound decoded: A-law by spandsp's alaw_to_linear; G.722 by
// the library's decoder (one state over the chunks), doubled to the
// standard's level. `independent` gets spandsp's G.722 decoding of the same
// codewords (A-law: the same samples). False when spandsp is missing.
bool DecodeSound(rec::AudioCodec codec, const std::vector<std::vector<uint8_t>>& chunks, std::vector<int16_t>* ours,
                 std::vector<int16_t>* independent);

// Signal-to-noise ratio in dB of `decoded` against `source` over the
// source's length, at the lag (0..maxLag samples of codec delay) that fits best.
double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int maxLag, int* lag);

// A file the process removes when it ends (made once, used by many tests).
const std::string& RemovedAtExit(const std::string& path);

// Opens a recording file through the container's detection; null on failure.
StreamReader* OpenRecordingFile(SourceContainer& container, const std::string& path);
// What a reader delivers from a file: the R520 reader reads itself, the
// others are fed from dataStart in 32768-byte blocks.
Collected ReadRecordingFile(StreamReader& reader, const std::string& path, rec::Kind kind);

}  // namespace kz::rt
