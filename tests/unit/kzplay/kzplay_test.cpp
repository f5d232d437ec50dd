#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZPlaySDK.h"
#include "audio/g722.h"
#include "damage.h"
#include "requirements.h"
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


std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

nlohmann::json Json(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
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
  nlohmann::json j = Json(r.out);
  ASSERT_TRUE(j.contains("recording")) << r.out;
  const nlohmann::json& rec = j["recording"];
  EXPECT_EQ(j["schema_version"], 1);
  char family[16];
  std::snprintf(family, sizeof family, "0x%04x", rec_.formatType);
  EXPECT_EQ(rec["family"], family);
  const nlohmann::json& video = j["streams"][0];
  EXPECT_EQ(video["codec_type"], "video");
  // R520 recordings are 352 x 288, though the reader does not say so.
  EXPECT_EQ(video["width"], rec_.hasPictureSize ? rec_.pictureWidth : 352u);
  EXPECT_EQ(video["height"], rec_.hasPictureSize ? rec_.pictureHeight : 288u);
  const uint32_t duration = rec_.info.lastTimeStamp - rec_.info.firstTimeStamp;
  EXPECT_EQ(rec["duration_ms"], duration);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%u.%03u000", duration / 1000, duration % 1000);
  EXPECT_EQ(j["format"]["duration"], seconds);
  EXPECT_EQ(j["format"]["size"], std::to_string(rec_.bytes.size()));
  EXPECT_EQ(rec["frame_span"], rec_.info.lastFrameNumber - rec_.info.firstFrameNumber);
  EXPECT_EQ(video["nb_frames"], std::to_string(rec_.frames.size() - rec_.firstKey));
  EXPECT_EQ(video["r_frame_rate"], GetParam() == Kind::PalorFile && rec_.frameDuration == 33 ? "30/1" : "25/1");
  if (rec_.hasStartTime) {  // NOLINT
    char when[64];
    const auto& t = rec_.startTime;
    std::snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000Z", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    EXPECT_EQ(j["format"]["tags"]["creation_time"], when);
  }
  bool sound = !rec_.audio.empty() && rec_.formatType != 0x6001;
  ASSERT_EQ(j["streams"].size(), sound ? 2u : 1u);
  if (sound) {
    EXPECT_EQ(j["streams"][1]["codec_type"], "audio");
  }
  // Key frames in order with their numbers, times and file offsets (R520
  // indexes hold table words: there the offset is that of frame k, counted
  // from 1 after the table, which is frame 0).
  const nlohmann::json& keys = rec["key_frames"];
  ASSERT_EQ(keys.size(), rec_.keyIndex.size()) << r.out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const kz::rec::KeyFrameTruth& k = rec_.keyIndex[i];
    EXPECT_EQ(keys[i]["frame"], k.frameNumber) << i;
    EXPECT_EQ(keys[i]["time_ms"], k.timeStamp) << i;
    uint64_t offset = k.fileOffset;
    if (GetParam() == Kind::R520File) offset = k.frameNumber == 0 ? 0 : rec_.frames[k.frameNumber - 1].offset;
    EXPECT_EQ(keys[i]["offset"], offset) << i;
  }
  // Figures, index and chunk walk only: nothing decoded.
  EXPECT_EQ(rec["decoded_frames"], 0) << "info decodes only when asked";
  EXPECT_EQ(rec["gaps"], nlohmann::json::array()) << "no frame-number gaps were written";
  Ran decoded = Shell(Kzplay("info --decode --json " + path_));
  ASSERT_EQ(decoded.exitCode, 0) << decoded.out;
  EXPECT_GT(Json(decoded.out)["recording"]["decoded_frames"], 0);
}

TEST_P(KzplayTest, ExportedVideoHoldsTheDecodedFramesInOrder) {
  KZ_NEED_PROGRAM("ffmpeg", "ffmpeg");
  KZ_NEED_PROGRAM("ffprobe", "ffmpeg");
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
  KZ_NEED_PROGRAM("ffmpeg", "ffmpeg");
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
  KZ_NEED_PROGRAM("ffmpeg", "ffmpeg");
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

  // The recorded chunks, in order, each decoded as the player decodes it.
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
  // Read from the file, not caught from playback: every chunk is there.
  EXPECT_EQ(matched, chunks.count()) << "every chunk arrives";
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
  nlohmann::json damaged = Json(json)["recording"]["damaged"];
  if (!damaged.is_array()) return spans;
  for (const nlohmann::json& d : damaged) spans.push_back({d["offset"], d["length"], d["cut"]});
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
    EXPECT_TRUE(Json(r.out)["recording"]["damaged"].is_null()) << "no chunk ids to walk: " << r.out;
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
  EXPECT_EQ(Json(clean.out)["recording"]["damaged"], nlohmann::json::array()) << clean.out;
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

// A recording long enough that decoding all of it would show: a range
// export decodes the range and at most the group of pictures before it.
class KzplayRangeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
    o.frameCount = 750;  // half a minute
    o.gop = 25;
    o.audioEvery = 1;
    o.encoded = kz::rec::HaveEncoder();
    rec_ = new kz::rec::Recording;
    ASSERT_TRUE(kz::rec::WriteRecording(o, rec_));
    char tmpl[] = "/tmp/kzplay_range.XXXXXX";
    dir_ = new std::string(mkdtemp(tmpl));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/long.kz", rec_->bytes));
  }
  // The whole recording as Y4M, made once for the tests that compare with it.
  static std::string WholeVideo() {
    std::string all = *dir_ + "/all.y4m";
    if (ReadFile(all).empty()) {
      Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz --y4m=" + all + " 2>&1"));
      EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    return all;
  }
  static void TearDownTestSuite() {
    Shell("rm -rf " + *dir_);
    delete rec_;
    delete dir_;
  }
  // Play times of the frames, from the first key frame on.
  static std::vector<uint32_t> Times() {
    std::vector<uint32_t> t;
    const uint32_t first = rec_->frames[rec_->firstKey].timeStamp;
    for (size_t i = rec_->firstKey; i < rec_->frames.size(); ++i) t.push_back(rec_->frames[i].timeStamp - first);
    return t;
  }
  static kz::rec::Recording* rec_;
  static std::string* dir_;
};
kz::rec::Recording* KzplayRangeTest::rec_ = nullptr;
std::string* KzplayRangeTest::dir_ = nullptr;

// The frames of a Y4M file, each as its bytes.
std::vector<std::string> Y4mFrames(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  std::string all(bytes.begin(), bytes.end());
  std::vector<std::string> frames;
  for (size_t at = all.find("FRAME\n"); at != std::string::npos;) {
    size_t next = all.find("FRAME\n", at + 6);
    frames.push_back(all.substr(at + 6, (next == std::string::npos ? all.size() : next) - at - 6));
    at = next;
  }
  return frames;
}

struct RangeCase {
  const char* from;
  const char* to;
  uint32_t fromMs, toMs;
};

class KzplayRange : public KzplayRangeTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(KzplayRange, ExportsTheFramesOfTheRangeAndDecodesLittleMore) {
  const RangeCase& c = GetParam();
  std::string dir = *dir_ + "/range-" + std::to_string(c.fromMs);
  ASSERT_EQ(Shell("mkdir -p " + dir).exitCode, 0);
  std::string y4m = dir + "/range.y4m", wav = dir + "/range.wav";
  Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz --from=" + c.from + " --to=" + c.to + " --y4m=" + y4m +
                       " --frames=" + dir + " --wav=" + wav + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The writer's truth: the frames whose play time lies in the range.
  std::vector<uint32_t> times = Times();
  size_t first = 0, last = 0, count = 0;
  for (size_t i = 0; i < times.size(); ++i)
    if (times[i] >= c.fromMs && times[i] <= c.toMs) {
      if (!count++) first = i;
      last = i;
    }
  ASSERT_GT(count, 0u);
  std::vector<std::string> got = Y4mFrames(y4m), whole = Y4mFrames(WholeVideo());
  ASSERT_EQ(got.size(), count) << r.out;
  ASSERT_GT(whole.size(), last);
  EXPECT_TRUE(got.front() == whole[first]) << "first frame of the range is frame " << first;
  EXPECT_TRUE(got.back() == whole[last]) << "last frame of the range is frame " << last;
  // Pictures named by frame number, the same two ends.
  Ran names = Shell("ls " + dir + " | grep png$ | sort");
  char expect[64];
  std::snprintf(expect, sizeof expect, "long-%06zu.png", first);
  EXPECT_EQ(names.out.substr(0, names.out.find('\n')), expect);
  std::snprintf(expect, sizeof expect, "long-%06zu.png\n", last);
  EXPECT_NE(names.out.find(expect), std::string::npos) << names.out;
  // Decoded: the range and the group of pictures before its first key frame.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("([0-9]+) frames decoded"))) << r.out;
  EXPECT_LE(std::stoul(m[1]), count + 2 * 25) << "decodes the range, not the file";
  // Sound of the range: the chunks after the frames in it, 40 ms each.
  Ran probe = Shell("ffprobe -v error -show_entries stream=duration -of csv=p=0 " + wav);
  if (probe.exitCode == 0) {
    EXPECT_NEAR(std::stod(probe.out), count * 0.040, 0.081) << probe.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, KzplayRange,
                         ::testing::Values(RangeCase{"0", "999", 0, 999},
                                           RangeCase{"00:15", "00:16.000", 15000, 16000},
                                           RangeCase{"21020", "0:22.5", 21020, 22500},
                                           RangeCase{"00:00:29", "29960", 29000, 29960}),
                         [](const ::testing::TestParamInfo<RangeCase>& i) {
                           return "from" + std::to_string(i.param.fromMs) + "to" + std::to_string(i.param.toMs);
                         });

// A whole export through a pipe whose reader pauses for longer than the
// export waits for a missing last frame, or with the process stopped that
// long: every frame still arrives, and the exit code says success.
struct PauseCase {
  const char* name;
  bool stopProcess;  // else the reader pauses
};

class KzplayPause : public KzplayRangeTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(KzplayPause, WholeExportHasEveryFrame) {
  const PauseCase& c = GetParam();
  const std::string fifo = *dir_ + "/pause-" + c.name + ".y4m", log = *dir_ + "/pause-" + c.name + ".log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // The shell's pid is kzplay's after exec.
  FILE* run = popen(("echo $$; exec " + Kzplay("export " + *dir_ + "/long.kz --y4m=" + fifo + " 2>" + log)).c_str(), "r");
  ASSERT_NE(run, nullptr);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, run), nullptr);
  const pid_t pid = static_cast<pid_t>(std::atol(line));
  FILE* in = std::fopen(fifo.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string got(256 * 1024, '\0');
  got.resize(std::fread(&got[0], 1, got.size(), in));
  ASSERT_EQ(got.size(), 256u * 1024) << "the export ended before its second frame";
  if (c.stopProcess) kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  if (c.stopProcess) kill(pid, SIGCONT);
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) got.append(buffer, n);
  std::fclose(in);
  const int status = pclose(run);
  std::vector<uint8_t> text = ReadFile(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::string(text.begin(), text.end());
  std::vector<uint8_t> whole = ReadFile(WholeVideo());
  EXPECT_EQ(got.size(), whole.size());
  EXPECT_TRUE(got == std::string(whole.begin(), whole.end())) << "the frames differ";
}

INSTANTIATE_TEST_SUITE_P(Pauses, KzplayPause,
                         ::testing::Values(PauseCase{"ReaderPauses", false}, PauseCase{"ProcessStopped", true}),
                         [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

// An MP4 of a range as ffprobe sees it: both streams, every frame, the
// duration to a frame, the recording's rate and start time. No ffmpeg on
// PATH is needed to write it.
TEST_F(KzplayRangeTest, Mp4OfARangeHasBothStreamsItsFramesAndTheRecordingsTime) {
  KZ_NEED_PROGRAM("ffprobe", "ffmpeg");
  std::string mp4 = *dir_ + "/range.mp4";
  Ran r = Shell("PATH=/nonexistent " + Kzplay("export " + *dir_ + "/long.kz --from=00:10 --to=00:12.000 --mp4=" + mp4 +
                                              " 2>&1"));
  KZ_NEED_PACKAGE(r.out.find("no MP4") == std::string::npos, "kzplay's MP4 writer (libavformat at build time)",
                  "libavformat-dev");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Ran probe = Shell("ffprobe -v error -count_frames -show_format -show_streams -of json " + mp4);
  ASSERT_EQ(probe.exitCode, 0) << probe.out;
  nlohmann::json j = Json(probe.out);
  ASSERT_EQ(j["streams"].size(), 2u) << probe.out;
  const nlohmann::json& video = j["streams"][0];
  const nlohmann::json& audio = j["streams"][1];
  EXPECT_EQ(video["codec_type"], "video");
  EXPECT_TRUE(video["codec_name"] == "h264" || video["codec_name"] == "mpeg4") << video["codec_name"];
  EXPECT_EQ(video["r_frame_rate"], "25/1");
  EXPECT_EQ(video["width"], rec_->pictureWidth);
  // 10,000 to 12,000 ms, 40 ms apart: 51 frames.
  EXPECT_EQ(video["nb_read_frames"], "51");
  EXPECT_NEAR(std::stod(j["format"]["duration"].get<std::string>()), 51 * 0.040, 0.041) << probe.out;
  EXPECT_EQ(audio["codec_type"], "audio");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "8000");
  EXPECT_NEAR(std::stod(audio["duration"].get<std::string>()), std::stod(video["duration"].get<std::string>()), 0.041);
  const auto& t = rec_->startTime;
  char when[64];
  std::snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000Z", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  EXPECT_EQ(j["format"]["tags"]["creation_time"], when);
}

// Contact sheets scale: a tile count or an interval, not one tile per key
// frame; each tile carries its time in white on black.
struct SheetCase {
  const char* name;
  const char* options;
  int tiles;
};

class KzplaySheet : public KzplayRangeTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(KzplaySheet, HasTheTilesAskedForEachLabelled) {
  KZ_NEED_PROGRAM("ffmpeg", "ffmpeg");
  const SheetCase& c = GetParam();
  std::string sheet = *dir_ + "/sheet-" + c.name + ".png";
  Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz --sheet=" + sheet + " " + c.options + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(std::to_string(c.tiles) + " tiles on the sheet"), std::string::npos) << r.out;
  Ran size = Shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + sheet);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(size.out.c_str(), "%d,%d", &w, &h), 2) << size.out;
  const int columns = std::min(4, c.tiles), rows = (c.tiles + 3) / 4, tileHeight = 288 * 176 / 352;
  EXPECT_EQ(w, columns * 176 + (columns + 1) * 4);
  EXPECT_EQ(h, rows * tileHeight + (rows + 1) * 4);
  // The label's box in the first tile: black with white strokes.
  ASSERT_EQ(Shell("ffmpeg -v error -y -i " + sheet + " -f rawvideo -pix_fmt rgb24 " + sheet + ".rgb").exitCode, 0);
  std::vector<uint8_t> rgb = ReadFile(sheet + ".rgb");
  ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
  int white = 0, black = 0;
  for (int y = 6; y < 20; ++y)
    for (int x = 6; x < 80; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
  EXPECT_GT(white, 50);
  EXPECT_GT(black, 200);
}

INSTANTIATE_TEST_SUITE_P(Sheets, KzplaySheet,
                         ::testing::Values(SheetCase{"keys", "", 16}, SheetCase{"tiles", "--tiles=5", 5},
                                           SheetCase{"interval", "--interval=00:10", 3},
                                           SheetCase{"rangeinterval", "--from=5000 --to=00:07 --interval=500", 5}),
                         [](const ::testing::TestParamInfo<SheetCase>& i) { return std::string(i.param.name); });

// "-": the recording from standard input, the video and the sound to
// standard output, the same bytes as through files.
TEST_F(KzplayRangeTest, StandardInputAndOutputCarryTheSameBytesAsFiles) {
  const std::string file = *dir_ + "/long.kz", out = *dir_ + "/piped";
  ASSERT_EQ(Shell(Kzplay("export " + file + " --from=2000 --to=3000 --y4m=" + out + ".y4m --wav=" + out + ".wav 2>&1"))
                .exitCode, 0);
  ASSERT_EQ(Shell(Kzplay("export - --from=2000 --to=3000 --y4m=- < " + file + " > " + out + "-stdout.y4m")).exitCode, 0);
  ASSERT_EQ(Shell(Kzplay("export - --from=2000 --to=3000 --wav=- < " + file + " > " + out + "-stdout.wav")).exitCode, 0);
  std::vector<uint8_t> y4m = ReadFile(out + ".y4m"), wav = ReadFile(out + ".wav");
  EXPECT_FALSE(y4m.empty());
  EXPECT_TRUE(ReadFile(out + "-stdout.y4m") == y4m);
  EXPECT_TRUE(ReadFile(out + "-stdout.wav") == wav);
}

// info on the long recording reads it and decodes nothing.
TEST_F(KzplayRangeTest, InfoCountsTheFramesWithoutDecodingThem) {
  Ran r = Shell(Kzplay("info --json " + *dir_ + "/long.kz"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  nlohmann::json j = Json(r.out);
  EXPECT_EQ(j["recording"]["decoded_frames"], 0);
  EXPECT_EQ(j["streams"][0]["nb_frames"], std::to_string(rec_->frames.size() - rec_->firstKey));
  EXPECT_EQ(j["recording"]["sound_chunks"], rec_->DeliveredAudio().size());
  EXPECT_EQ(j["recording"]["key_frames"].size(), rec_->keyIndex.size());
}

// The command line as a user meets it: each case a command (FILE stands for
// a good recording, DIR for a scratch directory), its exit code and a piece
// of what it says on standard error.
struct CliCase {
  const char* name;
  const char* args;
  int exitCode;
  const char* says;
};

class KzplayCli : public ::testing::TestWithParam<CliCase> {
protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kzplay_cli.XXXXXX";
    dir_ = new std::string(mkdtemp(tmpl));
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
    o.frameCount = 30;
    kz::rec::Recording rec;
    ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/good.kz", rec.bytes));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/empty.kz", {}));
    std::vector<uint8_t> noise(70000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/noise.kz", noise));
    // An R520 frame table without its frames: recognised, not openable.
    kz::rec::Recording r520;
    ASSERT_TRUE(kz::rec::WriteRecording(kz::rec::DefaultOptions(Kind::R520File), &r520));
    std::vector<uint8_t> cut(r520.bytes.begin(), r520.bytes.begin() + 20000);
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/cut.kz", cut));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/locked.kz", rec.bytes));
    Shell("chmod 000 " + *dir_ + "/locked.kz");
  }
  static void TearDownTestSuite() {
    Shell("rm -rf " + *dir_);
    delete dir_;
  }
  static std::string* dir_;
};
std::string* KzplayCli::dir_ = nullptr;

std::string Expand(std::string args, const std::string& dir) {
  for (const char* word : {"FILE", "DIR"}) {
    const std::string with = std::string(word) == "FILE" ? dir + "/good.kz" : dir;
    for (size_t at = args.find(word); at != std::string::npos; at = args.find(word, at + with.size()))
      args.replace(at, std::strlen(word), with);
  }
  return args;
}

TEST_P(KzplayCli, ExitsWithItsCodeAndSaysWhy) {
  const CliCase& c = GetParam();
  if (std::string(c.name) == "unreadable" && geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string err = *dir_ + "/" + c.name + ".err";
  Ran r = Shell("cd " + *dir_ + " && DISPLAY= " + Kzplay(Expand(c.args, *dir_)) + " >/dev/null 2>" + err);
  std::vector<uint8_t> bytes = ReadFile(err);
  std::string said(bytes.begin(), bytes.end());
  EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << said;
  EXPECT_NE(said.find(c.says), std::string::npos) << c.args << ": " << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KzplayCli,
    ::testing::Values(
        CliCase{"missing", "info DIR/nothing.kz", 2, "nothing.kz: No such file or directory"},
        CliCase{"directory", "info DIR", 2, "Is a directory"},
        CliCase{"empty", "info DIR/empty.kz", 2, "empty file"},
        CliCase{"unreadable", "info DIR/locked.kz", 2, "Permission denied"},
        CliCase{"noise", "info DIR/noise.kz", 2, "not a recording this library reads"},
        CliCase{"cut", "info DIR/cut.kz", 5, "a damaged R520 recording"},
        CliCase{"playmissing", "play DIR/nothing.kz", 2, "No such file or directory"},
        CliCase{"unknownoption", "info --jsn FILE", 1, "--jsn"},
        CliCase{"badformat", "export FILE --frames=DIR --format=jpg", 1, "jpg"},
        CliCase{"badnumber", "export FILE --frames=DIR --every=abc", 1, "--every"},
        CliCase{"badtime", "export FILE --y4m=DIR/x.y4m --from=1:2:3:4", 1, "not a time"},
        CliCase{"backwards", "export FILE --y4m=DIR/x.y4m --from=00:02 --to=1000", 1, "comes before --from"},
        CliCase{"novalue", "export FILE --y4m", 1, "--y4m"},
        CliCase{"nooutput", "export FILE", 1, "give at least one of"},
        CliCase{"nofile", "export", 1, "FILE"},
        CliCase{"badmode", "stream FILE --mode=3", 1, "--mode"},
        CliCase{"cannotwrite", "export FILE --y4m=DIR/no/such/dir/x.y4m", 4, "no/such/dir/x.y4m failed: No such file"},
        CliCase{"help", "--help", 0, ""}, CliCase{"infohelp", "info --help", 0, ""},
        CliCase{"exporthelp", "export --help", 0, ""}, CliCase{"streamhelp", "stream --help", 0, ""},
        CliCase{"samplehelp", "sample --help", 0, ""}, CliCase{"playhelp", "play --help", 0, ""},
        CliCase{"nothing", "", 1, "Usage"}, CliCase{"standardinput", "info - < FILE", 0, ""},
        CliCase{"emptyinput", "info - < /dev/null", 2, "empty file"}),
    [](const ::testing::TestParamInfo<CliCase>& i) { return std::string(i.param.name); });

TEST(Kzplay, HelpNamesTheExitCodes) {
  Ran help = Shell(Kzplay("--help"));
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("exit codes"), std::string::npos);
}

}  // namespace
