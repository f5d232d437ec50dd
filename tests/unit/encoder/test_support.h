// Shared pieces of the encoder suites: moving test content, planar
// pictures, PSNR, running ffmpeg, and our decoder's planar output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoder.h"

namespace kz {
namespace enctest {

// A 4:2:0 picture with tightly packed planes (chroma (w+1)/2 x (h+1)/2).
struct Yuv {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  Yuv() = default;
  Yuv(int w, int h);
  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
  enc::InputPicture Input() const;
};

// Sanitizer builds run long sequences shortened (a fifth, at least 10
// frames); the native build runs them whole.
int SequenceLength(int frames);

// Moving content made here: a panning textured background, objects moving
// at whole, half and quarter sample speeds in several directions, a
// high-contrast pattern, noise, and a scene change at frame 40 (inside a group of pictures).
Yuv SyntheticFrame(int width, int height, int frame);

// Frames of ffmpeg's testsrc2 source at 25 frames/s; empty when ffmpeg fails.
std::vector<Yuv> TestSrc2Frames(int width, int height, int frames);

// PSNR of two equally sized sample arrays, over a width x height window of
// each (strides given); 99 for identical windows.
double Psnr(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width, int height);

// Runs a shell command and returns its standard output.
bool RunCommand(const std::string& command, std::vector<uint8_t>* output);
std::string TempPath(const std::string& name);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Our decoder producing planar 4:2:0 pictures of the coded size.
class PlanarDecoder {
 public:
  PlanarDecoder(uint32_t width, uint32_t height, uint32_t impl);
  ~PlanarDecoder();
  PlanarDecoder(const PlanarDecoder&) = delete;
  PlanarDecoder& operator=(const PlanarDecoder&) = delete;
  bool Valid() const { return handle_ != nullptr; }
  // Decodes an exactly sized copy of the frame; returns Decode's result.
  int32_t Decode(const std::vector<uint8_t>& frame, uint32_t flags);
  const uint8_t* Plane(int p) const;
  int Stride(int p) const { return p ? static_cast<int>(width16_ / 2) : static_cast<int>(width16_); }

 private:
  void* handle_ = nullptr;
  uint32_t width16_, height16_;
  std::vector<uint8_t> output_;
};

// Compares the encoder's reconstruction with a planar picture of the coded
// size; returns the first mismatch as text, empty when equal.
std::string CompareWithReconstruction(const enc::Encoder& encoder, const PlanarDecoder& decoder);

}  // namespace enctest
}  // namespace kz
