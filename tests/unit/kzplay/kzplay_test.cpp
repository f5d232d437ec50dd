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
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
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

// Result of one shell command: its exit status and whatever it wrote to standard output.
struct Ran {
  int exitCode;
  std::string out;
};

// Runs the command through popen, so shell syntax such as redirections, pipes and leading variable
// assignments works in it. Only standard output is caught; a caller that wants the messages on
// standard error as well appends 2>&1.
Ran Shell(const std::string& command) {
  // An exit code of -1 is kept when popen fails, and is also given below when the shell did not
  // exit normally, so it can't be confused with a status of 0 to 255.
  Ran r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // The pipe has been read to its end by now, so the child cannot be stuck writing to a full pipe
  // while pclose waits for it.
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// KZPLAY_BINARY is a macro that must expand to the program's path as a string. The arguments are
// joined on unquoted, so the shell splits them and acts on any redirection they contain.
std::string Kzplay(const std::string& args) { return std::string(KZPLAY_BINARY) + " " + args; }


// Yields an empty vector when the file can't be opened, just as for an empty file, so callers
// check for emptiness where that matters.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Parses without exceptions and turns malformed text into an empty object. A lookup such as
// Json(text)["recording"]["damaged"] then gives null, and the test fails on its comparison instead
// of ending in a parse error.
nlohmann::json Json(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

// Starts command in a shell that execs it, so that the pid read back is the
// command's own; -1 when it did not start.
pid_t StartWithPid(const std::string& command, FILE** run) {
  *run = popen(("echo $$; exec " + command).c_str(), "r");
  char line[32] = {};
  if (!*run || !std::fgets(line, sizeof line, *run)) return -1;
  return static_cast<pid_t>(std::atol(line));
}

class KzplayTest : public ::testing::TestWithParam<Kind> {
protected:
  // The directory is made on the first call and then shared by all tests and kinds in the process,
  // so file names in it carry the kind's name to keep them apart.
  static std::string Dir() {
    static std::string dir = [] {
      char tmpl[] = "/tmp/kzplay_test.XXXXXX";
      return std::string(mkdtemp(tmpl));
    }();
    return dir;
  }
  // Writes a small recording of the kind under test before each test, 40 frames with a group of
  // pictures of 10. Both the truth in rec_ and the file at path_ come from the same bytes.
  void SetUp() override {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(GetParam());
    o.frameCount = 40;
    o.gop = 10;
    // Real encoded pictures are asked for only where an encoder is available.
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
    // The recorder's local clock, no zone: printed as it is, without a Z.
    char when[64];
    const auto& t = rec_.startTime;
    std::snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    EXPECT_EQ(j["format"]["tags"]["creation_time"], when);
  }
  bool sound = !rec_.audio.empty() && rec_.formatType != 0x6001;
  ASSERT_EQ(j["streams"].size(), sound ? 2u : 1u);
  if (sound) {
    EXPECT_EQ(j["streams"][1]["codec_type"], "audio");
  }
  // Key frames in order with their numbers, times (from the first key
  // frame) and chunk offsets. An R520 index begins with an entry for its
  // frame table, which is no frame, and numbers frame k's table word k.
  std::vector<kz::rec::KeyFrameTruth> truth;
  for (const kz::rec::KeyFrameTruth& k : rec_.keyIndex)
    if (GetParam() != Kind::R520File || k.frameNumber > 0) truth.push_back(k);
  const nlohmann::json& keys = rec["key_frames"];
  ASSERT_EQ(keys.size(), truth.size()) << r.out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const kz::rec::KeyFrameTruth& k = truth[i];
    EXPECT_EQ(keys[i]["frame"], k.frameNumber - truth[0].frameNumber) << i;
    EXPECT_EQ(keys[i]["time_ms"], k.timeStamp - truth[0].timeStamp) << i;
    const uint64_t offset = GetParam() == Kind::R520File ? rec_.frames[k.frameNumber - 1].offset : k.fileOffset;
    EXPECT_EQ(keys[i]["offset"], offset) << i;
  }
  // Figures, index and chunk walk only: nothing decoded.
  EXPECT_EQ(rec["decoded_frames"], 0) << "info decodes only when asked";
  EXPECT_EQ(rec["gaps"], nlohmann::json::array()) << "no frame-number gaps were written";
  Ran decoded = Shell(Kzplay("info --decode --json " + path_));
  ASSERT_EQ(decoded.exitCode, 0) << decoded.out;
  EXPECT_GT(Json(decoded.out)["recording"]["decoded_frames"], 0);
}

// kzplay frames: one row per frame from the first key frame on, with the
// writer's key flags, chunk offsets and sizes, and the recorder's clock.
TEST_P(KzplayTest, FramesListsEveryFrameAsTheWriterWroteIt) {
  Ran r = Shell(Kzplay("frames --json " + path_));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const nlohmann::json rows = Json(r.out)["frames"];
  ASSERT_EQ(rows.size(), rec_.frames.size() - rec_.firstKey) << r.out;
  EXPECT_EQ(rows[0]["time_ms"], 0) << "play time counts from the first key frame";
  for (size_t i = 0; i < rows.size(); ++i) {
    const kz::rec::FrameTruth& t = rec_.frames[rec_.firstKey + i];
    EXPECT_EQ(rows[i]["kind"], "video") << i;
    EXPECT_EQ(rows[i]["key"], t.key) << i;
    EXPECT_EQ(rows[i]["offset"], t.offset) << i;
    EXPECT_EQ(rows[i]["size"], t.chunkSize) << i;
    if (kz::rec::IsQfrKind(GetParam())) {
      EXPECT_EQ(rows[i]["time_ms"], t.timeStamp - rec_.frames[rec_.firstKey].timeStamp) << i;
      char wall[40];
      std::snprintf(wall, sizeof wall, "%04u-%02u-%02u %02u:%02u:%02u", t.dateTime.year, t.dateTime.month,
                    t.dateTime.day, t.dateTime.hour, t.dateTime.minute, t.dateTime.second);
      EXPECT_EQ(rows[i]["wall_clock"].get<std::string>().substr(0, 19), wall) << i;
    }
  }
  Ran csv = Shell(Kzplay("frames --csv " + path_));
  ASSERT_EQ(csv.exitCode, 0);
  EXPECT_EQ(static_cast<size_t>(std::count(csv.out.begin(), csv.out.end(), '\n')), rows.size() + 1);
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
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("([0-9]+) in the range")));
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
  // Standard input too: a pipe is pushed as it arrives.
  for (const std::string how : {"", "-d1", " < ", "-d1 < "}) {
    std::string file = path_;
    if (how.find("-d1") != std::string::npos) {
      // D1 frames are larger than what the stream buffer keeps back.
      kz::rec::RecordingOptions o = kz::rec::DefaultOptions(GetParam());
      o.frameCount = 40;
      o.width = 704, o.height = 576;
      o.encoded = kz::rec::HaveEncoder();
      kz::rec::Recording d1;
      ASSERT_TRUE(kz::rec::WriteRecording(o, &d1));
      file = path_ + ".d1";
      ASSERT_TRUE(kz::rec::SaveFile(file, d1.bytes));
    }
    const bool piped = how.find('<') != std::string::npos;
    for (const char* mode : {"1", "2"}) {
      Ran r = Shell("DISPLAY= " + Kzplay("stream " + std::string(piped ? "-" : file) + " --block=3000 --mode=" + mode +
                                         (piped ? " < " + file : "")));
      ASSERT_EQ(r.exitCode, 0) << r.out;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("([0-9]+) frames shown of ([0-9]+)"))) << r.out;
      EXPECT_EQ(std::stoul(m[2]), rec_.frames.size() - rec_.firstKey) << how << " mode " << mode;
      // Every frame: the player is told that the input ended, so the newest
      // does not wait for a successor.
      EXPECT_EQ(std::stoul(m[1]), std::stoul(m[2])) << how << " mode " << mode;
    }
  }
}

// The samples each recorded chunk becomes, from an implementation other
// than kzplay's: ffmpeg's A-law decoder, the library's own G.722 decoder
// (kzplay decodes G.722 with spandsp). G.722 runs one state across chunks,
// so the next chunk's samples depend on which chunks came before.
class ChunkSamples {
public:
  // For A-law all chunks are joined and decoded by one ffmpeg run, which is possible because each
  // byte becomes one sample regardless of its neighbours. G.722 needs no preparation: Decode works
  // on it chunk by chunk. The work path is the stem for the scratch files.
  ChunkSamples(bool g722, const std::vector<const kz::rec::AudioTruth*>& chunks, const std::string& work)
      : g722_(g722), chunks_(chunks) {
    if (g722_) return;
    std::vector<uint8_t> alaw;
    for (const kz::rec::AudioTruth* a : chunks_) alaw.insert(alaw.end(), a->data.begin(), a->data.end());
    ok_ = kz::rec::SaveFile(work + ".alaw", alaw) &&
          Shell("ffmpeg -v error -y -f alaw -ar 8000 -ac 1 -i " + work + ".alaw -f s16le " + work + ".ref").exitCode == 0;
    // ffmpeg was asked for s16le, so each sample is two bytes with the low one first: 0x34 0x12 is
    // 0x1234.
    std::vector<uint8_t> pcm = ReadFile(work + ".ref");
    alawSamples_.resize(pcm.size() / 2);
    for (size_t i = 0; i < alawSamples_.size(); ++i)
      alawSamples_[i] = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
  }
  // Must be checked before Decode, which slices the A-law samples on the assumption that ffmpeg
  // delivered one for every input byte.
  bool ok() const { return ok_; }
  size_t count() const { return chunks_.size(); }
  // Chunk i after the chunks taken so far; state is what Take moves on.
  std::vector<int16_t> Decode(size_t i, kz::G722State* state) const {
    // For G.722 the given state is moved on by this chunk, so the caller has to pass the state
    // left by the chunk before. For A-law the state is not touched, and the chunk's samples are
    // cut from the ones decoded in advance.
    const std::vector<uint8_t>& data = chunks_[i]->data;
    if (g722_) {
      // At most kG722MaxInputPerCall bytes of a chunk are decoded; anything beyond that adds no
      // samples to the expectation.
      uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(data.size()), kz::kG722MaxInputPerCall);
      // Three bytes of input make room for eight samples, so 240 bytes get 640. G722Decode returns
      // a byte count, which is halved to trim the buffer to the samples really written.
      std::vector<int16_t> out(n / 3 * 8);
      out.resize(kz::G722Decode(*state, out.data(), data.data(), n) / 2);
      return out;
    }
    // One A-law byte is one sample, so the sizes of the earlier chunks add up to this chunk's
    // first sample: with chunks of 320 bytes, chunk 2 starts at sample 640.
    size_t start = 0;
    for (size_t k = 0; k < i; ++k) start += chunks_[k]->data.size();
    return std::vector<int16_t>(alawSamples_.begin() + start, alawSamples_.begin() + start + data.size());
  }

private:
  bool g722_;
  // The pointers are not owned; the recording they point into must outlive this object.
  std::vector<const kz::rec::AudioTruth*> chunks_;
  std::vector<int16_t> alawSamples_;
  // Stays true for G.722, where the constructor runs nothing that could fail.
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

// One entry of the "damaged" array in the JSON of info: a byte range of the file, with cut set
// when the file ends inside a chunk.
struct ReportedSpan {
  long offset, length;
  bool cut;
};

// A missing, null or otherwise non-array "damaged" gives no spans, so a caller that must tell null
// from an empty array looks at the JSON itself.
std::vector<ReportedSpan> DamagedSpans(const std::string& json) {
  std::vector<ReportedSpan> spans;
  nlohmann::json damaged = Json(json)["recording"]["damaged"];
  if (!damaged.is_array()) return spans;
  for (const nlohmann::json& d : damaged) spans.push_back({d["offset"], d["length"], d["cut"]});
  return spans;
}

// Junk between chunks, a spoiled chunk id and a cut end: info names the
// bytes of each and no others. R520 frames carry no chunk id, so there only
// the cut end can be told.
TEST_P(KzplayTest, InfoNamesTheDamagedBytes) {
  kz::rec::DamageInjector injector(rec_);
  if (GetParam() != Kind::R520File) {
    injector.InsertJunk(static_cast<uint32_t>(rec_.chunks.size() / 3), 700, 5);
    injector.FlipChunkId(static_cast<uint32_t>(rec_.frames.size() * 2 / 3));
  }
  const kz::rec::ChunkTruth& late = rec_.chunks[rec_.chunks.size() * 9 / 10];
  injector.Truncate(late.offset + late.size / 2);
  kz::rec::DamagedRecording damaged = injector.Result();
  std::string file = path_ + ".damaged";
  ASSERT_TRUE(kz::rec::SaveFile(file, damaged.bytes));
  Ran r = Shell(Kzplay("info --json " + file));
  ASSERT_EQ(r.exitCode, 0) << r.out;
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
                           // Test names may hold only letters, digits and underscores, so other
                           // characters in the kind's name are replaced.
                           std::string name = kz::rec::KindName(i.param);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A recording long enough that decoding all of it would show: a range
// export decodes the range and at most the group of pictures before it.
class KzplayRangeTest : public ::testing::Test {
protected:
  // Runs once for the suite, and again for each suite derived from this fixture. A group of 25
  // pictures puts a key frame every second at 40 ms a frame, which the decode limit and the sheet
  // cases depend on.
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
    // The exported file itself serves as the cache: a non-empty one is reused. The failure check
    // is an EXPECT because ASSERT can't be used in a function that returns a value.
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
    // The index into the result is the frame's number counted from the first key frame, and the
    // time at index 0 is 0. Exported pictures and video frames are numbered the same way.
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
  // Skips the file header up to the first marker, then takes the bytes from behind each marker,
  // six characters long, to the next one or the end of the file. Without a marker the result is
  // empty.
  for (size_t at = all.find("FRAME\n"); at != std::string::npos;) {
    size_t next = all.find("FRAME\n", at + 6);
    frames.push_back(all.substr(at + 6, (next == std::string::npos ? all.size() : next) - at - 6));
    at = next;
  }
  return frames;
}

// A range as typed on the command line and the same range in milliseconds, which the test uses to
// work out the expected frames.
struct RangeCase {
  const char* from;
  const char* to;
  uint32_t fromMs, toMs;
};

// Adds a parameter to the shared fixture. WithParamInterface is used because the fixture already
// derives from Test.
class KzplayRange : public KzplayRangeTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(KzplayRange, ExportsTheFramesOfTheRangeAndDecodesLittleMore) {
  const RangeCase& c = GetParam();
  std::string dir = *dir_ + "/range-" + std::to_string(c.fromMs) + "-" + std::to_string(c.toMs);
  ASSERT_EQ(Shell("mkdir -p " + dir).exitCode, 0);
  std::string y4m = dir + "/range.y4m", wav = dir + "/range.wav";
  Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz --from=" + c.from + " --to=" + c.to + " --y4m=" + y4m +
                       " --frames=" + dir + " --wav=" + wav + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The writer's truth: the frames whose play time lies in the range, its
  // end not included (as ffmpeg's -to).
  std::vector<uint32_t> times = Times();
  size_t first = 0, last = 0, count = 0;
  for (size_t i = 0; i < times.size(); ++i)
    if (times[i] >= c.fromMs && times[i] < c.toMs) {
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
                                           RangeCase{"00:15", "00:16.001", 15000, 16001},
                                           RangeCase{"21020", "0:22.5", 21020, 22500},
                                           RangeCase{"00:00:29", "29960", 29000, 29960},
                                           RangeCase{"00:00:29", "29961", 29000, 29961}),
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
  FILE* run = nullptr;
  const pid_t pid = StartWithPid(Kzplay("export " + *dir_ + "/long.kz --y4m=" + fifo + " 2>" + log), &run);
  ASSERT_GT(pid, 0);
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

// Key-frame groups decoded on several threads are written in order, the
// same bytes as one thread writes.
class KzplayThreads : public KzplayRangeTest, public ::testing::WithParamInterface<int> {};

TEST_P(KzplayThreads, WriteTheSameBytesAsOneThread) {
  auto run = [](int threads) {
    const std::string out = *dir_ + "/threads-" + std::to_string(threads);
    Shell("rm -rf " + out + " && mkdir -p " + out);
    Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz --from=00:03.500 --to=00:21 --threads=" +
                         std::to_string(threads) + " --y4m=" + out + "/v.y4m --frames=" + out +
                         " --every=13 --sheet=" + out + "/s.png --tiles=9 2>&1"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return out;
  };
  const std::string one = run(1), many = run(GetParam());
  const std::string files = Shell("ls " + one).out;
  EXPECT_EQ(Shell("ls " + many).out, files) << "the same files";
  std::istringstream names(files);
  int compared = 0;
  for (std::string file; std::getline(names, file); ++compared) {
    std::vector<uint8_t> a = ReadFile(one + "/" + file), b = ReadFile(many + "/" + file);
    EXPECT_FALSE(a.empty()) << file;
    EXPECT_TRUE(a == b) << file << " differs with " << GetParam() << " threads";
  }
  EXPECT_GT(compared, 30) << files;
}

INSTANTIATE_TEST_SUITE_P(Counts, KzplayThreads, ::testing::Values(2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "threads"; });

// The pictures a range export writes are the pictures the player shows:
// the port's decode callback gives the same frames, and the library's own
// conversion of them is the Y4M's bytes.
struct PlayerPictures {
  std::mutex lock;
  std::map<uint32_t, std::vector<uint8_t>> byFrame;
  int32_t width = 0, height = 0;
  KZ_PORT port = 0;
};
PlayerPictures* g_player = nullptr;

void KZ_CALLBACK OnPlayerPicture(int32_t, uint8_t* data, int32_t size, FrameInfo* info, KZ_USER, KZ_USER) {
  if (!g_player || !info || info->type != KZ_FRAME_YUY2 || size <= 0) return;
  std::lock_guard<std::mutex> hold(g_player->lock);
  g_player->width = info->width, g_player->height = info->height;
  g_player->byFrame[KZ_PLAY_GetPlayedFrames(g_player->port)].assign(data, data + size);
}

TEST_F(KzplayRangeTest, RangeExportHoldsThePicturesThePlayerShows) {
  const uint32_t first = 375, last = 399;  // from 00:15 to 00:16 (not included), 40 ms apart
  const std::string y4m = *dir_ + "/player-range.y4m";
  Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz --from=00:15 --to=00:16 --y4m=" + y4m + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> frames = Y4mFrames(y4m);
  ASSERT_EQ(frames.size(), last - first + 1);

  PlayerPictures player;
  player.port = 21;
  g_player = &player;
  ASSERT_TRUE(KZ_PLAY_OpenFile(player.port, (*dir_ + "/long.kz").c_str()));
  ASSERT_TRUE(KZ_PLAY_SetDecCallBack(player.port, OnPlayerPicture, 0));
  ASSERT_TRUE(KZ_PLAY_Play(player.port, 0));
  // No frame is skipped at a high speed: every one is decoded and handed out.
  KZ_PLAY_SetPlaySpeed(player.port, 1024, 0);
  bool complete = false;
  for (int i = 0; i < 6000 && !complete; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> hold(player.lock);
    complete = player.byFrame.count(last) != 0;
  }
  KZ_PLAY_SetDecCallBack(player.port, nullptr, 0);
  KZ_PLAY_Stop(player.port);
  KZ_PLAY_CloseFile(player.port);
  g_player = nullptr;
  ASSERT_TRUE(complete) << "the player did not reach frame " << last;
  const uint32_t bytes = KZ_DEMUX_PictureBytes(KZ_PIXEL_I420, player.width, player.height);
  ASSERT_GT(bytes, 0u);
  for (uint32_t n = first; n <= last; ++n) {
    ASSERT_TRUE(player.byFrame.count(n)) << "the player showed no frame " << n;
    std::string shown(bytes, '\0');
    ASSERT_EQ(KZ_DEMUX_ConvertPicture(player.byFrame[n].data(), player.width, player.height, KZ_PIXEL_I420,
                                      reinterpret_cast<uint8_t*>(&shown[0]), bytes),
              KZ_ERR_NONE);
    EXPECT_TRUE(frames[n - first] == shown) << "frame " << n << " differs from the player's";
  }
}

// G.722 is exported at the 16,000 samples a second it was recorded at: the
// WAV of a range lasts as long as the range.
TEST(KzplayG722, WavOfARangeLastsAsLongAsTheRange) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1802IndexFile);
  o.frameCount = 500;
  o.gop = 25;
  o.audioEvery = 1;
  o.audioBytes = 240;  // 40 ms of G.722: 640 samples at 16,000 a second
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  char tmpl[] = "/tmp/kzplay_g722.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ASSERT_TRUE(kz::rec::SaveFile(dir + "/g722.kz", rec.bytes));
  Ran r = Shell(Kzplay("export " + dir + "/g722.kz --from=00:05 --to=00:08.960 --wav=" + dir + "/g722.wav 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<uint8_t> wav = ReadFile(dir + "/g722.wav");
  ASSERT_GT(wav.size(), 44u);
  const uint32_t rate = wav[24] | wav[25] << 8 | wav[26] << 16 | static_cast<uint32_t>(wav[27]) << 24;
  EXPECT_EQ(rate, 16000u);
  // 100 frames of 40 ms, a sound chunk after each.
  EXPECT_NEAR((wav.size() - 44) / 2.0 / rate, 100 * 0.040, 0.041);
  Shell("rm -rf " + dir);
}

// An MP4 of a range as ffprobe sees it: both streams, every frame, the
// duration to a frame, the recording's rate, and the clip's first picture's
// time on the recorder's clock, taken as UTC without a zone. No ffmpeg on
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
  // From 10,000 ms to 12,000 ms, its end not included, 40 ms apart: 50 frames.
  EXPECT_EQ(video["nb_read_frames"], "50");
  EXPECT_NEAR(std::stod(j["format"]["duration"].get<std::string>()), 50 * 0.040, 0.041) << probe.out;
  EXPECT_EQ(audio["codec_type"], "audio");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "8000");
  EXPECT_NEAR(std::stod(audio["duration"].get<std::string>()), std::stod(video["duration"].get<std::string>()), 0.041);
  const auto& t = rec_->startTime;
  std::tm start{};
  start.tm_year = t.year - 1900, start.tm_mon = t.month - 1, start.tm_mday = t.day;
  start.tm_hour = t.hour, start.tm_min = t.minute, start.tm_sec = t.second + 10;  // the range's first picture
  const time_t clip = timegm(&start);
  std::tm first{};
  gmtime_r(&clip, &first);
  char when[64];
  // MP4 keeps whole seconds.
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000Z", &first);
  EXPECT_EQ(j["format"]["tags"]["creation_time"], when);
}

// Contact sheets scale: a tile count or an interval, not one tile per key
// frame; each tile carries its time in white on black: the play time, or
// the recorder's time of day ("WALL": the start's, the first tile's time).
struct SheetCase {
  const char* name;
  const char* options;
  int tiles;
  const char* firstLabel;
};

// The text of the label at x0, y0 of an RGB picture w pixels wide: 3 x 5
// glyphs of 2 x 2 pixels, 8 pixels apart, read back against the shapes of
// the digits, ':' and '.'.
std::string ReadLabel(const std::vector<uint8_t>& rgb, int w, int x0, int y0, size_t chars) {
  static const std::map<std::string, char> kShapes = [] {
    const char* rows[] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                          "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                          "111101111101111", "111101111001111"};
    std::map<std::string, char> m;
    for (int d = 0; d < 10; ++d) m[rows[d]] = static_cast<char>('0' + d);
    m["000010000010000"] = ':';
    m["000000000000010"] = '.';
    return m;
  }();
  std::string text;
  for (size_t i = 0; i < chars; ++i) {
    std::string shape;
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx) {
        const int x = x0 + 2 + static_cast<int>(i) * 8 + gx * 2, y = y0 + 2 + gy * 2;
        shape += rgb[(static_cast<size_t>(y) * w + x) * 3] == 255 ? '1' : '0';
      }
    auto found = kShapes.find(shape);
    text += found == kShapes.end() ? '?' : found->second;
  }
  return text;
}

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
  std::string first = c.firstLabel;
  if (first == "WALL") {
    const auto& t = rec_->startTime;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u.%03u", t.hour, t.minute, t.second, t.millisecond);
    first = clock;
  }
  EXPECT_EQ(ReadLabel(rgb, w, 6, 6, first.size()), first);
}

INSTANTIATE_TEST_SUITE_P(Sheets, KzplaySheet,
                         ::testing::Values(SheetCase{"keys", "", 16, "00:00.000"},
                                           SheetCase{"tiles", "--tiles=5", 5, "00:00.000"},
                                           SheetCase{"interval", "--interval=00:10", 3, "00:00.000"},
                                           SheetCase{"rangeinterval", "--from=5000 --to=00:07 --interval=500", 4,
                                                     "00:05.000"},
                                           SheetCase{"duration", "--from=5000 -t 2001 --interval=500", 5, "00:05.000"},
                                           SheetCase{"playlabels", "--labels=play --from=1000", 16, "00:01.000"},
                                           SheetCase{"walllabels", "--labels=wall", 16, "WALL"}),
                         [](const ::testing::TestParamInfo<SheetCase>& i) { return std::string(i.param.name); });

// "-": the recording from standard input, the video and the sound to
// standard output, the same bytes as through files.
TEST_F(KzplayRangeTest, StandardInputAndOutputCarryTheSameBytesAsFiles) {
  const std::string file = *dir_ + "/long.kz", out = *dir_ + "/piped";
  ASSERT_EQ(Shell(Kzplay("export " + file + " --from=2000 --to=3000 --y4m=" + out + ".y4m --wav=" + out + ".wav 2>&1"))
                .exitCode, 0);
  // Standard error is not merged here, since any message would end up among the bytes of the
  // video.
  ASSERT_EQ(Shell(Kzplay("export - --from=2000 --to=3000 --y4m=- < " + file + " > " + out + "-stdout.y4m")).exitCode, 0);
  ASSERT_EQ(Shell(Kzplay("export - --from=2000 --to=3000 --wav=- < " + file + " > " + out + "-stdout.wav")).exitCode, 0);
  std::vector<uint8_t> y4m = ReadFile(out + ".y4m"), wav = ReadFile(out + ".wav");
  // ReadFile gives nothing for a missing file, so two absent videos would compare equal without
  // this check.
  EXPECT_FALSE(y4m.empty());
  EXPECT_TRUE(ReadFile(out + "-stdout.y4m") == y4m);
  EXPECT_TRUE(ReadFile(out + "-stdout.wav") == wav);
}

// A named pipe cannot seek: the MP4 written to it is fragmented, as on
// standard output, and ffprobe reading the pipe finds every frame.
TEST_F(KzplayRangeTest, Mp4ToANamedPipeIsFragmentedAndWhole) {
  KZ_NEED_PROGRAM("ffprobe", "ffmpeg");  // without a reader the export would wait on the pipe
  const std::string file = *dir_ + "/long.kz", fifo = *dir_ + "/mp4.fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  Ran probe;
  std::thread reader([&] {
    probe = Shell("timeout 120 ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                  "-of csv=p=0 " + fifo + " 2>&1");
  });
  Ran r = Shell("timeout 120 " + Kzplay("export " + file + " --from=2000 --to=3000 --mp4=" + fifo + " 2>&1"));
  reader.join();
  std::remove(fifo.c_str());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(probe.exitCode, 0) << probe.out;
  EXPECT_NE(probe.out.find("video,25"), std::string::npos) << probe.out;
}

// info on the long recording reads it and decodes nothing.
TEST_F(KzplayRangeTest, InfoCountsTheFramesWithoutDecodingThem) {
  Ran r = Shell(Kzplay("info --json " + *dir_ + "/long.kz"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  nlohmann::json j = Json(r.out);
  EXPECT_EQ(j["recording"]["decoded_frames"], 0);
  EXPECT_EQ(j["streams"][0]["nb_frames"], std::to_string(rec_->frames.size() - rec_->firstKey));
  // Counts the chunks that the writer lists as delivered, the same list the WAV test compares
  // with.
  EXPECT_EQ(j["recording"]["sound_chunks"], rec_->DeliveredAudio().size());
  EXPECT_EQ(j["recording"]["key_frames"].size(), rec_->keyIndex.size());
}

// The command line as a user meets it: each case a command (FILE stands for
// a good recording, DIR for a scratch directory), its exit code and a piece
// of what it says on standard error; for some, a command (ffprobe) that
// reads what it wrote, and the start of what that prints.
struct CliCase {
  const char* name;
  const char* args;
  int exitCode;
  const char* says;
  const char* probe = nullptr;
  const char* probeSays = nullptr;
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
    // Outputs that are there before the export.
    for (const char* name : {"exists.y4m", "exists-n.y4m", "exists-y.y4m"})
      ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/" + name, {'o', 'l', 'd'}));
    // Recordings whose content the outputs cannot take as it is.
    kz::rec::RecordingOptions silent = kz::rec::DefaultOptions(Kind::PalorFile);
    silent.audioEvery = 0;
    silent.tailAudio = false;
    ASSERT_TRUE(kz::rec::WriteRecording(silent, &rec));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/silent.kz", rec.bytes));
    ASSERT_TRUE(kz::rec::WriteRecording(kz::rec::DefaultOptions(Kind::R520File), &rec));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/r520.kz", rec.bytes));
    kz::rec::RecordingOptions changing = kz::rec::DefaultOptions(Kind::Qfr1801File);
    changing.frameCount = 30;
    changing.encoded = kz::rec::HaveEncoder();
    changing.sizeChanges = {{20, {352, 416}}};
    ASSERT_TRUE(kz::rec::WriteRecording(changing, &rec));
    ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/sizechange.kz", rec.bytes));
    // A PALOR file's header gives the size; an odd stored width is corrected
    // by 101 and leaves the height as stored: 453 x 289 is 352 x 289, and
    // 117 x 4080 is 16 x 4080.
    ASSERT_TRUE(kz::rec::WriteRecording(kz::rec::DefaultOptions(Kind::PalorFile), &rec));
    for (auto size : {std::make_pair("oddheight.kz", std::make_pair(453u, 289u)),
                      std::make_pair("tall.kz", std::make_pair(117u, 4080u))}) {
      std::vector<uint8_t> bytes = rec.bytes;
      for (int i = 0; i < 4; ++i) {
        bytes[24 + i] = static_cast<uint8_t>(size.second.first >> (8 * i));
        bytes[28 + i] = static_cast<uint8_t>(size.second.second >> (8 * i));
      }
      ASSERT_TRUE(kz::rec::SaveFile(*dir_ + "/" + size.first, bytes));
    }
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
    // The search goes on behind the inserted path, so text that was just put in is not expanded by
    // the same word again.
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
  // Nothing half-written is left: no temporary file, and no output of a
  // command that failed (but those that were there before).
  EXPECT_EQ(Shell("ls -a " + *dir_ + " | grep -c '\\.kzplay-'").out, "0\n") << c.args;
  if (c.probe) {
    KZ_NEED_PROGRAM("ffprobe", "ffmpeg");
    std::string probeCommand = Expand(c.probe, *dir_);
    for (size_t at = probeCommand.find("KZPLAY"); at != std::string::npos; at = probeCommand.find("KZPLAY", at))
      probeCommand.replace(at, 6, KZPLAY_BINARY);
    Ran probe = Shell("cd " + *dir_ + " && " + probeCommand);
    EXPECT_EQ(probe.out.substr(0, std::strlen(c.probeSays)), c.probeSays) << c.probe << ": " << probe.out;
  }
  if (r.exitCode == 0) return;
  const std::regex output("--(y4m|mp4|wav|sheet)=DIR/([^ ]+)");
  const std::string args = c.args;
  for (std::sregex_iterator m(args.begin(), args.end(), output), end; m != end; ++m) {
    const std::string name = (*m)[2];
    if (name.rfind("exists", 0) == 0) {
      EXPECT_TRUE(ReadFile(*dir_ + "/" + name) == std::vector<uint8_t>({'o', 'l', 'd'})) << name << " was changed";
      continue;
    }
    struct stat st;
    EXPECT_NE(stat((*dir_ + "/" + name).c_str(), &st), 0) << c.args << ": " << name << " is left behind";
  }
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
        CliCase{"samplehelp", "sample --help", 0, ""}, CliCase{"frameshelp", "frames --help", 0, ""},
        CliCase{"framesboth", "frames FILE --json --csv", 1, "excludes"}, CliCase{"playhelp", "play --help", 0, ""},
        CliCase{"nothing", "", 1, "Usage"}, CliCase{"standardinput", "info - < FILE", 0, ""},
        CliCase{"emptyinput", "info - < /dev/null", 2, "empty file"},
        // Outputs that exist are replaced only with -y; -n keeps them.
        CliCase{"exists", "export FILE --y4m=DIR/exists.y4m", 4, "exists.y4m exists; give -y to overwrite it"},
        CliCase{"existsnever", "export FILE -n --y4m=DIR/exists-n.y4m", 4, "not overwritten (-n)"},
        CliCase{"existsyes", "export FILE -y --y4m=DIR/exists-y.y4m", 0, "frames decoded"},
        CliCase{"yesandnever", "export FILE -y -n --y4m=DIR/yn.y4m", 1, "excludes"},
        CliCase{"framestostdout", "export FILE --frames=-", 1, "--frames cannot go to standard output"},
        CliCase{"sheettostdout", "export FILE --sheet=-", 1, "--sheet cannot go to standard output"},
        CliCase{"twotostdout", "export FILE --y4m=- --wav=-", 1, "only one output can go to standard output"},
        // MP4's encoder as ffmpeg's options choose it, read back by ffprobe.
        CliCase{"mp4mpeg4", "export FILE --mp4=DIR/mpeg4.mp4 --vcodec=mpeg4", 0, "frames decoded",
                "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 DIR/mpeg4.mp4", "mpeg4"},
        CliCase{"mp4crf", "export FILE --mp4=DIR/crf.mp4 --vcodec=h264 --crf=30 --preset=ultrafast", 0, "frames decoded",
                "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,nb_frames -of csv=p=0 DIR/crf.mp4",
                "h264,"},
        CliCase{"mp4crfmpeg4", "export FILE --mp4=DIR/crfm.mp4 --vcodec=mpeg4 --crf=30", 1, "--crf and --preset are H.264's"},
        CliCase{"badcrf", "export FILE --mp4=DIR/badcrf.mp4 --crf=60", 1, "--crf"},
        CliCase{"badpreset", "export FILE --mp4=DIR/badpreset.mp4 --preset=quick", 1, "--preset"},
        CliCase{"badvcodec", "export FILE --mp4=DIR/badvcodec.mp4 --vcodec=vp9", 1, "--vcodec"},
        // The recorder's clock is local time without a zone: printed as it is,
        // or with the zone --timezone names; MP4's creation_time is UTC.
        CliCase{"badtimezone", "info FILE --timezone=Mars", 1, "not a time zone"},
        CliCase{"timezoneinfo", "info FILE", 0, "", "KZPLAY info --json --timezone=+02:00 FILE | grep creation_time; "
                "KZPLAY info FILE | grep 'start time'", "      \"creation_time\": \"2007-05-12T10:23:45.000000+02:00\"\n"
                "start time:  2007-05-12 10:23:45.000\n"},
        CliCase{"timezoneframes", "frames FILE", 0, "", "KZPLAY frames --json --timezone=UTC FILE | grep -m1 wall_clock; "
                "KZPLAY frames --csv --timezone=-05:30 FILE | sed -n 3p",
                "      \"wall_clock\": \"2007-05-12 10:23:45.000Z\"\nvideo,1,40,2007-05-12 10:23:45.040-05:30,0,"},
        CliCase{"creationnozone", "export FILE --mp4=DIR/local.mp4 --from=1000", 0, "frames decoded",
                "ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 DIR/local.mp4",
                "2007-05-12T10:23:46.000000Z\n"},
        CliCase{"creationzone", "export FILE --mp4=DIR/zoned.mp4 --from=1000 --timezone=+02:00", 0, "frames decoded",
                "ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 DIR/zoned.mp4",
                "2007-05-12T08:23:46.000000Z\n"},
        // Standard output carries fragmented MP4, which ffprobe reads from a pipe.
        CliCase{"mp4tostdout", "export FILE --mp4=- --to=1000", 0, "frames decoded",
                "KZPLAY export FILE --mp4=- --vcodec=h264 2>/dev/null | ffprobe -v error -select_streams v:0 -count_frames "
                "-show_entries stream=codec_name,nb_read_frames -of csv=p=0 - 2>&1; KZPLAY export FILE --mp4=- 2>/dev/null "
                "| grep -aq moof && echo fragmented", "h264,30\nfragmented\n"},
        // Nothing to export is an error with its cause, for every family.
        CliCase{"pastend", "export FILE --y4m=DIR/pastend.y4m --from=00:20", 2, "--from 00:20.000 is past the end"},
        CliCase{"betweenframes", "export FILE --y4m=DIR/between.y4m --from=1001 --to=1002", 2, "no frame in the range"},
        CliCase{"endsatstart", "export FILE --y4m=DIR/nothing.y4m --from=1000 --to=1000", 1, "ends where it begins"},
        CliCase{"toandduration", "export FILE --y4m=DIR/td.y4m --to=1000 -t 500", 1, "excludes"},
        CliCase{"nosoundchunk", "export DIR/silent.kz --wav=DIR/silent.wav", 2, "no sound to export"},
        CliCase{"nosoundfamily", "export DIR/r520.kz --wav=DIR/r520.wav", 2, "no sound to export"},
        CliCase{"soundpastend", "export FILE --wav=DIR/late.wav --from=00:05", 2, "is past the end"},
        // The recorder's clock as a range end.
        CliCase{"wallclock", "export FILE --y4m=DIR/wall.y4m --from=2007-05-12T10:23:45.400", 0, "frames decoded"},
        CliCase{"labelsnotime", "export DIR/silent.kz --sheet=DIR/nolabels.png --labels=wall", 1, "has no start time"},
        CliCase{"badlabels", "export FILE --sheet=DIR/badlabels.png --labels=date", 1, "--labels"},
        CliCase{"wallnotime", "export DIR/silent.kz --y4m=DIR/pwall.y4m --from=2007-05-12T10:23:45", 1,
                "has no start time"},
        // Pictures no video file can carry as they come: the input's fault, by frame.
        CliCase{"sizechange", "export DIR/sizechange.kz --y4m=DIR/sizechange.y4m", 5, "its size differs"},
        CliCase{"oddheighty4m", "export DIR/oddheight.kz --y4m=DIR/oddheight.y4m", 0, "frames decoded"},
        CliCase{"oddheightmp4", "export DIR/oddheight.kz --mp4=DIR/oddheight.mp4", 5, "need an even width and height"},
        CliCase{"tallsheet", "export DIR/tall.kz --sheet=DIR/tall.png --tiles=1000 --columns=1", 1, "more than"},
        // play refuses what it does not know, as the other commands do.
        CliCase{"playbogus", "play --bogus FILE", 1, "--bogus is not an option"},
        CliCase{"playatend", "play --at-end=stop FILE", 1, "--at-end is pause or quit"},
        CliCase{"playflagvalue", "play --paused=3 FILE", 1, "--paused takes no value"},
        CliCase{"playstartpast", "play --start=99:00 FILE", 1, "outside the recording"},
        CliCase{"playvolumehigh", "play --volume=150 FILE", 1, "--volume=150: give 0 to 100"},
        CliCase{"playvolumeword", "play --volume=loud FILE", 1, "--volume=loud: give 0 to 100"},
        CliCase{"playvolumenegative", "play --volume=-5 FILE", 1, "give 0 to 100"},
        CliCase{"playmuteflag", "play --mute=1 FILE", 1, "--mute takes no value"},
        CliCase{"playloopatend", "play --loop --at-end=quit FILE", 1, "excludes --at-end"},
        CliCase{"playbadtimezone", "play --timezone=Mars FILE", 1, "--timezone=Mars: not a time zone"},
        CliCase{"playstartpastzone", "play --timezone=+02:00 --start=99:00 FILE", 1, ".000+02:00"},
        // mpv's options are taken; without a display there is nothing to play in.
        CliCase{"plaympvoptions", "play --volume=50 --mute --fs --loop FILE", 3, "no display"}),
    [](const ::testing::TestParamInfo<CliCase>& i) { return std::string(i.param.name); });

// 352 x 289: every Y4M frame holds whole 176 x 145 chroma planes, and
// ffmpeg reads each one.
TEST_F(KzplayCli, OddHeightY4mFramesHoldWholeChromaPlanes) {
  const std::string y4m = *dir_ + "/odd-planes.y4m";
  Ran r = Shell(Kzplay("export " + *dir_ + "/oddheight.kz --y4m=" + y4m + " 2>&1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> frames = Y4mFrames(y4m);
  ASSERT_FALSE(frames.empty());
  for (const std::string& f : frames) EXPECT_EQ(f.size(), 352u * 289 + 2u * 176 * 145);
  KZ_NEED_PROGRAM("ffprobe", "ffmpeg");
  Ran probe = Shell("ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 " + y4m);
  EXPECT_EQ(probe.out, "352,289," + std::to_string(frames.size()) + "\n");
}

// A full disk, on a 2 MiB file system of the test's own: each output fails
// with its name and the cause, and leaves nothing that looks finished.
struct FullDiskCase {
  const char* name;
  const char* output;  // OUT stands for the full file system
  const char* file;    // what must not be there afterwards
};

class KzplayFullDisk : public KzplayRangeTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
  void SetUp() override {
    mount_ = *dir_ + "/full-" + GetParam().name;
    ASSERT_EQ(Shell("mkdir -p " + mount_).exitCode, 0);
    Ran tmpfs = Shell("mount -t tmpfs -o size=2m kzplay-full " + mount_ + " 2>&1");
    if (tmpfs.exitCode != 0) {
      Ran loop = Shell("truncate -s 2M " + mount_ + ".img && mkfs.ext2 -q -F " + mount_ + ".img && mount -o loop " +
                       mount_ + ".img " + mount_ + " 2>&1");
      if (loop.exitCode != 0)
        GTEST_SKIP() << "neither a tmpfs nor a loop device can be mounted here (needs root): " << tmpfs.out << loop.out;
    }
    mounted_ = true;
    // Room for the start of every output, not for the end of any.
    ASSERT_EQ(Shell("mkdir -p " + mount_ + "/frames").exitCode, 0);
    ASSERT_EQ(Shell("head -c 1900000 /dev/zero > " + mount_ + "/filler").exitCode, 0);
  }
  void TearDown() override {
    if (mounted_) Shell("umount " + mount_);
  }
  std::string mount_;
  bool mounted_ = false;
};

TEST_P(KzplayFullDisk, FailsNamingTheFileAndLeavesNothingHalfWritten) {
  const FullDiskCase& c = GetParam();
  std::string output = c.output;
  output.replace(output.find("OUT"), 3, mount_);
  Ran r = Shell(Kzplay("export " + *dir_ + "/long.kz " + output + " 2>&1"));
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(mount_ + "/" + c.file), std::string::npos) << "names the file: " << r.out;
  EXPECT_EQ(Shell("ls -a " + mount_ + " | grep -c '\\.kzplay-'").out, "0\n") << "a temporary file is left";
  struct stat st;
  if (std::string(c.file).rfind("frames/", 0) != 0) {
    EXPECT_NE(stat((mount_ + "/" + c.file).c_str(), &st), 0) << c.file << " is left behind";
    return;
  }
  // Pictures written before the disk filled are whole; none is empty or cut.
  Ran list = Shell("ls -a " + mount_ + "/frames | grep -v '^\\.'");
  std::istringstream names(list.out);
  for (std::string name; std::getline(names, name);) {
    std::vector<uint8_t> png = ReadFile(mount_ + "/frames/" + name);
    const std::string iend = "IEND";
    ASSERT_GE(png.size(), 12u) << name;
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 8)) << name << " is cut short";
  }
  EXPECT_EQ(Shell("ls -a " + mount_ + "/frames | grep -c '\\.kzplay-'").out, "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, KzplayFullDisk,
    ::testing::Values(FullDiskCase{"frames", "--frames=OUT/frames", "frames/long-"},
                      FullDiskCase{"y4m", "--y4m=OUT/all.y4m", "all.y4m"},
                      FullDiskCase{"mp4", "--mp4=OUT/all.mp4", "all.mp4"},
                      FullDiskCase{"sheet", "--sheet=OUT/sheet.png --tiles=200", "sheet.png"},
                      FullDiskCase{"wav", "--wav=OUT/all.wav", "all.wav"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& i) { return std::string(i.param.name); });

// A signal while standard input is copied removes the copy.
TEST(KzplayStandardInput, SignalRemovesTheCopy) {
  char tmpl[] = "/tmp/kzplay_stdin.XXXXXX";
  const std::string dir = mkdtemp(tmpl), fifo = dir + "/in";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FILE* run = nullptr;
  const pid_t pid = StartWithPid("env TMPDIR=" + dir + " " + Kzplay("info - < " + fifo + " 2>/dev/null"), &run);
  ASSERT_GT(pid, 0);
  FILE* in = std::fopen(fifo.c_str(), "wb");
  ASSERT_NE(in, nullptr);
  std::vector<char> block(1 << 16, 'x');
  ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), in), block.size());
  std::fflush(in);
  // The copy is there while the input stays open.
  bool copying = false;
  for (int i = 0; i < 1000 && !copying; ++i) {
    copying = Shell("ls " + dir + " | grep -q kzplay-stdin").exitCode == 0;
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(copying);
  kill(pid, SIGTERM);
  std::fclose(in);
  const int status = pclose(run);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
  EXPECT_NE(Shell("ls " + dir + " | grep -q kzplay-stdin").exitCode, 0) << "the copy is left in " << dir;
  Shell("rm -rf " + dir);
}

TEST(Kzplay, HelpNamesTheExitCodes) {
  // Without 2>&1 the text has to come on standard output, where a user can page or search it.
  Ran help = Shell(Kzplay("--help"));
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("exit codes"), std::string::npos);
}

}  // namespace
