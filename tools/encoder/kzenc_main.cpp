// kzenc: encodes a YUV4MPEG2 stream into frames of the recorders' video
// syntax, one after another (each frame's length is in its frame word).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder.h"
#include "y4m_reader.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: kzenc [options] INPUT.y4m OUTPUT\n"
               "  INPUT or OUTPUT '-' is stdin or stdout\n"
               "  -q N              quantiser 1..31 (default 5)\n"
               "  -g N              an I picture every N pictures (default 25)\n"
               "  --byte-form       write byte form (default: word form, as recorders do)\n"
               "  --m4v FILE        also write an MPEG-4 Part 2 elementary stream of the same decisions\n"
               "  --recon FILE      write the reconstructed pictures (raw 4:2:0, coded size)\n"
               "  --fill N:G        after every N-th picture add a fill frame of grey level G\n"
               "  --frames N        encode at most N pictures\n"
               "  --ac-pred MODE    auto, never or always\n"
               "  --intra-refresh N macroblocks refreshed intra per P picture\n"
               "  --range N         largest vector component in half samples (0..31)\n"
               "  --no-half         whole-sample vectors only\n"
               "  --stats           print what was coded\n");
}

std::FILE* OpenFile(const char* name, const char* mode, std::FILE* standard) {
  if (std::strcmp(name, "-") != 0) return std::fopen(name, mode);
  // Pictures and frames are binary: standard streams must not translate
  // line ends where the C library distinguishes text mode.
  return std::freopen(nullptr, mode, standard);
}

bool WriteAll(std::FILE* f, const std::vector<uint8_t>& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  kz::enc::EncoderSettings settings;
  const char* m4vName = nullptr;
  const char* reconName = nullptr;
  long fillEvery = 0;
  int fillGrey = 128;
  long maxFrames = -1;
  bool printStats = false;
  const char* names[2] = {nullptr, nullptr};
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kzenc: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-q") settings.quantiser = std::atoi(next());
    else if (a == "-g") settings.intraPeriod = std::atoi(next());
    else if (a == "--byte-form") settings.wordForm = false;
    else if (a == "--word-form") settings.wordForm = true;
    else if (a == "--m4v") { m4vName = next(); settings.mpeg4Compatible = true; }
    else if (a == "--recon") reconName = next();
    else if (a == "--fill") {
      const char* v = next();
      char* colon = nullptr;
      fillEvery = std::strtol(v, &colon, 10);
      if (colon && *colon == ':') fillGrey = std::atoi(colon + 1);
      if (fillEvery <= 0 || fillGrey < 0 || fillGrey > 255) { Usage(); return 2; }
    } else if (a == "--frames") maxFrames = std::atol(next());
    else if (a == "--ac-pred") {
      const std::string m = next();
      if (m == "auto") settings.acPrediction = kz::enc::AcPredictionMode::Auto;
      else if (m == "never") settings.acPrediction = kz::enc::AcPredictionMode::Never;
      else if (m == "always") settings.acPrediction = kz::enc::AcPredictionMode::Always;
      else { Usage(); return 2; }
    } else if (a == "--intra-refresh") settings.intraRefresh = std::atoi(next());
    else if (a == "--range") settings.searchRange = std::atoi(next());
    else if (a == "--no-half") settings.halfSampleSearch = false;
    else if (a == "--stats") printStats = true;
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else if (positional < 2 && (a == "-" || a[0] != '-')) names[positional++] = argv[i];
    else { Usage(); return 2; }
  }
  if (positional != 2) { Usage(); return 2; }

  std::FILE* in = OpenFile(names[0], "rb", stdin);
  if (!in) {
    std::fprintf(stderr, "kzenc: cannot open %s%s\n", names[0],
                 std::strcmp(names[0], "-") == 0 ? " in binary mode (give a file name)" : "");
    return 1;
  }
  kz::enc::Y4mReader reader;
  if (!reader.Open(in)) { std::fprintf(stderr, "kzenc: %s\n", reader.Error().c_str()); return 1; }
  settings.width = reader.Width();
  settings.height = reader.Height();
  kz::enc::Encoder encoder(settings);
  if (!encoder.Valid()) { std::fprintf(stderr, "kzenc: settings cannot be encoded\n"); return 2; }
  std::FILE* out = OpenFile(names[1], "wb", stdout);
  std::FILE* m4v = m4vName ? std::fopen(m4vName, "wb") : nullptr;
  std::FILE* recon = reconName ? std::fopen(reconName, "wb") : nullptr;
  if (!out || (m4vName && !m4v) || (reconName && !recon)) {
    std::fprintf(stderr, "kzenc: cannot open an output%s\n",
                 std::strcmp(names[1], "-") == 0 ? " (standard output in binary mode: give a file name)" : "");
    return 1;
  }

  kz::enc::EncodedFrame frame;
  long count = 0;
  while ((maxFrames < 0 || count < maxFrames) && reader.ReadPicture()) {
    if (!encoder.Encode(reader.Picture(), &frame)) { std::fprintf(stderr, "kzenc: picture %ld cannot be encoded\n", count); return 1; }
    if (!WriteAll(out, frame.bytes) || (m4v && !WriteAll(m4v, frame.mpeg4))) { std::fprintf(stderr, "kzenc: write error\n"); return 1; }
    if (recon) {
      for (int p = 0; p < 3; ++p) {
        const int w = static_cast<int>(encoder.CodedWidth()) >> (p ? 1 : 0);
        const int h = static_cast<int>(encoder.CodedHeight()) >> (p ? 1 : 0);
        const uint8_t* plane = encoder.ReconstructedPlane(p);
        for (int y = 0; y < h; ++y) std::fwrite(plane + static_cast<ptrdiff_t>(y) * encoder.ReconstructedStride(p), 1, static_cast<size_t>(w), recon);
      }
    }
    ++count;
    if (fillEvery > 0 && count % fillEvery == 0) {
      encoder.EncodeFill(static_cast<uint8_t>(fillGrey), &frame);
      if (!WriteAll(out, frame.bytes)) { std::fprintf(stderr, "kzenc: write error\n"); return 1; }
    }
  }
  if (out != stdout) std::fclose(out);
  if (m4v) std::fclose(m4v);
  if (recon) std::fclose(recon);
  if (printStats) {
    const kz::enc::EncoderStats& s = encoder.Stats();
    std::fprintf(stderr,
                 "pictures %llu (I %llu, P %llu), fill %llu, bytes %llu\n"
                 "macroblocks: intra %llu (in P %llu), inter %llu, skipped %llu\n"
                 "AC prediction: left %llu, above %llu, off %llu\n"
                 "coefficients %llu; escapes: level %llu, run %llu, fixed %llu\n"
                 "vectors: whole %llu, half x %llu, half y %llu, diagonal %llu, chroma diagonal %llu\n"
                 "quantiser raised %llu\n",
                 (unsigned long long)s.frames, (unsigned long long)s.iPictures, (unsigned long long)s.pPictures,
                 (unsigned long long)s.fillFrames, (unsigned long long)s.bytes, (unsigned long long)s.intraMbs,
                 (unsigned long long)s.intraMbsInP, (unsigned long long)s.interMbs, (unsigned long long)s.skippedMbs,
                 (unsigned long long)s.acPredFromLeft, (unsigned long long)s.acPredFromAbove,
                 (unsigned long long)s.acPredOff, (unsigned long long)s.coefficients,
                 (unsigned long long)s.escapeLevel, (unsigned long long)s.escapeRun, (unsigned long long)s.escapeFixed,
                 (unsigned long long)s.halfSample[0], (unsigned long long)s.halfSample[1],
                 (unsigned long long)s.halfSample[2], (unsigned long long)s.halfSample[3],
                 (unsigned long long)s.chromaDiagonal, (unsigned long long)s.quantiserRaised);
  }
  return 0;
}
