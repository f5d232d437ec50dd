// The kzplay plugin in pipelines: demuxed frames against the writer's truth,
// decoded pictures against the library's decode callback, seeks, damage,
// discovery and element registration.
#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "KZPlaySDK.h"
#include "audio/g722.h"
#include "damage.h"
#include "kzgst_harness.h"
#include "recording_writer.h"
#include "requirements.h"

namespace {

using kz::rec::Kind;
using kzgst::Pipeline;
using kzgst::RunResult;
using kzgst::Sample;

constexpr GstClockTime kMs = GST_MSECOND;

struct Family {
  const char* name;
  Kind kind;
  uint32_t palFlag;
  uint32_t chunk;
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

std::string TempPath(const std::string& name) {
  // One directory per test process: ctest runs them side by side.
  static const std::string dir = [] {
    gchar* d = g_dir_make_tmp("kzgst-XXXXXX", nullptr);
    std::string s = d ? d : g_get_tmp_dir();
    g_free(d);
    return s;
  }();
  gchar* p = g_build_filename(dir.c_str(), name.c_str(), nullptr);
  std::string s = p;
  g_free(p);
  return s;
}

class GstRecording {
public:
  // audioBytes 0: the writer's default chunk.
  GstRecording(const Family& f, uint32_t frames, uint32_t gop, uint32_t audioBytes = 0) {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(f.kind);
    o.frameCount = frames;
    o.gop = gop;
    o.encoded = kz::rec::HaveEncoder();
    o.osd = 0;
    o.audioEvery = 1;
    if (audioBytes) o.audioBytes = audioBytes;
    o.palFlag = f.palFlag;
    o.palorChunkHeader = f.chunk;
    std::string error;
    ok = kz::rec::WriteRecording(o, &rec, &error);
    path = TempPath(std::string(f.name) + ".kz");
    ok = ok && kz::rec::SaveFile(path, rec.bytes);
  }
  ~GstRecording() { std::remove(path.c_str()); }
  // The frames a reader delivers: from the first key frame on, with their
  // times relative to it.
  std::vector<const kz::rec::FrameTruth*> Delivered() const {
    std::vector<const kz::rec::FrameTruth*> v;
    for (size_t i = rec.firstKey; i < rec.frames.size(); ++i) v.push_back(&rec.frames[i]);
    return v;
  }
  GstClockTime TimeOf(const kz::rec::FrameTruth& f) const {
    return (f.timeStamp - rec.frames[rec.firstKey].timeStamp) * kMs;
  }
  // A video buffer holds the frame's chunk as recorded, header then frame.
  std::vector<uint8_t> ChunkOf(const kz::rec::FrameTruth& f) const {
    return std::vector<uint8_t>(rec.bytes.begin() + static_cast<long>(f.offset),
                                rec.bytes.begin() + static_cast<long>(f.offset + f.chunkSize));
  }
  kz::rec::Recording rec;
  std::string path;
  bool ok = false;
};

const Family kFamilies[] = {
    {"qfr1801", Kind::Qfr1801File, 1, 16},
    {"qfr1802index", Kind::Qfr1802IndexFile, 1, 16},
    {"qfr1802raw", Kind::Qfr1802RawFile, 1, 16},
    {"palor25", Kind::PalorFile, 1, 16},
    {"palor30chunk24", Kind::PalorFile, 0, 24},
    {"r520", Kind::R520File, 1, 16},
};

// The recorder's clock of a frame as the buffers carry it: its local time
// read as UTC, in nanoseconds from 1970. The families without a clock in
// their frame headers carry none.
GstClockTime RecorderClockOf(const kz::rec::Recording& rec, const kz::rec::FrameTruth& f) {
  if (!kz::rec::IsQfrKind(rec.kind) || f.dateTime.year == 0) return GST_CLOCK_TIME_NONE;
  GDateTime* dt = g_date_time_new_utc(f.dateTime.year, f.dateTime.month, f.dateTime.day, f.dateTime.hour,
                                      f.dateTime.minute, f.dateTime.second);
  GstClockTime t = static_cast<GstClockTime>(g_date_time_to_unix(dt)) * GST_SECOND + f.dateTime.millisecond * kMs;
  g_date_time_unref(dt);
  return t;
}

class GstEnvironment : public ::testing::Environment {
public:
  void SetUp() override { kzgst::InitGstreamer(); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

class GstFamilyTest : public ::testing::TestWithParam<Family> {};

TEST_P(GstFamilyTest, DemuxedFramesAreTheWritersFrames) {
  GstRecording r(GetParam(), 40, 10);
  ASSERT_TRUE(r.ok);
  Pipeline p("filesrc location=" + r.path + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  auto truth = r.Delivered();
  ASSERT_EQ(run.samples.size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(run.samples[i].pts, r.TimeOf(*truth[i]));
    EXPECT_EQ(run.samples[i].delta, !truth[i]->key);
    EXPECT_EQ(run.samples[i].bytes, r.ChunkOf(*truth[i]));
    EXPECT_EQ(run.samples[i].recorderClock, RecorderClockOf(r.rec, *truth[i]));
  }
}

TEST_P(GstFamilyTest, DecodedPicturesEqualTheLibrarysCallback) {
  GstRecording r(GetParam(), 40, 10);
  ASSERT_TRUE(r.ok);
  int width = 0, height = 0;
  auto reference = kzgst::LibraryPictures(r.path, &width, &height);
  ASSERT_FALSE(reference.empty());
  Pipeline p("filesrc location=" + r.path +
             " ! kzdemux name=d d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! appsink name=out sync=false");
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty());
  ASSERT_EQ(run.samples.size(), r.Delivered().size());
  // The player pauses on reaching the end and may leave the last frames
  // unshown; every picture it showed is ours, in order.
  ASSERT_LE(reference.size(), run.samples.size());
  EXPECT_GE(reference.size() + 3, run.samples.size());
  // kzvideodec expands the range as the player does.
  for (size_t i = 0; i < reference.size(); ++i)
    ASSERT_EQ(kzgst::Checksum(run.samples[i].bytes), kzgst::Checksum(reference[i])) << "picture " << i;
}

// expand-range=false: the decoder's studio-range samples, which the player's
// expansion turns into the default pictures.
TEST_P(GstFamilyTest, StudioRangeWithoutExpansion) {
  GstRecording r(GetParam(), 8, 4);
  ASSERT_TRUE(r.ok);
  const std::string head = "filesrc location=" + r.path + " ! kzdemux name=d d.video_0 ! kzvideodec ";
  const std::string tail = " ! video/x-raw,format=YUY2 ! appsink name=out sync=false";
  Pipeline studio(head + "expand-range=false" + tail), full(head + tail);
  RunResult a = studio.RunToEnd(), b = full.RunToEnd();
  ASSERT_EQ(a.samples.size(), b.samples.size());
  ASSERT_FALSE(a.samples.empty());
  for (size_t i = 0; i < a.samples.size(); ++i) {
    std::vector<uint8_t> expanded = a.samples[i].bytes;
    kzgst::ExpandRange(&expanded);
    ASSERT_EQ(expanded, b.samples[i].bytes) << "picture " << i;
  }
}

// The recorder's on-screen text is drawn by default, as the player draws it:
// the pictures are the pull API's with the player's options; osd=false
// leaves it out.
TEST(GstOsd, DrawnByDefaultAsThePlayerShows) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = 6;
  o.gop = 3;
  o.encoded = kz::rec::HaveEncoder();
  o.osd = kz::rec::kOsdDate | kz::rec::kOsdAscii;
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = TempPath("osd.kz");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  std::vector<std::vector<uint8_t>> player;
  KZ_DEMUXER dmx = nullptr;
  KZ_DEMUX_DECODER dec = nullptr;
  ASSERT_EQ(KZ_DEMUX_Open(path.c_str(), &dmx), KZ_ERR_NONE);
  KZ_DEMUX_INFO info;
  KZ_DEMUX_GetInfo(dmx, &info);
  ASSERT_EQ(KZ_DEMUX_DecoderOpen(info.family, KZ_DECODE_PLAYER, &dec), KZ_ERR_NONE);
  KZ_PACKET pkt;
  KZ_PICTURE pic;
  while (KZ_DEMUX_Read(dmx, &pkt) == KZ_ERR_NONE)
    if (pkt.kind == KZ_PACKET_VIDEO && KZ_DEMUX_DecodeVideo(dec, &pkt, KZ_PIXEL_YUY2, &pic) == KZ_ERR_NONE)
      player.emplace_back(pic.planes[0], pic.planes[0] + pic.bytes);
  KZ_DEMUX_DecoderClose(dec);
  KZ_DEMUX_Close(dmx);
  const std::string head = "filesrc location=" + path + " ! kzdemux name=d d.video_0 ! kzvideodec ";
  const std::string tail = " ! video/x-raw,format=YUY2 ! appsink name=out sync=false";
  Pipeline drawn(head + tail), plain(head + "osd=false" + tail);
  RunResult a = drawn.RunToEnd(), b = plain.RunToEnd();
  ASSERT_EQ(a.samples.size(), player.size());
  ASSERT_EQ(b.samples.size(), player.size());
  for (size_t i = 0; i < player.size(); ++i) {
    EXPECT_EQ(a.samples[i].bytes, player[i]) << "picture " << i;
    EXPECT_NE(b.samples[i].bytes, player[i]) << "picture " << i;
    // The decoder keeps the recorder's clock on its pictures.
    EXPECT_EQ(a.samples[i].recorderClock, RecorderClockOf(rec, rec.frames[rec.firstKey + i])) << "picture " << i;
  }
  std::remove(path.c_str());
}

TEST_P(GstFamilyTest, I420CarriesTheSamePicture) {
  GstRecording r(GetParam(), 12, 6);
  ASSERT_TRUE(r.ok);
  const std::string head = "filesrc location=" + r.path + " ! kzdemux name=d d.video_0 ! kzvideodec ! ";
  Pipeline yuy2(head + "video/x-raw,format=YUY2 ! appsink name=out sync=false");
  Pipeline i420(head + "video/x-raw,format=I420 ! videoconvert ! video/x-raw,format=YUY2 ! appsink name=out sync=false");
  RunResult a = yuy2.RunToEnd(), b = i420.RunToEnd();
  ASSERT_EQ(a.samples.size(), b.samples.size());
  ASSERT_FALSE(a.samples.empty());
  // videoconvert rebuilds the chroma of odd rows; the luma is untouched.
  for (size_t i = 0; i < a.samples.size(); ++i)
    for (size_t k = 0; k < a.samples[i].bytes.size(); k += 2) ASSERT_EQ(a.samples[i].bytes[k], b.samples[i].bytes[k]);
}

TEST_P(GstFamilyTest, PostFilterSmoothsThePictures) {
  GstRecording r(GetParam(), 6, 6);
  ASSERT_TRUE(r.ok);
  const std::string head = "filesrc location=" + r.path + " ! kzdemux name=d d.video_0 ! kzvideodec post-filter=";
  const std::string tail = " ! video/x-raw,format=YUY2 ! appsink name=out sync=false";
  Pipeline off(head + "false" + tail), on(head + "true" + tail);
  RunResult a = off.RunToEnd(), b = on.RunToEnd();
  ASSERT_EQ(a.samples.size(), 6u);
  ASSERT_EQ(b.samples.size(), 6u);
  EXPECT_NE(a.samples[0].bytes, b.samples[0].bytes);
}

TEST_P(GstFamilyTest, DiscovererSeesEveryFrame) {
  GstRecording r(GetParam(), 30, 10);
  ASSERT_TRUE(r.ok);
  GstDiscoverer* disc = gst_discoverer_new(10 * GST_SECOND, nullptr);
  ASSERT_NE(disc, nullptr);
  gchar* uri = gst_filename_to_uri(r.path.c_str(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(disc, uri, nullptr);
  g_free(uri);
  ASSERT_NE(info, nullptr);
  // Every family's sound has a decoder, G.722 through kzg722dec.
  EXPECT_EQ(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
  EXPECT_EQ(gst_discoverer_info_get_duration(info), r.Delivered().size() * r.rec.frameDuration * kMs);
  gst_discoverer_info_unref(info);
  g_object_unref(disc);
}

TEST_P(GstFamilyTest, DecodebinFindsTheElementsByType) {
  GstRecording r(GetParam(), 20, 10);
  ASSERT_TRUE(r.ok);
  Pipeline p("filesrc location=" + r.path +
             " ! decodebin ! videoconvert ! video/x-raw,format=YUY2 ! appsink name=out sync=false");
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.samples.size(), r.Delivered().size());
}

// Key-unit and accurate seeks in every family: the picture shown first is
// the one a whole run shows at that frame.
TEST_P(GstFamilyTest, SeeksLandOnTheirFrames) {
  GstRecording r(GetParam(), 40, 10);
  ASSERT_TRUE(r.ok);
  const std::string desc = "filesrc location=" + r.path +
                           " ! kzdemux name=d d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! "
                           "appsink name=out sync=false";
  Pipeline whole(desc);
  RunResult all = whole.RunToEnd();
  auto truth = r.Delivered();
  ASSERT_EQ(all.samples.size(), truth.size());
  struct Case {
    GstSeekFlags flags;
    size_t target, shown;  // frames
  } cases[] = {
      {GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 25, 20},
      {GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 25, 25},
      {GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seek to frame " + std::to_string(c.target));
    Pipeline p(desc);
    Sample first;
    ASSERT_TRUE(p.PauseAndSeek(c.flags, r.TimeOf(*truth[c.target]), &first));
    EXPECT_EQ(first.pts, r.TimeOf(*truth[c.shown]));
    EXPECT_EQ(first.bytes, all.samples[c.shown].bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, GstFamilyTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

struct SeekCase {
  const char* name;
  GstSeekFlags flags;
  uint32_t targetMs;
  uint32_t expectMs;  // frame of the first picture shown
  uint32_t ptsMs;     // its time: the decoder clips a frame to the segment start
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

// 60 frames of 40 ms with a key frame every 12 (0, 480, 960, ...).
const SeekCase kSeeks[] = {
    {"KeyUnitSnapsBack", GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 1000, 960, 960},
    {"KeyUnitOnKeyFrame", GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 1440, 1440, 1440},
    {"AccurateFrameStart", GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 1000, 1000, 1000},
    {"AccurateInsideFrame", GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 1530, 1520, 1530},
    {"FlushOnly", GST_SEEK_FLAG_FLUSH, 2200, 2200, 2200},
    {"Start", GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0, 0, 0},
    {"LastFrame", GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 2370, 2360, 2370},
};

class GstSeekTest : public ::testing::TestWithParam<SeekCase> {
protected:
  static void SetUpTestSuite() {
    recording_ = new GstRecording(kFamilies[0], 60, 12);
    int w, h;
    reference_ = new std::vector<std::vector<uint8_t>>(kzgst::LibraryPictures(recording_->path, &w, &h));
  }
  static void TearDownTestSuite() {
    delete recording_;
    delete reference_;
  }
  static GstRecording* recording_;
  static std::vector<std::vector<uint8_t>>* reference_;
};
GstRecording* GstSeekTest::recording_ = nullptr;
std::vector<std::vector<uint8_t>>* GstSeekTest::reference_ = nullptr;

TEST_P(GstSeekTest, LandsOnTheRightFrame) {
  ASSERT_TRUE(recording_->ok);
  ASSERT_GE(reference_->size(), 57u);
  const SeekCase& c = GetParam();
  Pipeline p("filesrc location=" + recording_->path +
             " ! kzdemux name=d d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! appsink name=out sync=false");
  Sample first;
  ASSERT_TRUE(p.PauseAndSeek(c.flags, c.targetMs * kMs, &first));
  EXPECT_EQ(first.pts, c.ptsMs * kMs);
  if (c.expectMs / 40 < reference_->size()) {
    EXPECT_EQ(kzgst::Checksum(first.bytes), kzgst::Checksum((*reference_)[c.expectMs / 40]));
  }
  // Playing on from there (the prerolled picture again first) reaches the
  // end with every later frame.
  RunResult rest = p.RunToEnd();
  EXPECT_TRUE(rest.eos);
  EXPECT_EQ(rest.samples.size(), 60 - c.expectMs / 40);
}

INSTANTIATE_TEST_SUITE_P(Seeks, GstSeekTest, ::testing::ValuesIn(kSeeks),
                         [](const ::testing::TestParamInfo<SeekCase>& i) { return std::string(i.param.name); });

struct DamageCase {
  const char* name;
  Family family;
  void (*spoil)(kz::rec::DamageInjector*);
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kDamage[] = {
    {"QfrJunkIdAndPayload", kFamilies[0],
     [](kz::rec::DamageInjector* d) {
       d->InsertJunk(9, 700, 3);
       d->FlipChunkId(20);
       d->FlipPayloadBytes(30, 16, 5);
     }},
    {"QfrImpossibleLength", kFamilies[0], [](kz::rec::DamageInjector* d) { d->ImpossiblePayloadLength(14); }},
    {"PalorImpossibleLength", kFamilies[4], [](kz::rec::DamageInjector* d) { d->ImpossiblePayloadLength(20); }},
    {"QfrHeaderBlockInside", kFamilies[0], [](kz::rec::DamageInjector* d) { d->InsertHeaderBlock(31); }},
    {"PalorJunkAndId", kFamilies[3],
     [](kz::rec::DamageInjector* d) {
       d->InsertJunk(11, 300, 9);
       d->FlipChunkId(25);
     }},
    {"R520ShortFrame", kFamilies[5], [](kz::rec::DamageInjector* d) { d->ShortFrameSize(30, 2); }},
};

class GstDamageTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  // The case's recording with its damage, saved at r.path.
  static kz::rec::DamagedRecording Spoil(const GstRecording& r) {
    kz::rec::DamageInjector damage(r.rec);
    GetParam().spoil(&damage);
    kz::rec::DamagedRecording d = damage.Result();
    if (!kz::rec::SaveFile(r.path, d.bytes)) d.bytes.clear();
    return d;
  }
};

// Damage the library skips gives warnings on the bus, never an error; every
// frame the damage left intact is there, at its time.
TEST_P(GstDamageTest, SkippedWithWarningsNeverAnError) {
  GstRecording r(GetParam().family, 48, 12);
  ASSERT_TRUE(r.ok);
  kz::rec::DamagedRecording d = Spoil(r);
  ASSERT_FALSE(d.bytes.empty());
  Pipeline p("filesrc location=" + r.path +
             " ! kzdemux name=d d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! appsink name=out sync=false");
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_FALSE(run.warnings.empty());
  std::map<GstClockTime, bool> seen;
  for (const Sample& s : run.samples) seen[s.pts] = true;
  for (uint32_t i : d.intactFrames) {
    if (i < r.rec.firstKey) continue;
    EXPECT_TRUE(seen.count(r.TimeOf(r.rec.frames[i]))) << "frame " << i;
  }
}

RunResult RunPushed(const std::vector<uint8_t>& all, const std::string& tail, uint32_t seed);
RunResult RunPulled(const std::string& path, const std::string& tail);
void ExpectSameBuffers(const RunResult& pushed, const RunResult& pulled, const char* what);

// The same damage pushed live: the chunks found past it are pull mode's, and
// it is reported the same way, as warnings.
TEST_P(GstDamageTest, PushedAsPullModeReadsIt) {
  GstRecording r(GetParam().family, 48, 12);
  ASSERT_TRUE(r.ok);
  kz::rec::DamagedRecording d = Spoil(r);
  ASSERT_FALSE(d.bytes.empty());
  const std::string frames = "d.video_0 ! appsink name=out sync=false";
  RunResult pushed = RunPushed(d.bytes, frames, 3), pulled = RunPulled(r.path, frames);
  ExpectSameBuffers(pushed, pulled, "frame");
  EXPECT_FALSE(pushed.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Damage, GstDamageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// A payload length made impossible mid-file: the library's chunk walk, its
// key-frame search and its index go on past it as the player does, so the
// frames kzdemux finds are the frames the player shows.
struct LengthCase {
  const char* name;
  Family family;
  uint32_t frame;  // whose payload length is spoiled (of 48, a key frame every 12)
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

const LengthCase kLengths[] = {
    {"Qfr1801Predicted", kFamilies[0], 17},    {"Qfr1801Key", kFamilies[0], 24},
    {"Qfr1802IndexPredicted", kFamilies[1], 30}, {"Qfr1802RawKey", kFamilies[2], 12},
    {"Palor25Predicted", kFamilies[3], 17},    {"Palor25Key", kFamilies[3], 24},
    {"Palor30Chunk24Predicted", kFamilies[4], 29},
};

class GstImpossibleLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(GstImpossibleLengthTest, WalksListWhatThePlayerPlays) {
  const LengthCase& c = GetParam();
  GstRecording r(c.family, 48, 12);
  ASSERT_TRUE(r.ok);
  kz::rec::DamageInjector damage(r.rec);
  damage.ImpossiblePayloadLength(c.frame);
  kz::rec::DamagedRecording d = damage.Result();
  ASSERT_TRUE(kz::rec::SaveFile(r.path, d.bytes));
  std::vector<uint64_t> expected;  // chunk offsets of the frames a reader delivers
  for (uint32_t i : d.intactFrames)
    if (i >= r.rec.firstKey) expected.push_back(r.rec.frames[i].offset);
  ASSERT_EQ(expected.size(), r.Delivered().size() - 1) << "only the spoiled frame is lost";

  // The chunk walk: every frame but the spoiled one, those after it too.
  int32_t port = KZ_PLAY_OpenFileEx(r.path.c_str());
  ASSERT_NE(port, 0);
  uint32_t position = 0, size = 0, kind = 0;
  std::vector<uint64_t> walked;
  ASSERT_EQ(KZ_PLAY_GetKeyFramePosJD(port, 0, &position, &size), 1);
  walked.push_back(position);
  while (KZ_PLAY_GetNextFramePosJD(port, &position, &size, &kind) && walked.size() < 200)
    if (kind == 1) walked.push_back(position);
  EXPECT_EQ(walked, expected);
  // The key-frame search finds the last key frame, beyond the damage.
  const kz::rec::FrameTruth& lastKey = r.rec.frames[36];
  ASSERT_EQ(KZ_PLAY_GetKeyFramePosJD(port, static_cast<uint32_t>(r.TimeOf(lastKey) / kMs), &position, &size), 1);
  EXPECT_EQ(position, lastKey.offset);
  // The index lists the key frames after the damage (the spoiled one aside).
  std::vector<uint32_t> keys;
  KeyFrameEntry entry;
  for (int waited = 0; !KZ_PLAY_GetNextKeyFramePos(port, 0, 1, &entry) && waited < 2500; ++waited) g_usleep(2000);
  for (uint32_t from = 0; KZ_PLAY_GetNextKeyFramePos(port, from, 1, &entry) && keys.size() < 10;
       from = entry.frameNumber + 1)
    keys.push_back(entry.fileOffset);
  KZ_PLAY_CloseFile(port);
  std::vector<uint32_t> expectedKeys;
  for (uint32_t i : d.intactFrames)
    if (i >= r.rec.firstKey && r.rec.frames[i].key) expectedKeys.push_back(static_cast<uint32_t>(r.rec.frames[i].offset));
  EXPECT_EQ(keys, expectedKeys);

  // Pictures decoded from the walk's frames are the player's, picture for
  // picture, past the damage.
  int width = 0, height = 0;
  auto reference = kzgst::LibraryPictures(r.path, &width, &height);
  Pipeline p("filesrc location=" + r.path +
             " ! kzdemux name=d d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! appsink name=out sync=false");
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  ASSERT_EQ(run.samples.size(), expected.size());
  ASSERT_LE(reference.size(), run.samples.size());
  // The player may leave the last few unshown (it pauses at the end).
  ASSERT_GE(reference.size() + 3, run.samples.size());
  ASSERT_GT(reference.size(), c.frame - r.rec.firstKey + 5) << "the player went on past the damage";
  for (size_t i = 0; i < reference.size(); ++i)
    ASSERT_EQ(kzgst::Checksum(run.samples[i].bytes), kzgst::Checksum(reference[i])) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Damage, GstImpossibleLengthTest, ::testing::ValuesIn(kLengths),
                         [](const ::testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

TEST(GstDamage, TruncatedFileEndsWithEos) {
  GstRecording r(kFamilies[0], 30, 10);
  ASSERT_TRUE(r.ok);
  kz::rec::DamageInjector damage(r.rec);
  damage.Truncate(r.rec.frames[25].offset + 40);
  ASSERT_TRUE(kz::rec::SaveFile(r.path, damage.Result().bytes));
  Pipeline p("filesrc location=" + r.path + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_EQ(run.samples.size(), 25u);
}

std::string TypeOf(const std::string& path) {
  Pipeline p("filesrc location=" + path + " ! typefind name=tf ! fakesink");
  gst_element_set_state(p.get(), GST_STATE_PAUSED);
  gst_element_get_state(p.get(), nullptr, nullptr, 10 * GST_SECOND);
  GstCaps* caps = nullptr;
  g_object_get(p.element("tf"), "caps", &caps, nullptr);
  std::string name = caps ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
  if (caps) gst_caps_unref(caps);
  return name;
}

// Our typefinder names our recordings and leaves AVI files (which hold
// "00dc" chunks too) to theirs.
TEST(GstTypefind, RecordingsAndAvi) {
  GstRecording r(kFamilies[2], 10, 5);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(TypeOf(r.path), "video/x-kz-recording");
  const std::string avi = TempPath("clip.avi");
  Pipeline make("videotestsrc num-buffers=5 ! video/x-raw,width=64,height=48 ! jpegenc ! avimux ! "
                "filesink location=" + avi);
  ASSERT_TRUE(make.error.empty()) << make.error;
  gst_element_set_state(make.get(), GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(make.get());
  GstMessage* done = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(done, nullptr);
  gst_message_unref(done);
  gst_object_unref(bus);
  gst_element_set_state(make.get(), GST_STATE_NULL);
  EXPECT_EQ(TypeOf(avi), "video/x-msvideo");
  std::remove(avi.c_str());
}

// A pull source with no file behind it: the recording's bytes in a data URI.
std::string DataUriSource(const GstRecording& r) {
  gchar* b64 = g_base64_encode(r.rec.bytes.data(), r.rec.bytes.size());
  std::string s = std::string("dataurisrc uri=data:application/octet-stream;base64,") + b64;
  g_free(b64);
  return s;
}

// A run that gave every frame of the recording, as its chunks.
void ExpectEveryChunk(const GstRecording& r, const RunResult& run) {
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  auto truth = r.Delivered();
  ASSERT_EQ(run.samples.size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i) EXPECT_EQ(run.samples[i].bytes, r.ChunkOf(*truth[i])) << "frame " << i;
}

// The library reads a source without a file through its read-at callback.
TEST(GstSources, SourceWithoutAFile) {
  GstRecording r(kFamilies[0], 20, 10);
  ASSERT_TRUE(r.ok);
  Pipeline p(DataUriSource(r) + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  ExpectEveryChunk(r, p.RunToEnd());
}

// Stopping while the reading thread waits for room in a full queue (the
// sink holds a few pictures and takes no more), and in push mode.
TEST(GstSources, StopsMidStream) {
  GstRecording r(kFamilies[0], 300, 25);
  ASSERT_TRUE(r.ok);
  for (int round = 0; round < 3; ++round) {
    Pipeline pull("filesrc location=" + r.path +
                  " ! kzdemux name=d d.video_0 ! queue ! kzvideodec ! appsink name=out sync=false max-buffers=2 "
                  "d.audio_0 ! queue ! fakesink sync=false");
    EXPECT_EQ(pull.PlaySomeAndStop(5), 5u);
  }
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801Stream);
  o.frameCount = 300;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  Pipeline live("appsrc name=src caps=video/x-kz-recording format=bytes ! kzdemux name=d d.video_0 ! "
                "appsink name=out sync=false");
  GstAppSrc* src = GST_APP_SRC(live.element("src"));
  std::vector<uint8_t> all = rec.header;
  all.insert(all.end(), rec.bytes.begin(), rec.bytes.end());
  gst_app_src_push_buffer(src, gst_buffer_new_memdup(all.data(), all.size()));
  EXPECT_EQ(live.PlaySomeAndStop(3), 3u);
}

// A source with no file behind it answers duration and seeks as a file does.
TEST(GstSources, SeeksWithoutAFile) {
  GstRecording r(kFamilies[0], 40, 10);
  ASSERT_TRUE(r.ok);
  Pipeline p(DataUriSource(r) + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  auto truth = r.Delivered();
  Sample first;
  ASSERT_TRUE(p.PauseAndSeek(GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), r.TimeOf(*truth[25]), &first));
  EXPECT_EQ(first.pts, r.TimeOf(*truth[20]));
  EXPECT_EQ(first.bytes, r.ChunkOf(*truth[20]));
  gint64 duration = -1;
  ASSERT_TRUE(gst_element_query_duration(p.get(), GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(truth.size() * 40 * kMs));
}

// A recording's bytes pushed from a file descriptor are no live source: the
// latency query says so, and the frames are the file's.
TEST(GstSources, PushedFileIsNotLive) {
  GstRecording r(kFamilies[0], 20, 10);
  ASSERT_TRUE(r.ok);
  FILE* file = std::fopen(r.path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  Pipeline p("fdsrc fd=" + std::to_string(fileno(file)) + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  gst_element_set_state(p.get(), GST_STATE_PAUSED);
  ASSERT_EQ(gst_element_get_state(p.get(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  GstQuery* q = gst_query_new_latency();
  gboolean live = TRUE;
  GstPad* pad = gst_element_get_static_pad(p.element("d"), "video_0");
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(gst_pad_query(pad, q));
  gst_query_parse_latency(q, &live, nullptr, nullptr);
  EXPECT_FALSE(live);
  gst_query_unref(q);
  gst_object_unref(pad);
  RunResult run = p.RunToEnd();
  std::fclose(file);
  ExpectEveryChunk(r, run);
}

// EOS sent to a pipeline that plays in real time (what gst-launch-1.0 -e
// does on SIGINT) ends it at once: nothing queued inside kzdemux drains first.
TEST(GstSources, EosEndsAtOnce) {
  GstRecording r(kFamilies[0], 1500, 25);
  ASSERT_TRUE(r.ok);
  Pipeline p("filesrc location=" + r.path +
             " ! kzdemux name=d d.video_0 ! queue ! fakesink sync=true d.audio_0 ! queue ! fakesink sync=true");
  ASSERT_TRUE(p.error.empty()) << p.error;
  gst_element_set_state(p.get(), GST_STATE_PLAYING);
  ASSERT_EQ(gst_element_get_state(p.get(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  gst_element_send_event(p.get(), gst_event_new_eos());
  // What is in flight plays out (a second in each queue, a read block in
  // kzdemux), far less than the minute the recording plays.
  GstBus* bus = gst_element_get_bus(p.get());
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(m, nullptr) << "no EOS within 5 s";
  EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS);
  gst_message_unref(m);
  gst_object_unref(bus);
}

TEST(GstDiscoverer, DurationStreamsAndDate) {
  GstRecording r(kFamilies[0], 50, 10);
  ASSERT_TRUE(r.ok);
  GError* err = nullptr;
  GstDiscoverer* disc = gst_discoverer_new(10 * GST_SECOND, &err);
  ASSERT_NE(disc, nullptr);
  gchar* uri = gst_filename_to_uri(r.path.c_str(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(disc, uri, &err);
  g_free(uri);
  ASSERT_NE(info, nullptr) << (err ? err->message : "");
  EXPECT_EQ(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
  EXPECT_EQ(gst_discoverer_info_get_duration(info), 50 * 40 * kMs);
  EXPECT_TRUE(gst_discoverer_info_get_seekable(info));
  GList* video = gst_discoverer_info_get_video_streams(info);
  GList* audio = gst_discoverer_info_get_audio_streams(info);
  EXPECT_EQ(g_list_length(video), 1u);
  EXPECT_EQ(g_list_length(audio), 1u);
  gst_discoverer_stream_info_list_free(video);
  gst_discoverer_stream_info_list_free(audio);
  const GstTagList* tags = gst_discoverer_info_get_tags(info);
  GstDateTime* when = nullptr;
  ASSERT_TRUE(tags && gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &when));
  EXPECT_EQ(gst_date_time_get_year(when), r.rec.startTime.year);
  EXPECT_EQ(gst_date_time_get_month(when), r.rec.startTime.month);
  EXPECT_EQ(gst_date_time_get_day(when), r.rec.startTime.day);
  EXPECT_EQ(gst_date_time_get_hour(when), r.rec.startTime.hour);
  EXPECT_EQ(gst_date_time_get_minute(when), r.rec.startTime.minute);
  EXPECT_EQ(gst_date_time_get_second(when), r.rec.startTime.second);
  gst_date_time_unref(when);
  gst_discoverer_info_unref(info);
  g_object_unref(disc);
}

// Two branches, each behind a queue as with any demuxer: both play to the end.
TEST(GstAutoplug, BranchesWithQueues) {
  GstRecording r(kFamilies[0], 25, 5);
  ASSERT_TRUE(r.ok);
  Pipeline p("filesrc location=" + r.path +
             " ! kzdemux name=d d.video_0 ! queue ! kzvideodec ! videoconvert ! appsink name=out sync=false "
             "d.audio_0 ! queue ! alawdec ! audioconvert ! fakesink sync=false");
  RunResult run = p.RunToEnd(20);
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_EQ(run.samples.size(), 25u);
}

TEST(GstAutoplug, SoundInStepWithPictures) {
  GstRecording r(kFamilies[0], 25, 5);
  ASSERT_TRUE(r.ok);
  Pipeline p("filesrc location=" + r.path + " ! kzdemux name=d d.audio_0 ! alawdec ! appsink name=out sync=false");
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  ASSERT_EQ(run.samples.size(), r.rec.audio.size());
  for (size_t i = 0; i < run.samples.size(); ++i) {
    EXPECT_EQ(run.samples[i].pts, i * 40 * kMs) << "block " << i;
    EXPECT_EQ(run.samples[i].bytes.size(), r.rec.audio[i].data.size() * 2);
  }
}

// Bytes pushed through appsrc in blocks of random sizes (a live stream's
// header and data, or a recording's bytes): kzdemux cuts the chunks itself
// and gives, frame for frame and block for block, what pull mode reads from
// the same bytes as a file.
RunResult RunPushed(const std::vector<uint8_t>& all, const std::string& tail, uint32_t seed) {
  Pipeline live("appsrc name=src caps=video/x-kz-recording format=bytes ! kzdemux name=d " + tail);
  EXPECT_TRUE(live.error.empty()) << live.error;
  GstAppSrc* src = GST_APP_SRC(live.element("src"));
  std::mt19937 random(seed);
  for (size_t at = 0; at < all.size();) {
    // Mostly small blocks, now and then one larger than a chunk.
    size_t most = random() % 8 == 0 ? 20000 : 700;
    size_t n = std::min<size_t>(all.size() - at, 1 + random() % most);
    EXPECT_EQ(gst_app_src_push_buffer(src, gst_buffer_new_memdup(all.data() + at, n)), GST_FLOW_OK);
    at += n;
  }
  gst_app_src_end_of_stream(src);
  return live.RunToEnd();
}

RunResult RunPulled(const std::string& path, const std::string& tail) {
  Pipeline file("filesrc location=" + path + " ! kzdemux name=d " + tail);
  return file.RunToEnd();
}

void ExpectSameBuffers(const RunResult& pushed, const RunResult& pulled, const char* what) {
  EXPECT_TRUE(pushed.eos) << what;
  EXPECT_TRUE(pushed.errors.empty()) << what << ": " << pushed.errors.front();
  ASSERT_EQ(pushed.samples.size(), pulled.samples.size()) << what;
  for (size_t i = 0; i < pushed.samples.size(); ++i) {
    SCOPED_TRACE(std::string(what) + " " + std::to_string(i));
    EXPECT_EQ(pushed.samples[i].pts, pulled.samples[i].pts);
    EXPECT_EQ(pushed.samples[i].delta, pulled.samples[i].delta);
    ASSERT_EQ(kzgst::Checksum(pushed.samples[i].bytes), kzgst::Checksum(pulled.samples[i].bytes));
  }
}

struct PushCase {
  const char* name;
  Family family;
  Kind stream;  // the live kind of the family (its stream header), or the family's own kind
};
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

const PushCase kPushes[] = {
    {"qfr1801", kFamilies[0], kFamilies[0].kind},
    {"qfr1801stream", kFamilies[0], Kind::Qfr1801Stream},
    {"qfr1802index", kFamilies[1], kFamilies[1].kind},
    {"qfr1802raw", kFamilies[2], kFamilies[2].kind},
    {"palor25", kFamilies[3], kFamilies[3].kind},
    {"palor30chunk24", kFamilies[4], kFamilies[4].kind},
    {"palorstream", kFamilies[3], Kind::PalorStream},
    {"r520", kFamilies[5], kFamilies[5].kind},
};

class GstPushTest : public ::testing::TestWithParam<PushCase> {};

TEST_P(GstPushTest, RandomBlocksGiveWhatPullModeGives) {
  Family f = GetParam().family;
  f.kind = GetParam().stream;
  GstRecording r(f, 40, 10);
  ASSERT_TRUE(r.ok);
  std::vector<uint8_t> all = r.rec.header;
  all.insert(all.end(), r.rec.bytes.begin(), r.rec.bytes.end());
  ASSERT_TRUE(kz::rec::SaveFile(r.path, all));

  // The frames themselves, with the writer's times and key frames.
  const std::string frames = "d.video_0 ! appsink name=out sync=false";
  RunResult pushed = RunPushed(all, frames, 7), pulled = RunPulled(r.path, frames);
  auto truth = r.Delivered();
  ASSERT_EQ(pulled.samples.size(), truth.size());
  ExpectSameBuffers(pushed, pulled, "frame");
  for (size_t i = 0; i < truth.size() && i < pushed.samples.size(); ++i) {
    EXPECT_EQ(pushed.samples[i].pts, r.TimeOf(*truth[i])) << "frame " << i;
    EXPECT_EQ(pushed.samples[i].delta, !truth[i]->key) << "frame " << i;
    EXPECT_EQ(pushed.samples[i].bytes, r.ChunkOf(*truth[i])) << "frame " << i;
  }
  // Decoded through kzvideodec, picture for picture.
  const std::string pictures = "d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! appsink name=out sync=false";
  ExpectSameBuffers(RunPushed(all, pictures, 11), RunPulled(r.path, pictures), "picture");
  // The sound, block for block.
  if (f.kind == Kind::R520File) return;
  const std::string sound = "d.audio_0 ! appsink name=out sync=false";
  RunResult pushedSound = RunPushed(all, sound, 13), pulledSound = RunPulled(r.path, sound);
  ASSERT_FALSE(pulledSound.samples.empty());
  ExpectSameBuffers(pushedSound, pulledSound, "sound block");
}

INSTANTIATE_TEST_SUITE_P(Families, GstPushTest, ::testing::ValuesIn(kPushes),
                         [](const ::testing::TestParamInfo<PushCase>& i) { return std::string(i.param.name); });

// A file pushed through fdsrc from a pipe is read as it arrives, whatever
// its family (those that start with a table or with chunks too): a frame
// comes out while half of the file has not been written yet, so kzdemux
// holds no more than the reader needs; a seek is refused cleanly; then
// every frame once, in order.
class GstArrivalTest : public ::testing::TestWithParam<Family> {};

std::vector<uint8_t> BytesOf(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  return bytes;
}

bool WriteAll(GIOChannel* channel, const uint8_t* data, size_t size) {
  gsize written = 0;
  return g_io_channel_write_chars(channel, reinterpret_cast<const gchar*>(data), static_cast<gssize>(size), &written,
                                  nullptr) == G_IO_STATUS_NORMAL &&
         written == size && g_io_channel_flush(channel, nullptr) == G_IO_STATUS_NORMAL;
}

TEST_P(GstArrivalTest, FramesComeBeforeTheFileHasArrived) {
  GstRecording r(GetParam(), 400, 25);
  ASSERT_TRUE(r.ok);
  ASSERT_GT(r.rec.bytes.size(), 300000u);
  gint fds[2];
  ASSERT_TRUE(g_unix_open_pipe(fds, FD_CLOEXEC, nullptr));
  Pipeline p("fdsrc fd=" + std::to_string(fds[0]) + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  GstAppSink* sink = GST_APP_SINK(p.element("out"));
  GIOChannel* writer = g_io_channel_unix_new(fds[1]);
  g_io_channel_set_encoding(writer, nullptr, nullptr);
  g_io_channel_set_close_on_unref(writer, TRUE);
  ASSERT_EQ(gst_element_set_state(p.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_ASYNC);
  const size_t half = r.rec.bytes.size() / 2;
  ASSERT_TRUE(WriteAll(writer, r.rec.bytes.data(), half));
  std::vector<std::vector<uint8_t>> got;
  GstSample* first = gst_app_sink_try_pull_sample(sink, 20 * GST_SECOND);
  ASSERT_NE(first, nullptr) << "no frame while half of the file has come";
  got.push_back(BytesOf(first));
  gst_sample_unref(first);
  EXPECT_FALSE(gst_app_sink_is_eos(sink));
  // A pipe cannot seek: the seek is refused, no duration is told, and the
  // reading goes on untouched.
  auto truth = r.Delivered();
  EXPECT_FALSE(gst_element_seek_simple(p.get(), GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                       static_cast<gint64>(r.TimeOf(*truth[truth.size() / 2]))));
  gint64 duration = -1;
  EXPECT_FALSE(gst_element_query_duration(p.get(), GST_FORMAT_TIME, &duration));
  ASSERT_TRUE(WriteAll(writer, r.rec.bytes.data() + half, r.rec.bytes.size() - half));
  g_io_channel_unref(writer);  // closes the pipe: the end of the input
  // Bounded: one sample a pull, each within its timeout.
  for (size_t i = 0; i < r.rec.frames.size() + 1; ++i) {
    GstSample* sample = gst_app_sink_try_pull_sample(sink, 20 * GST_SECOND);
    if (sample == nullptr) break;
    got.push_back(BytesOf(sample));
    gst_sample_unref(sample);
  }
  EXPECT_TRUE(gst_app_sink_is_eos(sink));
  gst_element_set_state(p.get(), GST_STATE_NULL);
  g_close(fds[0], nullptr);
  ASSERT_EQ(got.size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i) EXPECT_EQ(got[i], r.ChunkOf(*truth[i])) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Families, GstArrivalTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

// Through HTTP from a server that answers range requests. souphttpsrc
// pushes: the recording is read as it arrives, every frame. Behind a
// download buffer (queue2 with a temporary file, what playbin's download
// mode puts there) the source can be pulled from, but tells its size only
// once its bytes flow: kzdemux opens it from its reading task, and duration
// and seeks are the file's.
class GstHttpTest : public ::testing::TestWithParam<Family> {
public:
  static void NeedHttp() {
    GstElementFactory* soup = gst_element_factory_find("souphttpsrc");
    KZ_NEED_PACKAGE(soup != nullptr, "souphttpsrc", "gstreamer1.0-plugins-good");
    gst_object_unref(soup);
    std::string errors;
    KZ_NEED_PACKAGE(kzgst::RunProgram({"/usr/bin/python3", "-c", "import aiohttp"}, &errors) == 0, "Python's aiohttp",
                    "python3-aiohttp");
  }

protected:
  void SetUp() override { NeedHttp(); }
};

std::string DirectoryOf(const std::string& path) {
  gchar* d = g_path_get_dirname(path.c_str());
  std::string s = d;
  g_free(d);
  return s;
}

TEST_P(GstHttpTest, PushedFromTheServerEveryFrame) {
  GstRecording r(GetParam(), 120, 10);
  ASSERT_TRUE(r.ok);
  kzgst::RangeServer server(DirectoryOf(r.path));
  ASSERT_NE(server.port(), 0) << server.error;
  Pipeline p("souphttpsrc location=" + server.Url(std::string(GetParam().name) + ".kz") +
             " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  ExpectEveryChunk(r, p.RunToEnd());
}

// What kzdemux reads from: souphttpsrc alone (it pushes, and kzdemux reads
// through byte seeks upstream as if it pulled), the download buffer behind
// it (pulled from), or the file through a queue (pushed, seekable).
enum class Front { Http, DownloadBuffer, FileQueue };
struct HttpFront {
  const char* name;
  Front front;
};
void PrintTo(const HttpFront& f, std::ostream* os) { *os << f.name; }
const HttpFront kHttpFronts[] = {
    {"Pushed", Front::Http}, {"DownloadBuffer", Front::DownloadBuffer}, {"FileQueue", Front::FileQueue}};

std::string HeadOf(Front front, const GstRecording& r, const kzgst::RangeServer& server) {
  if (front == Front::FileQueue) return "filesrc location=" + r.path + " ! queue";
  std::string head = "souphttpsrc location=" + server.Url(r.path.substr(r.path.rfind('/') + 1));
  if (front == Front::DownloadBuffer) head += " ! queue2 temp-template=" + TempPath("download-XXXXXX");
  return head;
}

class GstHttpSeekTest : public ::testing::TestWithParam<std::tuple<Family, HttpFront>> {
protected:
  void SetUp() override { GstHttpTest::NeedHttp(); }
};

// A key-unit seek lands on the key frame at or before the target, as from
// the file; the duration is the file's; from there every frame to the end.
// The recording is some megabytes: more than kzdemux holds of pushed input,
// so its reads reach upstream through byte seeks, back and forth.
TEST_P(GstHttpSeekTest, SeeksAndTellsDurationAsTheFile) {
  const Family& family = std::get<0>(GetParam());
  GstRecording r(family, 1500, 10);
  ASSERT_TRUE(r.ok);
  kzgst::RangeServer server(DirectoryOf(r.path));
  ASSERT_NE(server.port(), 0) << server.error;
  const std::string tail = " ! kzdemux name=d d.video_0 ! appsink name=out sync=false";
  Pipeline http(HeadOf(std::get<1>(GetParam()).front, r, server) + tail);
  Pipeline file("filesrc location=" + r.path + tail);
  ASSERT_TRUE(http.error.empty()) << http.error;
  auto truth = r.Delivered();
  ASSERT_GT(truth.size(), 1400u);
  ASSERT_GT(r.rec.bytes.size(), (7u << 20) / 4);  // kzdemux holds some 1.5 MiB of it
  // The key frame at or before the target, from the writer's truth.
  const size_t target = 1257;
  size_t key = target;
  while (key > 0 && !truth[key]->key) --key;
  const GstSeekFlags flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
  Sample first, fromFile;
  ASSERT_TRUE(http.PauseAndSeek(flags, r.TimeOf(*truth[target]), &first));
  ASSERT_TRUE(file.PauseAndSeek(flags, r.TimeOf(*truth[target]), &fromFile));
  EXPECT_EQ(first.pts, r.TimeOf(*truth[key]));
  EXPECT_EQ(first.bytes, r.ChunkOf(*truth[key]));
  EXPECT_EQ(first.pts, fromFile.pts);
  gint64 duration = -1, fileDuration = -2;
  ASSERT_TRUE(gst_element_query_duration(http.get(), GST_FORMAT_TIME, &duration));
  ASSERT_TRUE(gst_element_query_duration(file.get(), GST_FORMAT_TIME, &fileDuration));
  EXPECT_EQ(duration, fileDuration);
  EXPECT_GT(duration, static_cast<gint64>(r.TimeOf(*truth.back())));
  // A second seek, back before the first, then to the end (EOS).
  const size_t back = 423;
  key = back;
  while (key > 0 && !truth[key]->key) --key;
  ASSERT_TRUE(http.PauseAndSeek(flags, r.TimeOf(*truth[back]), &first));
  EXPECT_EQ(first.pts, r.TimeOf(*truth[key]));
  EXPECT_EQ(first.bytes, r.ChunkOf(*truth[key]));
  RunResult rest = http.RunToEnd();
  EXPECT_TRUE(rest.eos);
  EXPECT_TRUE(rest.errors.empty()) << rest.errors.front();
  ASSERT_EQ(rest.samples.size(), truth.size() - key);
  for (size_t i = 0; i < rest.samples.size(); ++i) {
    EXPECT_EQ(rest.samples[i].pts, r.TimeOf(*truth[key + i])) << "frame " << key + i;
    EXPECT_EQ(rest.samples[i].bytes, r.ChunkOf(*truth[key + i])) << "frame " << key + i;
  }
}

// Stopped while the reader is held back by a full sink (and, pushed, the
// source by kzdemux's window): every wait ends.
TEST_P(GstHttpSeekTest, StopsMidStream) {
  const Family& family = std::get<0>(GetParam());
  GstRecording r(family, 1500, 10);
  ASSERT_TRUE(r.ok);
  kzgst::RangeServer server(DirectoryOf(r.path));
  ASSERT_NE(server.port(), 0) << server.error;
  Pipeline p(HeadOf(std::get<1>(GetParam()).front, r, server) +
             " ! kzdemux name=d d.video_0 ! appsink name=out sync=false max-buffers=1");
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_EQ(p.PlaySomeAndStop(40), 40u);
}

INSTANTIATE_TEST_SUITE_P(Families, GstHttpSeekTest,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kHttpFronts)),
                         [](const ::testing::TestParamInfo<std::tuple<Family, HttpFront>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Families, GstHttpTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

// A live G.722 push (the bytes of a 0x1802 recording) decodes to the same
// sound as the file.
TEST(GstLivePush, G722SoundAsFromTheFile) {
  GstRecording r(kFamilies[1], 30, 10, 240);
  ASSERT_TRUE(r.ok);
  const std::string sound = "d.audio_0 ! kzg722dec ! appsink name=out sync=false";
  ExpectSameBuffers(RunPushed(r.rec.bytes, sound, 5), RunPulled(r.path, sound), "sound");
}

// ---- G.722 sound (the 0x1802 family) ----------------------------------------

std::vector<int16_t> PcmOf(const RunResult& run) {
  std::vector<int16_t> pcm;
  for (const Sample& s : run.samples)
    for (size_t i = 0; i + 1 < s.bytes.size(); i += 2) pcm.push_back(static_cast<int16_t>(s.bytes[i] | s.bytes[i + 1] << 8));
  return pcm;
}

// The sound chunks a reader queues, decoded as the library's G.722 player
// decodes them: one state across the chunks, at most 3,072 bytes of each.
std::vector<int16_t> LibraryG722(const kz::rec::Recording& rec, std::vector<size_t>* chunkSamples) {
  kz::G722State state;
  std::vector<int16_t> pcm;
  for (const kz::rec::AudioTruth* a : rec.DeliveredAudio()) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(a->data.size()), kz::kG722MaxInputPerCall);
    std::vector<int16_t> out(n / 3 * 8);
    out.resize(kz::G722Decode(state, out.data(), a->data.data(), n) / 2);
    pcm.insert(pcm.end(), out.begin(), out.end());
    if (chunkSamples) chunkSamples->push_back(out.size());
  }
  return pcm;
}

// The same codewords through ffmpeg's G.722 decoder. ffmpeg takes a
// codeword a byte (high band in bits 7-6, low band in bits 5-2 at 48 kbit/s,
// bits 1-0 ignored) and keeps the full scale: its sample shifted right by one
// is ours.
bool FfmpegG722(const kz::rec::Recording& rec, std::vector<int16_t>* pcm) {
  std::vector<uint8_t> octets;
  for (const kz::rec::AudioTruth* a : rec.DeliveredAudio()) {
    const std::vector<uint8_t>& d = a->data;
    size_t n = std::min<size_t>(d.size(), kz::kG722MaxInputPerCall) / 3 * 3;
    for (size_t g = 0; g < n; g += 3) {
      const uint8_t b0 = d[g], b1 = d[g + 1], b2 = d[g + 2];
      const uint8_t low[4] = {static_cast<uint8_t>((b0 >> 2) & 15), static_cast<uint8_t>(b1 & 15),
                              static_cast<uint8_t>(((b2 & 3) << 2) | (b1 >> 6)), static_cast<uint8_t>(b2 >> 4)};
      const uint8_t high[4] = {static_cast<uint8_t>(b0 & 3), static_cast<uint8_t>(b0 >> 6),
                               static_cast<uint8_t>((b1 >> 4) & 3), static_cast<uint8_t>((b2 >> 2) & 3)};
      for (int k = 0; k < 4; ++k) octets.push_back(static_cast<uint8_t>(high[k] << 6 | low[k] << 2));
    }
  }
  const std::string in = TempPath("ffmpeg-in.g722"), out = TempPath("ffmpeg-out.raw");
  if (!kz::rec::SaveFile(in, octets)) return false;
  std::string errors;
  int status = kzgst::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "g722", "-bits_per_codeword", "6", "-i", in,
                                  "-f", "s16le", "-acodec", "pcm_s16le", out},
                                 &errors);
  gchar* bytes = nullptr;
  gsize size = 0;
  bool ok = status == 0 && g_file_get_contents(out.c_str(), &bytes, &size, nullptr);
  for (gsize i = 0; ok && i + 1 < size; i += 2)
    pcm->push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  g_free(bytes);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return ok;
}

class GstG722Test : public ::testing::TestWithParam<Family> {};

// 40 ms of G.722 at 48 kbit/s: 240 bytes, a chunk a frame.
constexpr uint32_t kG722ChunkBytes = 240;

TEST_P(GstG722Test, PcmIsTheLibrarysDecodedSound) {
  GstRecording r(GetParam(), 50, 10, kG722ChunkBytes);
  ASSERT_TRUE(r.ok);
  std::vector<size_t> perChunk;
  const std::vector<int16_t> library = LibraryG722(r.rec, &perChunk);
  ASSERT_GT(library.size(), 10000u);
  Pipeline p("filesrc location=" + r.path + " ! kzdemux name=d d.audio_0 ! kzg722dec ! "
             "audio/x-raw,format=S16LE,rate=16000,channels=1 ! appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  // A buffer a chunk, at the time of the frame it was recorded with.
  ASSERT_EQ(run.samples.size(), perChunk.size());
  for (size_t i = 0; i < perChunk.size(); ++i) {
    EXPECT_EQ(run.samples[i].bytes.size(), perChunk[i] * 2) << "chunk " << i;
    EXPECT_EQ(run.samples[i].pts, i * 40 * kMs) << "chunk " << i;
  }
  const std::vector<int16_t> pcm = PcmOf(run);
  ASSERT_EQ(pcm.size(), library.size());
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], library[i]) << "sample " << i;
  // Sound, not silence.
  EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000);

  KZ_NEED_PROGRAM("ffmpeg", "ffmpeg");
  std::vector<int16_t> ffmpeg;
  ASSERT_TRUE(FfmpegG722(r.rec, &ffmpeg));
  ASSERT_EQ(ffmpeg.size(), pcm.size());
  size_t differ = 0, atEnds = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    differ += pcm[i] != (ffmpeg[i] >> 1);
    atEnds += pcm[i] == 16383 || pcm[i] == -16384;
  }
  std::printf("kzg722dec vs ffmpeg g722 (6 bits a codeword) >> 1: %zu samples, %zu differ, %zu at the ends of the range\n",
              pcm.size(), differ, atEnds);
  EXPECT_EQ(differ, 0u) << "of " << pcm.size() << " samples";
}

// playbin picks kzdemux, kzvideodec and kzg722dec by themselves; the sound
// reaching its sink is the library's.
TEST_P(GstG722Test, PlaybinPlaysTheSound) {
  GstRecording r(GetParam(), 30, 10, kG722ChunkBytes);
  ASSERT_TRUE(r.ok);
  const std::vector<int16_t> library = LibraryG722(r.rec, nullptr);
  gchar* uri = gst_filename_to_uri(r.path.c_str(), nullptr);
  Pipeline p(std::string("playbin uri=") + uri + " video-sink=\"fakesink sync=false\"");
  g_free(uri);
  ASSERT_TRUE(p.error.empty()) << p.error;
  // playbin puts its sinks into its own bins only when it plays.
  GstElement* sink = gst_parse_bin_from_description(
      "appsink name=out sync=false caps=audio/x-raw,format=S16LE,rate=16000,channels=1", TRUE, nullptr);
  ASSERT_NE(sink, nullptr);
  p.UseSink(gst_bin_get_by_name(GST_BIN(sink), "out"));
  g_object_set(p.get(), "audio-sink", sink, nullptr);
  RunResult run = p.RunToEnd();
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(PcmOf(run), library);
}

// Ordinary G.722 (a codeword a byte) is not the recorders' packing:
// kzg722dec refuses it and decodebin does not plug it (where no other
// G.722 decoder is installed, such as gst-libav's, decodebin finds none).
TEST(GstG722, OrdinaryG722IsRefused) {
  GstElementFactory* other = gst_element_factory_find("avdec_g722");
  if (other) {
    gst_object_unref(other);
  } else {
    Pipeline p("appsrc name=src caps=audio/G722,rate=16000,channels=1 format=time ! decodebin ! appsink name=out");
    ASSERT_TRUE(p.error.empty()) << p.error;
    GstAppSrc* src = GST_APP_SRC(p.element("src"));
    std::vector<uint8_t> bytes(480, 0x55);
    gst_app_src_push_buffer(src, gst_buffer_new_memdup(bytes.data(), bytes.size()));
    gst_app_src_end_of_stream(src);
    RunResult run = p.RunToEnd(10);
    EXPECT_TRUE(run.samples.empty());
    ASSERT_FALSE(run.errors.empty());
  }
  GstElementFactory* f = gst_element_factory_find("kzg722dec");
  ASSERT_NE(f, nullptr);
  GstCaps* plain = gst_caps_from_string("audio/G722, rate=16000, channels=1");
  GstCaps* ours = gst_caps_from_string("audio/G722, rate=16000, channels=1, bitrate=48000, packing=kz");
  GstElement* dec = gst_element_factory_create(f, nullptr);
  GstPad* sink = gst_element_get_static_pad(dec, "sink");
  EXPECT_FALSE(gst_pad_query_accept_caps(sink, plain));
  EXPECT_TRUE(gst_pad_query_accept_caps(sink, ours));
  gst_object_unref(sink);
  gst_object_unref(dec);
  gst_caps_unref(plain);
  gst_caps_unref(ours);
  gst_object_unref(f);
}

const Family kG722Families[] = {kFamilies[1], kFamilies[2]};
INSTANTIATE_TEST_SUITE_P(Families, GstG722Test, ::testing::ValuesIn(kG722Families),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

class GstInspectTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GstInspectTest, ListsCleanly) {
#ifdef KZ_GST_SANITIZED
  // gst-inspect cannot load an instrumented plugin: this program, linked
  // with the sanitizer's runtime, loads it and makes each element instead.
  const std::string name = GetParam();
  if (name == "kzplay") {
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "kzplay");
    ASSERT_NE(plugin, nullptr);
    gst_object_unref(plugin);
  } else {
    GstElement* e = gst_element_factory_make(name.c_str(), nullptr);
    ASSERT_NE(e, nullptr);
    gst_object_unref(e);
  }
  return;
#endif
  std::string errors;
  g_setenv("GST_DEBUG", "*:2", TRUE);
  int status = kzgst::RunProgram({KZ_GST_INSPECT, GetParam()}, &errors);
  g_unsetenv("GST_DEBUG");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(Elements, GstInspectTest, ::testing::Values("kzplay", "kzdemux", "kzvideodec", "kzg722dec"));

}  // namespace

// ---- Transcoding into a muxer ------------------------------------------------

// A muxer that aggregates takes from the branch with the earliest time and
// waits for data on every branch: when one branch's times are far ahead (as
// avenc_mpeg4 of gst-libav 1.22.0 stamps every frame, at 2^63 ns), it holds
// that branch until the other one ends. As with any demuxer, the branches'
// queues must then hold what waits (here: without limits), or the pipeline
// stalls.
struct MuxCase {
  const char* name;
  const Family* family;
  const char* video;      // after kzvideodec ! videoconvert; its last element is named venc
  const char* sound;      // after the sound pad
  const char* muxer;
  const char* elements;   // beyond base and good: the case needs them
  const char* package;    // the Debian package that has them
  GstClockTime videoAhead;
};
void PrintTo(const MuxCase& c, std::ostream* os) { *os << c.name; }

const MuxCase kMuxes[] = {
    {"alaw_jpeg_qtmux", &kFamilies[0], "jpegenc name=venc", "alawdec ! audioconvert", "qtmux", "", "", 0},
    {"g722_jpeg_qtmux", &kFamilies[1], "jpegenc name=venc", "kzg722dec ! audioconvert", "qtmux", "", "", 0},
    {"alaw_jpeg_qtmux_video_ahead", &kFamilies[0], "jpegenc name=venc", "alawdec ! audioconvert", "qtmux", "", "",
     20 * GST_SECOND},
    {"g722_jpeg_qtmux_video_ahead", &kFamilies[1], "jpegenc name=venc", "kzg722dec ! audioconvert", "qtmux", "", "",
     20 * GST_SECOND},
    {"alaw_mpeg4_aac_mp4mux", &kFamilies[0], "avenc_mpeg4 name=venc", "alawdec ! audioconvert ! avenc_aac", "mp4mux",
     "avenc_mpeg4 avenc_aac", "gstreamer1.0-libav", 0},
    {"g722_mpeg4_aac_mp4mux", &kFamilies[1], "avenc_mpeg4 name=venc", "kzg722dec ! audioconvert ! avenc_aac",
     "mp4mux", "avenc_mpeg4 avenc_aac", "gstreamer1.0-libav", 0},
};

struct ProbedStream {
  std::string type;
  double start = -1, duration = -1;
  long frames = -1;
};

// ffprobe's view of a file's streams: type, start, duration, frame count.
bool Probe(const std::string& path, std::vector<ProbedStream>* streams, std::string* why) {
  std::string out;
  if (kzgst::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time,duration,nb_frames",
                         "-of", "csv=p=0", path},
                        why, &out) != 0)
    return false;
  gchar** lines = g_strsplit(out.c_str(), "\n", -1);
  for (gchar** l = lines; *l; ++l) {
    gchar** f = g_strsplit(g_strstrip(*l), ",", -1);
    if (g_strv_length(f) == 4) {
      ProbedStream s;
      s.type = f[0];
      s.start = g_ascii_strtod(f[1], nullptr);
      s.duration = g_ascii_strtod(f[2], nullptr);
      s.frames = static_cast<long>(g_ascii_strtoll(f[3], nullptr, 10));
      streams->push_back(s);
    }
    g_strfreev(f);
  }
  g_strfreev(lines);
  return true;
}

class GstMuxTest : public ::testing::TestWithParam<MuxCase> {};

const std::string kUnbounded = "queue max-size-buffers=0 max-size-bytes=0 max-size-time=0";

TEST_P(GstMuxTest, TranscodesBothStreamsToTheEnd) {
  const MuxCase& c = GetParam();
  std::string missing;
  gchar** needed = g_strsplit(c.elements, " ", -1);
  for (gchar** n = needed; *n && missing.empty(); ++n) {
    GstElementFactory* f = **n ? gst_element_factory_find(*n) : nullptr;
    if (**n && !f) missing = std::string("the GStreamer element ") + *n;
    if (f) gst_object_unref(f);
  }
  g_strfreev(needed);
  KZ_NEED_PACKAGE(missing.empty(), missing, c.package);
  KZ_NEED_PROGRAM("ffprobe", "ffmpeg");
  // 10 s of pictures and sound: more than a demuxer output holds.
  GstRecording r(*c.family, 250, 25, c.family->kind == Kind::Qfr1802IndexFile ? kG722ChunkBytes : 0);
  ASSERT_TRUE(r.ok);
  const std::string out = TempPath(std::string(c.name) + ".out");
  Pipeline p("filesrc location=" + r.path + " ! kzdemux name=d d.video_0 ! " + kUnbounded + " ! kzvideodec ! videoconvert ! " +
             c.video + " ! " + c.muxer + " name=m ! filesink location=" + out + " d.audio_0 ! " + kUnbounded + " ! " +
             c.sound + " ! m.");
  ASSERT_TRUE(p.error.empty()) << p.error;
  if (c.videoAhead) {
    GstPad* pad = gst_element_get_static_pad(p.element("venc"), "src");
    gst_pad_set_offset(pad, static_cast<gint64>(c.videoAhead));
    gst_object_unref(pad);
  }
  RunResult run = p.RunToEos(60);
  ASSERT_TRUE(run.eos) << (run.errors.empty() ? "no EOS within 60 s" : run.errors.front());
  EXPECT_TRUE(run.errors.empty());
  std::vector<ProbedStream> streams;
  std::string why;
  ASSERT_TRUE(Probe(out, &streams, &why)) << why;
  std::remove(out.c_str());
  const double seconds = static_cast<double>(r.TimeOf(r.rec.frames.back()) + 40 * kMs) / GST_SECOND;
  ASSERT_EQ(streams.size(), 2u);
  const ProbedStream* video = streams[0].type == "video" ? &streams[0] : &streams[1];
  const ProbedStream* sound = streams[0].type == "audio" ? &streams[0] : &streams[1];
  ASSERT_EQ(video->type, "video");
  ASSERT_EQ(sound->type, "audio");
  EXPECT_EQ(video->frames, static_cast<long>(r.Delivered().size()));
  // An encoder's last partial block may be padded.
  EXPECT_NEAR(sound->duration, seconds, 0.3);
  EXPECT_NEAR(sound->start, 0.0, 0.05);
  if (g_str_has_prefix(c.video, "jpegenc")) {
    // Times the encoder keeps: the pictures span the recording, from the offset on.
    EXPECT_NEAR(video->duration, seconds, 0.05);
    EXPECT_NEAR(video->start, static_cast<double>(c.videoAhead) / GST_SECOND, 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Muxers, GstMuxTest, ::testing::ValuesIn(kMuxes),
                         [](const ::testing::TestParamInfo<MuxCase>& i) { return std::string(i.param.name); });
