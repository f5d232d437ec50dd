// Frames per second of the decoder on frame files that decode_bench wrote,
// for the 32-bit DLL's build run under wine in the same benchmark run.
// Usage: decode_frames RUNS FILE...; each file holds W, H, then frames,
// each preceded by its byte count (32-bit little-endian words). Prints per
// file one line: FILE filter-fps... | nofilter-fps... (one value per run).
// With RUNS 0 it prints FILE filter-hash nofilter-hash instead: FNV-1a of
// every output picture, to compare builds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder/video_decoder.h"

namespace {

bool ReadWord(std::FILE* f, uint32_t* v) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// A decoder with YUY2 output into its own buffer.
class YuyvDecoder {
public:
  YuyvDecoder(uint32_t w, uint32_t h)
      : d_(kz::VideoDecoder::Create(w, h, nullptr, kz::VideoDecoderImpl::Auto)), out_(static_cast<size_t>(w) * h * 2) {
    if (d_) kz::VideoDecoder::SetOutput(d_, static_cast<int32_t>(2 * w), kz::VideoDecoder::FormatYUY2);
  }
  ~YuyvDecoder() {
    if (d_) kz::VideoDecoder::Destroy(d_);
  }
  YuyvDecoder(const YuyvDecoder&) = delete;
  YuyvDecoder& operator=(const YuyvDecoder&) = delete;
  explicit operator bool() const { return d_ != nullptr; }
  void Decode(const std::vector<uint8_t>& frame, uint32_t flags) {
    kz::VideoDecoder::Decode(d_, frame.data(), out_.data(), flags);
  }
  const std::vector<uint8_t>& output() const { return out_; }

private:
  kz::VideoDecoderHandle d_;
  std::vector<uint8_t> out_;
};

uint64_t OutputHash(uint32_t w, uint32_t h, const std::vector<std::vector<uint8_t>>& frames, uint32_t flags) {
  YuyvDecoder d(w, h);
  if (!d) return 0;
  uint64_t hash = 14695981039346656037ull;
  for (const auto& f : frames) {
    d.Decode(f, flags);
    for (uint8_t b : d.output()) hash = (hash ^ b) * 1099511628211ull;
  }
  return hash;
}

double Fps(uint32_t w, uint32_t h, const std::vector<std::vector<uint8_t>>& frames, uint32_t flags) {
  YuyvDecoder d(w, h);
  if (!d) return 0;
  // One untimed pass first: a run may be the first in a fresh wine process.
  for (const auto& f : frames) d.Decode(f, flags);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  size_t decoded = 0;
  double seconds = 0;
  do {  // whole passes over the sequence, at least 0.2 s
    for (const auto& f : frames) d.Decode(f, flags);
    decoded += frames.size();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 0.2);
  return static_cast<double>(decoded) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS FILE...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::FILE* f = std::fopen(argv[i], "rb");
    uint32_t w = 0, h = 0, n = 0;
    if (!f || !ReadWord(f, &w) || !ReadWord(f, &h)) {
      std::fprintf(stderr, "%s: cannot read\n", argv[i]);
      if (f) std::fclose(f);
      return 1;
    }
    std::vector<std::vector<uint8_t>> frames;
    while (ReadWord(f, &n)) {
      std::vector<uint8_t> frame(n);
      if (std::fread(frame.data(), 1, n, f) != n) break;
      frames.push_back(std::move(frame));
    }
    std::fclose(f);
    if (runs == 0) {
      std::printf("%s %016llx %016llx\n", argv[i], static_cast<unsigned long long>(OutputHash(w, h, frames, 0)),
                  static_cast<unsigned long long>(OutputHash(w, h, frames, kz::VideoDecoder::NoPostFilter)));
      continue;
    }
    std::vector<double> filt, plain;
    for (int r = 0; r < runs; ++r) {
      filt.push_back(Fps(w, h, frames, 0));
      plain.push_back(Fps(w, h, frames, kz::VideoDecoder::NoPostFilter));
    }
    std::printf("%s", argv[i]);
    for (double v : filt) std::printf(" %.1f", v);
    std::printf(" |");
    for (double v : plain) std::printf(" %.1f", v);
    std::printf("\n");
  }
  return 0;
}
