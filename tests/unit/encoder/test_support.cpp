#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "decoder/video_decoder.h"
#include "gtest/gtest.h"

namespace kz {
namespace enctest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KZ_ENCTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KZ_ENCTEST_SANITIZED 1
#endif
#endif

int SequenceLength(int frames) {
#ifdef KZ_ENCTEST_SANITIZED
  return frames / 5 < 10 ? (frames < 10 ? frames : 10) : frames / 5;
#else
  return frames;
#endif
}

Yuv::Yuv(int w, int h)
    : width(w), height(h), y(static_cast<size_t>(w) * static_cast<size_t>(h)),
      u(static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2)), v(u.size()) {}

enc::InputPicture Yuv::Input() const {
  enc::InputPicture p;
  p.y = y.data();
  p.u = u.data();
  p.v = v.data();
  p.yStride = width;
  p.uStride = p.vStride = ChromaWidth();
  return p;
}

namespace {

uint8_t Clip(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); }

// Deterministic hash noise in -1..1.
double Noise(int x, int y, int f) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(f) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 0xFFFF) / 32767.5 - 1.0;
}

struct Object {
  double x0, y0, vx, vy, w, h;
  int kind;
};

// Position of a wrapped coordinate relative to an object's origin.
double Wrap(double v, double size) {
  v = std::fmod(v, size);
  return v < 0 ? v + size : v;
}

}  // namespace

Yuv SyntheticFrame(int width, int height, int frame) {
  Yuv out(width, height);
  const int scene = frame >= 40 ? 1 : 0;
  const double panX = 0.75 * frame, panY = 0.25 * frame;
  // Separable background terms, one table per row and per column.
  std::vector<double> colA(static_cast<size_t>(width)), colB(static_cast<size_t>(width)), colC(static_cast<size_t>(width));
  std::vector<double> rowA(static_cast<size_t>(height)), rowB(static_cast<size_t>(height));
  std::vector<double> diag(static_cast<size_t>(width + height));
  for (int x = 0; x < width; ++x) {
    const double bx = x + panX;
    colA[static_cast<size_t>(x)] = scene ? std::cos(bx * 0.05) : std::sin(bx * 0.11);
    colB[static_cast<size_t>(x)] = scene ? std::sin(bx * 0.05) : 0.0;
    colC[static_cast<size_t>(x)] = scene ? std::sin(bx * 0.23) : 0.0;
  }
  for (int y = 0; y < height; ++y) {
    const double by = y + panY;
    rowA[static_cast<size_t>(y)] = scene ? std::cos(by * 0.09) : std::cos(by * 0.07);
    rowB[static_cast<size_t>(y)] = scene ? std::sin(by * 0.09) : 0.0;
  }
  for (int i = 0; i < width + height; ++i) diag[static_cast<size_t>(i)] = std::sin((i + panX + panY) * 0.031);
  std::vector<double> luma(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t xi = static_cast<size_t>(x), yi = static_cast<size_t>(y);
      luma[yi * static_cast<size_t>(width) + xi] =
          scene ? 96 + 60 * (colA[xi] * rowA[yi] - colB[xi] * rowB[yi]) + 25 * colC[xi]
                : 128 + 50 * colA[xi] * rowA[yi] + 30 * diag[xi + yi];
    }
  const Object objects[] = {
      {0.10 * width, 0.20 * height, 1.5, -0.5, 0.22 * width, 0.25 * height, 0},
      {0.60 * width, 0.55 * height, -2.25, 1.0, 0.18 * width, 0.22 * height, 1},
      {0.35 * width, 0.65 * height, 0.5, 0.5, 0.15 * width, 0.15 * height, 2},
      {0.75 * width, 0.10 * height, -1.0, 2.0, 0.12 * width, 0.18 * height, 3},
  };
  for (const Object& o : objects) {
    // Objects wrap around the picture edges.
    const double ox = o.x0 + o.vx * frame, oy = o.y0 + o.vy * frame;
    for (int y = 0; y < height; ++y) {
      const double dy = Wrap(y - oy, height);
      if (dy >= o.h) continue;
      for (int x = 0; x < width; ++x) {
        const double dx = Wrap(x - ox, width);
        if (dx >= o.w) continue;
        double v;
        switch (o.kind) {
          case 0: v = ((static_cast<int>(dx) / 4 + static_cast<int>(dy) / 4) & 1) ? 235 : 16; break;
          case 1: v = 128 + 100 * std::sin(dx * 0.9) * std::sin(dy * 0.7); break;
          case 2: v = (dx + dy) * 255.0 / (o.w + o.h); break;
          default: v = 200 + 40 * Noise(x, y, frame); break;
        }
        luma[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = v;
      }
    }
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      out.y[i] = Clip(luma[i] + 2.0 * Noise(x, y, frame));
    }
  const Object& mover = objects[frame % 2];
  for (int y = 0; y < out.ChromaHeight(); ++y) {
    for (int x = 0; x < out.ChromaWidth(); ++x) {
      const double bx = 2 * x + panX, by = 2 * y + panY;
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(out.ChromaWidth()) + static_cast<size_t>(x);
      out.u[i] = Clip(128 + 40 * std::sin(bx * 0.05 + scene) + 20 * std::cos(by * 0.13));
      out.v[i] = Clip(128 + 45 * std::cos(by * 0.04) - 25 * std::sin((bx - by) * 0.09 + scene));
      const double dx = 2 * x - (mover.x0 + mover.vx * frame), dy = 2 * y - (mover.y0 + mover.vy * frame);
      if (dx >= 0 && dy >= 0 && dx < mover.w && dy < mover.h) {
        out.u[i] = Clip(60 + 3 * dx);
        out.v[i] = Clip(200 - 2 * dy);
      }
    }
  }
  return out;
}

bool RunCommand(const std::string& command, std::vector<uint8_t>* output) {
  output->clear();
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output->insert(output->end(), buffer, buffer + n);
  return pclose(p) == 0;
}

std::string TempPath(const std::string& name) {
  // Unique per process: several builds may run this suite at once.
  static const unsigned long token = static_cast<unsigned long>(std::random_device()() & 0xFFFFFFu);
  std::ostringstream s;
  s << testing::TempDir() << "kz_encoder_" << std::hex << token << "_" << name;
  return s.str();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<Yuv> TestSrc2Frames(int width, int height, int frames) {
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" << width << "x" << height
      << ":rate=25 -frames " << frames << " -f rawvideo -pix_fmt yuv420p -";
  std::vector<uint8_t> raw;
  std::vector<Yuv> out;
  if (!RunCommand(cmd.str(), &raw)) return out;
  Yuv proto(width, height);
  const size_t frameBytes = proto.y.size() + 2 * proto.u.size();
  for (size_t off = 0; off + frameBytes <= raw.size(); off += frameBytes) {
    Yuv f(width, height);
    std::memcpy(f.y.data(), raw.data() + off, f.y.size());
    std::memcpy(f.u.data(), raw.data() + off + f.y.size(), f.u.size());
    std::memcpy(f.v.data(), raw.data() + off + f.y.size() + f.u.size(), f.v.size());
    out.push_back(std::move(f));
  }
  return out;
}

double Psnr(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width, int height) {
  double se = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = static_cast<double>(a[static_cast<ptrdiff_t>(y) * strideA + x]) - b[static_cast<ptrdiff_t>(y) * strideB + x];
      se += d * d;
    }
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * width * height / se);
}

PlanarDecoder::PlanarDecoder(uint32_t width, uint32_t height, uint32_t impl)
    : width16_(VideoDecoder::CodedSize(width)), height16_(VideoDecoder::CodedSize(height)),
      output_(static_cast<size_t>(width16_) * height16_ * 3 / 2) {
  VideoDecoderHandle h = VideoDecoder::Create(width, height, nullptr, static_cast<VideoDecoderImpl>(impl));
  if (h) VideoDecoder::SetOutput(h, static_cast<int32_t>(width16_), VideoDecoder::FormatPlanar);
  handle_ = h;
}

PlanarDecoder::~PlanarDecoder() { VideoDecoder::Destroy(static_cast<VideoDecoderHandle>(handle_)); }

int32_t PlanarDecoder::Decode(const std::vector<uint8_t>& frame, uint32_t flags) {
  // An exact copy: reading past the frame shows up under the sanitizers.
  std::vector<uint8_t> exact(frame);
  return VideoDecoder::Decode(static_cast<VideoDecoderHandle>(handle_), exact.data(), output_.data(), flags);
}

const uint8_t* PlanarDecoder::Plane(int p) const {
  const size_t luma = static_cast<size_t>(width16_) * height16_;
  return output_.data() + (p == 0 ? 0 : (p == 1 ? luma : luma + luma / 4));
}

std::string CompareWithReconstruction(const enc::Encoder& encoder, const PlanarDecoder& decoder) {
  const char* names[3] = {"Y", "U", "V"};
  for (int p = 0; p < 3; ++p) {
    const int w = static_cast<int>(encoder.CodedWidth()) >> (p ? 1 : 0);
    const int h = static_cast<int>(encoder.CodedHeight()) >> (p ? 1 : 0);
    const uint8_t* a = encoder.ReconstructedPlane(p);
    const uint8_t* b = decoder.Plane(p);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int ea = a[static_cast<ptrdiff_t>(y) * encoder.ReconstructedStride(p) + x];
        const int eb = b[static_cast<ptrdiff_t>(y) * decoder.Stride(p) + x];
        if (ea != eb) {
          std::ostringstream s;
          s << names[p] << " sample (" << x << ", " << y << ") in macroblock (" << (x >> (p ? 3 : 4)) << ", "
            << (y >> (p ? 3 : 4)) << "): encoder " << ea << ", decoder " << eb;
          return s.str();
        }
      }
  }
  return std::string();
}

}  // namespace enctest
}  // namespace kz
