#include "test_signals.h"

#include <cmath>

namespace kz::test {
namespace {

constexpr double kRate = 16000.0;
constexpr double kPi = 3.14159265358979323846;

struct Lcg {
  uint32_t state;
  double Next() {  // uniform in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

int16_t ToSample(double v) {
  double r = std::lround(v);
  return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

void Tone(std::vector<int16_t>& out, double seconds, double f0, double f1, double amplitude) {
  size_t n = static_cast<size_t>(seconds * kRate);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    double f = f0 + (f1 - f0) * static_cast<double>(i) / static_cast<double>(n);
    phase += 2 * kPi * f / kRate;
    out.push_back(ToSample(amplitude * std::sin(phase)));
  }
}

void Noise(std::vector<int16_t>& out, double seconds, double amplitude, Lcg& rng) {
  size_t n = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < n; ++i) out.push_back(ToSample(amplitude * rng.Next()));
}

// Glottal pulses through three two-pole resonators whose frequencies glide,
// with a syllable-like loudness envelope and a little breath noise.
void Voice(std::vector<int16_t>& out, double seconds, Lcg& rng) {
  size_t n = static_cast<size_t>(seconds * kRate);
  double y1[3] = {}, y2[3] = {};
  double pitchPhase = 0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    double pitch = 120 + 40 * std::sin(2 * kPi * 0.7 * t);
    pitchPhase += pitch / kRate;
    double excitation = 0;
    if (pitchPhase >= 1) {
      pitchPhase -= 1;
      excitation = 1;
    }
    excitation += 0.02 * rng.Next();
    const double formant[3] = {500 + 300 * std::sin(2 * kPi * 1.3 * t), 1500 + 600 * std::sin(2 * kPi * 0.9 * t),
                               2500 + 400 * std::sin(2 * kPi * 0.5 * t)};
    const double bandwidth[3] = {80, 120, 160};
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      double radius = std::exp(-kPi * bandwidth[k] / kRate);
      double c1 = 2 * radius * std::cos(2 * kPi * formant[k] / kRate);
      double c2 = -radius * radius;
      double y = excitation + c1 * y1[k] + c2 * y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      sum += y;
    }
    double envelope = 0.5 + 0.5 * std::sin(2 * kPi * 3.0 * t);
    out.push_back(ToSample(900 * envelope * sum));
  }
}

void Silence(std::vector<int16_t>& out, double seconds) {
  out.insert(out.end(), static_cast<size_t>(seconds * kRate), 0);
}

}  // namespace

std::vector<int16_t> MakeVariedSignal(double seconds, uint32_t seed) {
  Lcg rng{seed};
  std::vector<int16_t> out;
  // One round is 4.4 s; repeat with other parameters until long enough.
  for (int round = 0; static_cast<double>(out.size()) < seconds * kRate; ++round) {
    double scale = 1.0 / (1 + round);
    Silence(out, 0.2);
    Tone(out, 0.4, 440, 440, 8000 * scale);
    Tone(out, 0.6, 50, 7500, 12000 * scale);
    Tone(out, 0.3, 1000, 1000, 32767);  // drives the QMF into its clamps
    Noise(out, 0.4, 3000 * scale, rng);
    Noise(out, 0.3, 30000, rng);
    Silence(out, 0.3);
    Voice(out, 1.5, rng);
    Tone(out, 0.2, 6800, 6800, 20000 * scale);  // high band only
    Silence(out, 0.2);
  }
  return out;
}

}  // namespace kz::test
