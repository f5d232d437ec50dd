#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KZPlaySDK.h"
#include "audio/g722.h"
#include "damage.h"
#include "recording_writer.h"

namespace {

using kz::rec::Kind;

struct Ran {
  int exitCode;
  std::string out;
};

Ran Shell(const std::string& command) {
  Ran r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Kzplay(const std::string& args) { return std::string(KZPLAY_BINARY) + " " + args; }

bool Have(const char* tool) { return Shell(std::string("command -v ") + tool + " >/dev/null 2>&1").exitCode == 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

long JsonNumber(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\": (-?[0-9]+)"))) return -1;
  return std::stol(m[1]);
}

std::string JsonText(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\": \"([^\"]*)\""))) return "";
  return m[1];
}

class KzplayTest : public ::testing::TestWithParam<Kind> {
protected:
  static std::string Dir() {
    static std::string dir = [] {
      char tmpl[] = "/tmp/kzplay_test.XXXXXX";
      return std::string(mkdtemp(tmpl));
    }();
    return dir;
  }
  void SetUp() override {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(GetParam());
    o.frameCount = 40;
    o.gop = 10;
    o.encoded = kz::rec::HaveEncoder();
    std::string error;
    ASSERT_TRUE(kz::rec::WriteRecording(o, &rec_, &error)) << error;
    path_ = Dir() + "/" + kz::rec::KindName(GetParam()) + ".kz";
    ASSERT_TRUE(kz::rec::SaveFile(path_, rec_.bytes));
  }
  kz::rec::Recording rec_;
  std::string path_;
};

TEST_P(KzplayTest, InfoReportsWhatTheWriterWrote) {
  Ran r = Shell(Kzplay("info --json " + path_));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  char family[16];
  std::snprintf(family, sizeof family, "0x%04x", rec_.formatType);
  EXPECT_EQ(JsonText(r.out, "family"), family);
  if (rec_.hasPictureSize) {
    EXPECT_EQ(JsonNumber(r.out, "width"), static_cast<long>(rec_.pictureWidth));
    EXPECT_EQ(JsonNumber(r.out, "height"), static_cast<long>(rec_.pictureHeight));
  }
  EXPECT_EQ(JsonNumber(r.out, "duration_ms"), static_cast<long>(rec_.info.lastTimeStamp - rec_.info.firstTimeStamp));
  EXPECT_EQ(JsonNumber(r.out, "frames"), static_cast<long>(rec_.info.lastFrameNumber - rec_.info.firstFrameNumber));
  // Key frames in order with their numbers and times.
  std::regex entry("\\{\"frame\": ([0-9]+), \"time_ms\": ([0-9]+), \"offset\": ([0-9]+)\\}");
  std::vector<std::pair<long, long>> keys;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), entry); it != std::sregex_iterator(); ++it)
    keys.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
  ASSERT_EQ(keys.size(), rec_.keyIndex.size()) << r.out;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].first, static_cast<long>(rec_.keyIndex[i].frameNumber)) << i;
    EXPECT_EQ(keys[i].second, static_cast<long>(rec_.keyIndex[i].timeStamp)) << i;
  }
  EXPECT_GT(JsonNumber(r.out, "decoded_frames"), 0);
  EXPECT_NE(r.out.find("\"gaps\": []"), std::string::npos) << "no frame-number gaps were written";
}

TEST_P(KzplayTest, ExportedVideoHoldsTheDecodedFramesInOrder) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string y4m = Dir() + "/" + kz::rec::KindName(GetParam()) + ".y4m";
  std::string mp4 = Dir() + "/" + kz::rec::KindName(GetParam()) + ".mp4";
  std::string sheet = Dir() + "/" + kz::rec::KindName(GetParam()) + "-sheet.png";
  Ran r = Shell(Kzplay("export " + path_ + " --y4m=" + y4m + " --mp4=" + mp4 + " --sheet=" + sheet + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("([0-9]+) frames decoded")));
  long decoded = std::stol(m[1]);
  EXPECT_GT(decoded, 0);
  // ffmpeg reads both files and counts the same frames.
  for (const std::string& file : {y4m, mp4}) {
    Ran probe = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height "
                      "-of default=nokey=1:noprint_wrappers=1 " + file);
    ASSERT_EQ(probe.exitCode, 0) << file;
    std::istringstream in(probe.out);
    long w, h, frames;
    in >> w >> h >> frames;
    EXPECT_EQ(frames, decoded) << file;
    EXPECT_EQ(w, static_cast<long>(rec_.hasPictureSize ? rec_.pictureWidth : w)) << file;
  }
  // One sheet tile per key frame: 4 columns of 176-pixel tiles with 4-pixel gaps.
  Ran size = Shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + sheet);
  ASSERT_EQ(size.exitCode, 0);
  int sw = 0, sh = 0;
  std::sscanf(size.out.c_str(), "%d,%d", &sw, &sh);
  size_t keys = rec_.keyIndex.size();
  size_t columns = std::min<size_t>(4, keys);
  EXPECT_EQ(sw, static_cast<int>(columns * 176 + (columns + 1) * 4));
  int tileHeight = sh > 0 ? static_cast<int>((sh - 4) / ((keys + 3) / 4)) - 4 : 0;
  EXPECT_GT(tileHeight, 0);
}

TEST_P(KzplayTest, ExportedPicturesMatchFfmpegsConversionOfTheVideo) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = Dir() + "/frames-" + kz::rec::KindName(GetParam());
  std::string y4m = dir + "/all.y4m";
  ASSERT_EQ(Shell("mkdir -p " + dir).exitCode, 0);
  Ran r = Shell(Kzplay("export " + path_ + " --frames=" + dir + " --every=7 --y4m=" + y4m + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Ran list = Shell("ls " + dir + "/*.png | sort");
  std::istringstream files(list.out);
  std::string png;
  int compared = 0;
  for (int k = 0; std::getline(files, png); ++k) {
    // Frame k*7 of the video, turned into RGB by ffmpeg (full range, as written).
    std::string ref = dir + "/ref.rgb", got = dir + "/got.rgb";
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + y4m + " -vf \"select=eq(n\\," + std::to_string(k * 7) +
                    "),scale=in_range=full:out_range=full\" -frames:v 1 -f rawvideo -pix_fmt rgb24 " + ref).exitCode, 0);
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + png + " -f rawvideo -pix_fmt rgb24 " + got).exitCode, 0);
    std::vector<uint8_t> a = ReadFile(ref), b = ReadFile(got);
    ASSERT_EQ(a.size(), b.size()) << png;
    ASSERT_FALSE(a.empty());
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    // The PNG keeps 4:2:2 chroma, the video 4:2:0: a small mean difference.
    EXPECT_LT(sum / a.size(), 4.0) << png;
    ++compared;
  }
  EXPECT_GT(compared, 1);
}

TEST_P(KzplayTest, StreamPushesTheFileAsALiveSourceAndShowsItsFrames) {
  if (GetParam() != Kind::Qfr1801File && GetParam() != Kind::PalorFile)
    GTEST_SKIP() << "only files with a stream header magic can be pushed as a stream";
  for (const char* mode : {"1", "2"}) {
    Ran r = Shell("DISPLAY= " + Kzplay("stream " + path_ + " --block=3000 --mode=" + mode));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("([0-9]+) frames shown"))) << r.out;
    // All but the newest frame, which waits for a successor that never comes.
    EXPECT_GE(std::stol(m[1]) + 2, static_cast<long>(rec_.frames.size())) << "mode " << mode;
  }
}

// The samples each recorded chunk becomes, from an implementation other
// than kzplay's: ffmpeg's A-law decoder, the library's own G.722 decoder
// (kzplay decodes G.722 with spandsp). G.722 runs one state across chunks,
// so the next chunk's samples depend on which chunks came before.
class ChunkSamples {
public:
  ChunkSamples(bool g722, const std::vector<const kz::rec::AudioTruth*>& chunks, const std::string& work)
      : g722_(g722), chunks_(chunks) {
    if (g722_) return;
    std::vector<uint8_t> alaw;
    for (const kz::rec::AudioTruth* a : chunks_) alaw.insert(alaw.end(), a->data.begin(), a->data.end());
    ok_ = kz::rec::SaveFile(work + ".alaw", alaw) &&
          Shell("ffmpeg -v error -y -f alaw -ar 8000 -ac 1 -i " + work + ".alaw -f s16le " + work + ".ref").exitCode == 0;
    std::vector<uint8_t> pcm = ReadFile(work + ".ref");
    alawSamples_.resize(pcm.size() / 2);
    for (size_t i = 0; i < alawSamples_.size(); ++i)
      alawSamples_[i] = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
  }
  bool ok() const { return ok_; }
  size_t count() const { return chunks_.size(); }
  // Chunk i after the chunks taken so far; state is what Take moves on.
  std::vector<int16_t> Decode(size_t i, kz::G722State* state) const {
    const std::vector<uint8_t>& data = chunks_[i]->data;
    if (g722_) {
      uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(data.size()), kz::kG722MaxInputPerCall);
      std::vector<int16_t> out(n / 3 * 8);
      out.resize(kz::G722Decode(*state, out.data(), data.data(), n) / 2);
      return out;
    }
    size_t start = 0;
    for (size_t k = 0; k < i; ++k) start += chunks_[k]->data.size();
    return std::vector<int16_t>(alawSamples_.begin() + start, alawSamples_.begin() + start + data.size());
  }

private:
  bool g722_;
  std::vector<const kz::rec::AudioTruth*> chunks_;
  std::vector<int16_t> alawSamples_;
  bool ok_ = true;
};

TEST_P(KzplayTest, WavHoldsTheRecordedSound) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string wav = Dir() + "/" + kz::rec::KindName(GetParam()) + ".wav";
  Ran r = Shell(Kzplay("export " + path_ + " --wav=" + wav + " 2>&1"));
  if (rec_.audio.empty() || rec_.formatType == 0x6001) {
    EXPECT_NE(r.exitCode, 0) << "no sound to export";
    return;
  }
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const bool g722 = rec_.formatType == 0x1802;
  ChunkSamples chunks(g722, rec_.DeliveredAudio(), wav);
  ASSERT_TRUE(chunks.ok());
  // ffmpeg reads the WAV: one 16-bit channel.
  Ran probe = Shell("ffprobe -v error -show_entries stream=sample_rate,channels,codec_name -of csv=p=0 " + wav);
  ASSERT_EQ(probe.exitCode, 0) << probe.out;
  int rate = 0, channels = 0;
  char codec[32] = {};
  ASSERT_EQ(std::sscanf(probe.out.c_str(), "%31[^,],%d,%d", codec, &rate, &channels), 3) << probe.out;
  EXPECT_STREQ(codec, "pcm_s16le");
  EXPECT_EQ(channels, 1);
  std::vector<uint8_t> pcm = ReadFile(wav);
  ASSERT_GT(pcm.size(), 44u);
  std::vector<int16_t> got((pcm.size() - 44) / 2);
  for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<int16_t>(pcm[44 + 2 * i] | pcm[45 + 2 * i] << 8);
  ASSERT_FALSE(got.empty());

  // The sound comes from playing at normal speed: a sound thread that falls
  // behind drops its backlog, so whole chunks may be missing (kzplay never
  // sees them either), but what is there must be recorded chunks, in order.
  kz::G722State state;
  size_t next = 0, matched = 0;
  for (size_t pos = 0; pos < got.size();) {
    bool found = false;
    for (; next < chunks.count(); ++next) {
      kz::G722State trial = state;
      std::vector<int16_t> expect = chunks.Decode(next, &trial);
      if (!expect.empty() && pos + expect.size() <= got.size() &&
          std::equal(expect.begin(), expect.end(), got.begin() + static_cast<long>(pos))) {
        pos += expect.size();
        state = trial;
        ++next;
        ++matched;
        found = true;
        break;
      }
    }
    ASSERT_TRUE(found) << "samples from " << pos << " of the WAV are no recorded chunk in order";
  }
  EXPECT_GE(matched * 2, chunks.count()) << "most chunks arrive";
  // The WAV lasts about as long as the pictures.
  double seconds = static_cast<double>(got.size()) / rate;
  double pictures = (rec_.info.lastTimeStamp - rec_.info.firstTimeStamp) / 1000.0;
  EXPECT_TRUE(rate == 8000 || (g722 && rate == 16000)) << rate;
  EXPECT_LT(seconds, pictures * 1.5 + 0.2);
}

struct ReportedSpan {
  long offset, length;
  bool cut;
};

std::vector<ReportedSpan> DamagedSpans(const std::string& json) {
  std::vector<ReportedSpan> spans;
  std::regex entry("\\{\"offset\": ([0-9]+), \"length\": ([0-9]+), \"cut\": (true|false)\\}");
  size_t at = json.find("\"damaged\": [");
  if (at == std::string::npos) return spans;
  std::string tail = json.substr(at);
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), entry); it != std::sregex_iterator(); ++it)
    spans.push_back({std::stol((*it)[1]), std::stol((*it)[2]), (*it)[3] == "true"});
  return spans;
}

// Junk between chunks, a spoiled chunk id and a cut end: info names the
// bytes of each and no others.
TEST_P(KzplayTest, InfoNamesTheDamagedBytes) {
  kz::rec::DamageInjector injector(rec_);
  uint32_t junkChunk = static_cast<uint32_t>(rec_.chunks.size() / 3);
  injector.InsertJunk(junkChunk, 700, 5);
  injector.FlipChunkId(static_cast<uint32_t>(rec_.frames.size() * 2 / 3));
  const kz::rec::ChunkTruth& late = rec_.chunks[rec_.chunks.size() * 9 / 10];
  injector.Truncate(late.offset + late.size / 2);
  kz::rec::DamagedRecording damaged = injector.Result();
  std::string file = path_ + ".damaged";
  ASSERT_TRUE(kz::rec::SaveFile(file, damaged.bytes));
  Ran r = Shell(Kzplay("info --json " + file));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  if (GetParam() == Kind::R520File) {
    EXPECT_NE(r.out.find("\"damaged\": null"), std::string::npos) << "no chunk ids to walk: " << r.out;
    return;
  }
  std::vector<ReportedSpan> reported = DamagedSpans(r.out);
  const long size = static_cast<long>(damaged.bytes.size());
  auto overlaps = [](const ReportedSpan& a, long offset, long length) {
    return a.offset < offset + length && offset < a.offset + a.length;
  };
  for (const kz::rec::DamageSpan& d : damaged.spans) {
    bool cutOff = d.what == "cut off";
    bool named = std::any_of(reported.begin(), reported.end(), [&](const ReportedSpan& s) {
      return cutOff ? s.cut && s.offset + s.length == size
                    : !s.cut && overlaps(s, static_cast<long>(d.offset), static_cast<long>(d.length));
    });
    EXPECT_TRUE(named) << d.what << " at " << d.offset << " is not reported: " << r.out;
  }
  for (const ReportedSpan& s : reported) {
    bool real = std::any_of(damaged.spans.begin(), damaged.spans.end(), [&](const kz::rec::DamageSpan& d) {
      return d.what == "cut off" ? s.cut : overlaps(s, static_cast<long>(d.offset), static_cast<long>(d.length));
    });
    EXPECT_TRUE(real) << "bytes " << s.offset << "+" << s.length << " are reported but intact";
  }
  // The intact recording has none.
  Ran clean = Shell(Kzplay("info --json " + path_));
  EXPECT_NE(clean.out.find("\"damaged\": []"), std::string::npos) << clean.out;
}

INSTANTIATE_TEST_SUITE_P(FileKinds, KzplayTest,
                         ::testing::Values(Kind::Qfr1801File, Kind::Qfr1802IndexFile, Kind::Qfr1802RawFile,
                                           Kind::PalorFile, Kind::R520File),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           std::string name = kz::rec::KindName(i.param);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(Kzplay, ErrorsAUserCanActOn) {
  EXPECT_EQ(Shell(Kzplay("info /nonexistent.kz 2>&1")).exitCode, 2);
  EXPECT_EQ(Shell(Kzplay("info " + std::string(KZPLAY_BINARY) + " 2>&1")).exitCode, 2) << "not a recording";
  EXPECT_EQ(Shell(Kzplay("export 2>&1")).exitCode, 1);
  Ran help = Shell(Kzplay("--help"));
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("exit codes"), std::string::npos);
  EXPECT_EQ(Shell("DISPLAY= " + Kzplay("play /nonexistent.kz 2>&1")).exitCode, 2);
}

}  // namespace
