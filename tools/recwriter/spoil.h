// Quick spoilings of a written recording for the hostile-input sweeps: a cut,
// bit flips, the injector's own damage, a frame word that claims too much.
// Unlike DamageInjector's records they promise nothing about what stays
// readable; a sweep only asks that every run ends cleanly.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "damage.h"
#include "recording_writer.h"

namespace kz::rec {

inline std::vector<uint8_t> CutAt(const Recording& rec, uint64_t at) {
  DamageInjector d(rec);
  d.Truncate(std::min<uint64_t>(at, rec.bytes.size()));
  return d.Result().bytes;
}

inline std::vector<uint8_t> FlipBits(const Recording& rec, uint32_t seed, uint32_t bits) {
  std::vector<uint8_t> b = rec.bytes;
  std::mt19937 random(seed);
  for (uint32_t i = 0; i < bits; ++i) b[random() % b.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
  return b;
}

template <typename F>
std::vector<uint8_t> Injected(const Recording& rec, F spoil) {
  DamageInjector d(rec);
  spoil(&d);
  return d.Result().bytes;
}

// Frame i, or the last one of a shorter recording.
inline const FrameTruth& FrameOrLast(const Recording& rec, size_t i) {
  return rec.frames[std::min(i, rec.frames.size() - 1)];
}

// The frame word of a frame claims far more bytes than its chunk holds.
inline std::vector<uint8_t> LongFrameWord(const Recording& rec, size_t frame) {
  std::vector<uint8_t> b = rec.bytes;
  const FrameTruth& f = FrameOrLast(rec, frame);
  const uint64_t at = f.offset + f.headerLength;
  for (uint64_t i = at; i < at + 4 && i < b.size(); ++i) b[i] = 0xFF;
  return b;
}

}  // namespace kz::rec
