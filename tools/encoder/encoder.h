// Video encoder for the recorders' frame syntax.
//
// It makes the compressed video frames that the tests, the recording writer
// and the fuzz seeds need: I and P pictures at a fixed quantiser, motion
// search with half-sample refinement, skip/inter/intra decisions, DC and AC
// prediction, every escape form of the coefficient codes and fill frames, in
// word form (as recorders write frames) or byte form.
//
// The encoder keeps its own reconstruction, which is what the decoder
// outputs without its post-filter, sample for sample. From the same coding
// decisions it can also write a standard MPEG-4 Part 2 elementary stream
// (Mpeg4Compatible): decisions are then restricted to what both syntaxes
// express alike (one AC-prediction flag per macroblock, no diagonal
// half-sample prediction in luma or chroma), so that an independent MPEG-4
// decoder reproduces the pictures up to its inverse transform's rounding.
//
// Usage:
//   kz::enc::EncoderSettings s;  s.width = 352; s.height = 288; s.quantiser = 5;
//   kz::enc::Encoder encoder(s);
//   kz::enc::EncodedFrame frame;
//   encoder.Encode(picture, &frame);   // frame.bytes: one frame, frame.keyFrame
//
// An Encoder is used by one thread at a time; separate encoders are
// independent. It never throws on bad input: it returns false.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kz {
namespace enc {

// How the per-block AC-prediction decision is made.
enum class AcPredictionMode {
  Auto,    // smaller code wins
  Never,   // flag always 0
  Always,  // flag always 1
};

struct EncoderSettings {
  uint32_t width = 352;   // 1..4080; coded size is rounded up to 16
  uint32_t height = 288;  // 1..4080
  int quantiser = 5;      // 1..31, fixed for every picture
  int intraPeriod = 25;   // an I picture every intraPeriod coded pictures (1: all I)
  bool wordForm = true;   // little-endian 32-bit words, as recorders write frames
  // Restrict decisions to what the MPEG-4 stream also expresses, and write
  // that stream alongside (EncodedFrame::mpeg4).
  bool mpeg4Compatible = false;
  AcPredictionMode acPrediction = AcPredictionMode::Auto;
  int searchRange = 31;         // largest vector component searched, half samples (0..31)
  bool halfSampleSearch = true; // refine vectors to half samples
  int intraRefresh = 0;         // macroblocks forced intra per P picture, cyclically
  // Where the first picture stands in the whole sequence, for an encoder that
  // codes one group of pictures of a longer run: the MPEG-4 stream's times
  // count on from it, and its headers come only before picture 0.
  uint64_t firstPictureNumber = 0;
};

// One 4:2:0 input picture of width x height samples (chroma rounded up).
struct InputPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int yStride = 0;
  int uStride = 0;
  int vStride = 0;
};

struct EncodedFrame {
  std::vector<uint8_t> bytes;  // the whole frame, frame word first
  bool keyFrame = false;       // an I picture
  bool fill = false;           // a fill frame
  int quantiser = 0;           // quantiser actually used (raised only when a frame would exceed the length limit)
  std::vector<uint8_t> mpeg4;  // the same picture as an MPEG-4 VOP (headers before the first); mpeg4Compatible only
};

// What the encoder has used so far, so that tests can see which paths a
// sequence exercised.
struct EncoderStats {
  uint64_t frames = 0, iPictures = 0, pPictures = 0, fillFrames = 0;
  uint64_t intraMbs = 0, intraMbsInP = 0, interMbs = 0, skippedMbs = 0;
  uint64_t acPredFromLeft = 0, acPredFromAbove = 0, acPredOff = 0;  // intra blocks
  uint64_t acPredMixedMbs = 0;  // intra macroblocks whose blocks have differing flags
  uint64_t codedBlocks = 0, coefficients = 0;
  uint64_t escapeLevel = 0, escapeRun = 0, escapeFixed = 0;  // the three escape forms
  uint64_t halfSample[4] = {0, 0, 0, 0};  // inter luma vectors by (fy << 1) | fx
  uint64_t chromaDiagonal = 0;            // inter vectors whose chroma is diagonal
  uint64_t quantiserRaised = 0;           // quantiser steps added so that frames fit the length field
  uint64_t bytes = 0;
};

// Coded size (multiple of 16) for a picture dimension.
inline uint32_t CodedSize(uint32_t n) { return (n + 15u) & ~15u; }

// The longest frame the length field can describe.
constexpr uint32_t kMaxFrameBytes = 262140;

class Encoder {
 public:
  explicit Encoder(const EncoderSettings& settings);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // False when the settings cannot be encoded (size, quantiser).
  bool Valid() const;
  const EncoderSettings& Settings() const;

  // Encodes the next picture. False (and nothing changed) for invalid
  // settings, a missing plane, or a picture that does not fit one frame even
  // at quantiser 31.
  bool Encode(const InputPicture& picture, EncodedFrame* out);
  // A fill frame of grey level `grey`; the reference stays as it was.
  bool EncodeFill(uint8_t grey, EncodedFrame* out);
  // The next picture is an I picture.
  void ForceKeyFrame();

  // The last coded picture as the decoder reconstructs it (W16 x H16 planes,
  // U and V W16/2 x H16/2), without post-filtering.
  const uint8_t* ReconstructedPlane(int plane) const;  // 0 Y, 1 U, 2 V
  int ReconstructedStride(int plane) const;
  uint32_t CodedWidth() const;
  uint32_t CodedHeight() const;

  const EncoderStats& Stats() const;

  // Test hook: decisions forced for one macroblock of the next P pictures.
  struct ForcedMacroblock {
    int mbX = 0, mbY = 0;
    enum Kind { Skip, Inter, Intra } kind = Inter;
    int mvX = 0, mvY = 0;      // Inter: vector in half samples, -31..31
    bool noResidual = false;   // Inter: no coefficients
  };
  void SetForcedMacroblocks(const std::vector<ForcedMacroblock>& forced);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Convenience for writers of recordings: encodes `picture` into one frame's
// bytes (appended to *frame after clearing it) and reports whether it is a
// key frame. False when the encoder cannot encode it.
bool EncodePicture(Encoder& encoder, const InputPicture& picture, std::vector<uint8_t>* frame, bool* keyFrame);

}  // namespace enc
}  // namespace kz
