// kzrec on the command line: --frames-file and --sound-wav recordings of
// every family read back through the readers, and a table of what it
// refuses, each with its message and exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "container/source_container.h"
#include "content_support.h"

namespace kz::rt {
namespace {

using rec::Kind;

struct Ran {
  int exitCode = -1;
  std::string output;  // standard output and error
};

Ran Kzrec(const std::string& args) {
  Ran r;
  const std::string cmd = std::string(KZREC_PATH) + " " + args + " 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Temp(const std::string& name) {
  return ::testing::TempDir() + "kzrec_cli_" + std::to_string(::getpid()) + "_" + name;
}

// A WAV of each rate, made once.
const std::string& Wav(uint32_t rate) {
  static const std::string w8 = RemovedAtExit(Temp("8000.wav")), w16 = RemovedAtExit(Temp("16000.wav"));
  static const bool made = WriteWav(w8, 8000, SpeechLike(8000, 8000)) && WriteWav(w16, 16000, SpeechLike(16000, 16000));
  EXPECT_TRUE(made);
  return rate == 16000 ? w16 : w8;
}

struct FamilyCase {
  const char* kind;
  Kind k;
  uint32_t wavRate;  // 0: no sound
};
std::ostream& operator<<(std::ostream& os, const FamilyCase& c) { return os << c.kind; }

class KzrecFramesFile : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(KzrecFramesFile, ReadersGetKzencsFramesKeyFlagsAndTheWav) {
  const FamilyCase& c = GetParam();
  const KzencFrames& k = TestsrcFrames();
  ASSERT_FALSE(k.path.empty()) << k.why;
  const std::string out = Temp(std::string(c.kind) + ".rec");
  std::string args = std::string("write ") + c.kind + " " + out + " --frames-file " + k.path +
                     " --width 352 --height 288";
  if (c.wavRate) args += " --sound-wav " + Wav(c.wavRate);
  const Ran r = Kzrec(args);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  SourceContainer container;
  StreamReader* reader = OpenRecordingFile(container, out);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(container.GetFormatType(), rec::FormatTypeOf(c.k));
  const Collected got = ReadRecordingFile(*reader, out, c.k);
  std::remove(out.c_str());
  ASSERT_EQ(got.frames.size(), k.frames.size());
  for (size_t i = 0; i < k.frames.size(); ++i) {
    EXPECT_EQ(got.frames[i].payload, k.frames[i]) << "frame " << i;
    if (c.k != Kind::R520File) {
      EXPECT_EQ(got.frames[i].header.frameType == 0, KeyInFamily(k.frames[i], c.k)) << "frame " << i;
    }
  }
  if (!c.wavRate) {
    EXPECT_TRUE(got.audio.empty());
    return;
  }
  // kzrec's chunks last as long as their frames: 30 frames of 40 ms, 1.2 s of sound.
  const rec::AudioCodec codec = rec::FamilyCodec(c.k);
  std::vector<int16_t> ours, independent;
  ASSERT_TRUE(DecodeSound(codec, got.audio, &ours, &independent));
  EXPECT_GE(ours.size(), c.wavRate * 12 / 10 * 9 / 10);
  const std::vector<int16_t> source = SpeechLike(c.wavRate, c.wavRate);
  int lag = -1;
  EXPECT_GT(SnrDb(source, independent, codec == rec::AudioCodec::G722 ? 64 : 0, &lag),
            codec == rec::AudioCodec::G722 ? 20.0 : 30.0);
}

INSTANTIATE_TEST_SUITE_P(Families, KzrecFramesFile,
                         ::testing::Values(FamilyCase{"qfr1801-file", Kind::Qfr1801File, 8000},
                                           FamilyCase{"qfr1802-index", Kind::Qfr1802IndexFile, 16000},
                                           FamilyCase{"qfr1802-raw", Kind::Qfr1802RawFile, 16000},
                                           FamilyCase{"palor-file", Kind::PalorFile, 8000},
                                           FamilyCase{"r520-file", Kind::R520File, 0}),
                         [](const ::testing::TestParamInfo<FamilyCase>& i) {
                           std::string n = i.param.kind;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// What kzrec refuses: the exit code (2 for options, 1 for input it cannot
// use) and the words of its message. Accepted combinations are in the table
// too, so that a refusal of everything fails it.
struct RefusalCase {
  const char* name;
  const char* args;  // after "write"; FRAMES, D1FRAMES, BYTEFORM, CUTSHORT, WAV8 and WAV16 are replaced
  int exitCode;
  const char* message;
};
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class KzrecRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(KzrecRefuses, WithItsMessageAndExitCode) {
  const RefusalCase& c = GetParam();
  const KzencFrames& k = TestsrcFrames();
  ASSERT_FALSE(k.path.empty()) << k.why;
  static const std::string byteForm = [] {
    // The first frame in byte form, as kzenc --byte-form writes it.
    std::vector<uint8_t> f = TestsrcFrames().frames[0];
    for (size_t i = 0; i + 3 < f.size(); i += 4) {
      std::swap(f[i], f[i + 3]);
      std::swap(f[i + 1], f[i + 2]);
    }
    const std::string path = RemovedAtExit(Temp("byteform.kz"));
    EXPECT_TRUE(rec::SaveFile(path, f));
    return path;
  }();
  static const std::string cutShort = [] {
    std::vector<uint8_t> f = TestsrcFrames().frames[0];
    f.resize(f.size() - 4);
    const std::string path = RemovedAtExit(Temp("cutshort.kz"));
    EXPECT_TRUE(rec::SaveFile(path, f));
    return path;
  }();
  // One D1 I picture of noise: far above an R520 frame's 65,532 bytes.
  static const std::string d1 = [] {
    const std::string path = RemovedAtExit(Temp("d1.kz"));
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x576,noise=alls=30:allf=t "
                            "-frames 1 -f yuv4mpegpipe - | " KZENC_PATH " -q 2 - " + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }();
  std::string args = c.args;
  auto replace = [&](const std::string& word, const std::string& with) {
    for (size_t at; (at = args.find(word)) != std::string::npos;) args.replace(at, word.size(), with);
  };
  replace("BYTEFORM", byteForm);
  replace("CUTSHORT", cutShort);
  replace("D1FRAMES", d1);
  replace("FRAMES", k.path);
  replace("WAV8", Wav(8000));
  replace("WAV16", Wav(16000));
  const std::string out = Temp(std::string(c.name) + ".rec");
  const Ran r = Kzrec("write " + args.substr(0, args.find(' ')) + " " + out + args.substr(args.find(' ')));
  std::remove(out.c_str());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
}

const RefusalCase kRefusals[] = {
    {"G722On1801", "qfr1801-file --codec g722", 2, "qfr1801-file recordings carry A-law sound, not G.722"},
    {"G722On1801Stream", "qfr1801-stream --codec g722", 2, "carry A-law sound, not G.722"},
    {"G722OnPalor", "palor-file --codec g722", 2, "palor-file recordings carry A-law sound, not G.722"},
    {"ALawOn1802Index", "qfr1802-index --codec alaw", 2, "qfr1802-index recordings carry G.722 sound, not A-law"},
    {"ALawOn1802Raw", "qfr1802-raw --codec alaw", 2, "carry G.722 sound, not A-law"},
    {"CodecOnR520", "r520-file --codec alaw", 2, "R520 recordings (0x6001) carry no sound"},
    {"AudioEveryOnR520", "r520-file --audio-every 1", 2, "carry no sound"},
    {"AudioBytesOnR520", "r520-file --audio-bytes 320", 2, "carry no sound"},
    {"WavOnR520", "r520-file --sound-wav WAV8", 2, "carry no sound"},
    {"UnknownCodec", "qfr1801-file --codec mp3", 2, "--codec alaw or g722, not mp3"},
    {"GopWithFramesFile", "qfr1801-file --frames-file FRAMES --gop 5", 2, "--gop does not apply to --frames-file"},
    {"EncodedWithFramesFile", "palor-file --frames-file FRAMES --encoded", 2, "--encoded does not apply"},
    {"FramesFileWithoutSize", "qfr1801-file --frames-file FRAMES", 2, "--frames-file needs --width and --height"},
    {"D1FramesInR520", "r520-file --frames-file D1FRAMES", 1, "bytes: R520 frames are below 65536 bytes"},
    {"WavAtTheWrongRate", "qfr1801-file --sound-wav WAV16", 1, "needs mono 16-bit PCM at 8000 Hz"},
    {"WavAtTheWrongRateG722", "qfr1802-index --sound-wav WAV8", 1, "needs mono 16-bit PCM at 16000 Hz"},
    {"WavWithoutChunks", "qfr1801-file --sound-wav WAV8 --audio-every 0", 2, "needs audio chunks"},
    {"MissingFramesFile", "qfr1801-file --frames-file /nonexistent/frames.kz --width 352 --height 288", 1,
     "cannot open"},
    {"ByteFormFrames", "qfr1801-file --frames-file BYTEFORM --width 352 --height 288", 1, "byte form"},
    {"CutShortFrames", "qfr1801-file --frames-file CUTSHORT --width 352 --height 288", 1, "the last frame is cut short"},
    {"ALawOn1801", "qfr1801-file --codec alaw --sound-wav WAV8", 0, ""},
    {"G722On1802", "qfr1802-raw --codec g722 --sound-wav WAV16", 0, ""},
    {"PalorFramesAndWav", "palor-file --frames-file FRAMES --width 352 --height 288 --frames 10 --sound-wav WAV8", 0,
     ""},
    {"R520FramesNoSize", "r520-file --frames-file FRAMES", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, KzrecRefuses, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kz::rt
