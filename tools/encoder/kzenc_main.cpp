// kzenc: encodes a YUV4MPEG2 stream into frames of the recorders' video
// syntax, one after another (each frame's length is in its frame word).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder.h"
#include "group_encoder.h"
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
               "  --threads N       code N groups of pictures at once (same output; not with --intra-refresh)\n"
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

void AddStats(kz::enc::EncoderStats& to, const kz::enc::EncoderStats& s) {
  to.frames += s.frames, to.iPictures += s.iPictures, to.pPictures += s.pPictures, to.fillFrames += s.fillFrames;
  to.intraMbs += s.intraMbs, to.intraMbsInP += s.intraMbsInP, to.interMbs += s.interMbs;
  to.skippedMbs += s.skippedMbs, to.acPredFromLeft += s.acPredFromLeft, to.acPredFromAbove += s.acPredFromAbove;
  to.acPredOff += s.acPredOff, to.acPredMixedMbs += s.acPredMixedMbs, to.codedBlocks += s.codedBlocks;
  to.coefficients += s.coefficients, to.escapeLevel += s.escapeLevel, to.escapeRun += s.escapeRun;
  to.escapeFixed += s.escapeFixed, to.chromaDiagonal += s.chromaDiagonal, to.quantiserRaised += s.quantiserRaised;
  to.bytes += s.bytes;
  for (int i = 0; i < 4; ++i) to.halfSample[i] += s.halfSample[i];
}

// Where the coded pictures go: the frames (with fill frames after every
// fillEvery-th picture), the MPEG-4 stream, the reconstruction.
struct Outputs {
  std::FILE* out = nullptr;
  std::FILE* m4v = nullptr;
  std::FILE* recon = nullptr;
  long fillEvery = 0;
  int fillGrey = 128;
  long count = 0;  // pictures written

  // recon: the picture's planes, tightly packed at the coded size.
  bool Put(const kz::enc::EncodedFrame& frame, const std::vector<uint8_t>& reconPlanes, kz::enc::Encoder& filler) {
    if (!WriteAll(out, frame.bytes) || (m4v && !WriteAll(m4v, frame.mpeg4))) return false;
    if (recon && !WriteAll(recon, reconPlanes)) return false;
    ++count;
    if (fillEvery > 0 && count % fillEvery == 0) {
      kz::enc::EncodedFrame fill;
      filler.EncodeFill(static_cast<uint8_t>(fillGrey), &fill);
      if (!WriteAll(out, fill.bytes)) return false;
    }
    return true;
  }
};

std::vector<uint8_t> ReconPlanes(const kz::enc::Encoder& encoder) {
  std::vector<uint8_t> planes;
  for (int p = 0; p < 3; ++p) {
    const size_t w = encoder.CodedWidth() >> (p ? 1 : 0);
    const size_t h = encoder.CodedHeight() >> (p ? 1 : 0);
    const uint8_t* plane = encoder.ReconstructedPlane(p);
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* row = plane + static_cast<ptrdiff_t>(y) * encoder.ReconstructedStride(p);
      planes.insert(planes.end(), row, row + w);
    }
  }
  return planes;
}

// One encoder, picture after picture.
bool EncodeInOrder(kz::enc::Y4mReader& reader, kz::enc::Encoder& encoder, long maxFrames, Outputs& o) {
  kz::enc::EncodedFrame frame;
  const std::vector<uint8_t> none;
  while ((maxFrames < 0 || o.count < maxFrames) && reader.ReadPicture()) {
    if (!encoder.Encode(reader.Picture(), &frame)) {
      std::fprintf(stderr, "kzenc: picture %ld cannot be encoded\n", o.count);
      return false;
    }
    if (!o.Put(frame, o.recon ? ReconPlanes(encoder) : none, encoder)) {
      std::fprintf(stderr, "kzenc: write error\n");
      return false;
    }
  }
  return true;
}

// Groups of pictures on `threads` encoders; at most two groups a thread
// wait in memory.
bool EncodeInGroups(kz::enc::Y4mReader& reader, const kz::enc::EncoderSettings& settings, int threads,
                    long maxFrames, Outputs& o, kz::enc::Encoder& filler, kz::enc::EncoderStats* stats) {
  kz::enc::GroupEncoder groups(settings, threads, o.recon != nullptr);
  const size_t pictureBytes = reader.PictureBytes();
  long read = 0;
  bool more = true, ok = true;
  auto take = [&]() {
    kz::enc::CodedGroup g;
    if (!groups.Next(&g)) return false;
    AddStats(*stats, g.stats);
    if (!ok) return true;
    const std::vector<uint8_t> none;
    for (size_t i = 0; i < g.frames.size() && ok; ++i)
      if (!o.Put(g.frames[i], i < g.recon.size() ? g.recon[i] : none, filler)) {
        std::fprintf(stderr, "kzenc: write error\n");
        ok = false;
      }
    if (ok && !g.ok) {
      std::fprintf(stderr, "kzenc: picture %ld cannot be encoded\n", o.count);
      ok = false;
    }
    return true;
  };
  while (more && ok) {
    std::vector<uint8_t> pictures;
    int count = 0;
    while (count < settings.intraPeriod && (maxFrames < 0 || read < maxFrames) && (more = reader.ReadPicture())) {
      const uint8_t* p = reader.Picture().y;
      pictures.insert(pictures.end(), p, p + pictureBytes);
      ++count;
      ++read;
    }
    if (maxFrames >= 0 && read >= maxFrames) more = false;
    if (count) groups.Submit(std::move(pictures), count);
    while (groups.Pending() >= static_cast<size_t>(2 * threads)) take();
  }
  while (take()) {
  }
  return ok;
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
  int threads = 1;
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
    else if (a == "--threads") threads = std::atoi(next());
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else if (positional < 2 && (a == "-" || a[0] != '-')) names[positional++] = argv[i];
    else { Usage(); return 2; }
  }
  if (positional != 2) { Usage(); return 2; }
  if (threads < 1 || threads > 256) { std::fprintf(stderr, "kzenc: --threads 1..256\n"); return 2; }
  if (threads > 1 && settings.intraRefresh > 0) {
    std::fprintf(stderr, "kzenc: --intra-refresh runs its cursor across groups of pictures: use --threads 1\n");
    return 2;
  }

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

  Outputs o;
  o.out = out;
  o.m4v = m4v;
  o.recon = recon;
  o.fillEvery = fillEvery;
  o.fillGrey = fillGrey;
  kz::enc::EncoderStats groupStats;
  const bool ok = threads > 1 ? EncodeInGroups(reader, settings, threads, maxFrames, o, encoder, &groupStats)
                              : EncodeInOrder(reader, encoder, maxFrames, o);
  if (!ok) return 1;
  bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (m4v) closed = std::fclose(m4v) == 0 && closed;
  if (recon) closed = std::fclose(recon) == 0 && closed;
  if (!closed) {
    std::fprintf(stderr, "kzenc: write error\n");
    return 1;
  }
  if (printStats) {
    kz::enc::EncoderStats s = encoder.Stats();  // one encoder's, or the fill frames beside the groups'
    AddStats(s, groupStats);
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
