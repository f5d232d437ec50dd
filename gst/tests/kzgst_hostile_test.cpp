// Hostile input through the plugin: recordings the writer makes, cut short,
// bit-flipped and damaged, through pull mode, decodebin, and push mode from
// fdsrc (alone and into decodebin), and the sound through its decoder.
// Every run must end within its bound with
// EOS or an error, push no empty buffer, and (in the sanitizer build, which
// stops at the first report) raise no sanitizer report.
#include <fcntl.h>
#include <unistd.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "damage.h"
#include "kzgst_harness.h"
#include "recording_writer.h"
#include "spoil.h"

namespace {

using kz::rec::CutAt;
using kz::rec::FlipBits;
using kz::rec::FrameOrLast;
using kz::rec::Injected;
using kz::rec::Kind;
using kz::rec::LongFrameWord;

// What one run may take, an instrumented one on a loaded machine included.
constexpr int kBoundSeconds = 60;

// One way to damage a recording. make gets the intact recording by const reference and returns the
// bytes to save, so no case sees another's damage. name ends up in the test's name and in a file
// name, so it must be unique in the table and hold only letters, digits and underscores.
struct Spoil {
  const char* name;
  std::function<std::vector<uint8_t>(const kz::rec::Recording&)> make;
};

// Frames are picked by number here, up to 6, so the recording the test writes must keep more
// frames than that.
const Spoil kSpoils[] = {
    {"cut_in_header", [](const kz::rec::Recording& r) { return CutAt(r, 20); }},
    {"cut_in_first_frame", [](const kz::rec::Recording& r) { return CutAt(r, FrameOrLast(r, r.firstKey).offset + 30); }},
    {"cut_after_first_frame",
     [](const kz::rec::Recording& r) {
       const kz::rec::FrameTruth& f = FrameOrLast(r, r.firstKey);
       // The chunk ends at offset + chunkSize and three bytes of what follows stay: a chunk of 500
       // bytes at offset 100 gives a cut at 603.
       return CutAt(r, f.offset + f.chunkSize + 3);
     }},
    {"cut_in_the_middle", [](const kz::rec::Recording& r) { return CutAt(r, r.bytes.size() / 2 + 7); }},
    {"last_byte_missing", [](const kz::rec::Recording& r) { return CutAt(r, r.bytes.size() - 1); }},
    {"flips_a", [](const kz::rec::Recording& r) { return FlipBits(r, 1, 16); }},
    {"flips_b", [](const kz::rec::Recording& r) { return FlipBits(r, 2, 64); }},
    {"flips_c", [](const kz::rec::Recording& r) { return FlipBits(r, 3, 400); }},
    {"long_frame_word", [](const kz::rec::Recording& r) { return LongFrameWord(r, r.firstKey + 1); }},
    {"long_key_frame_word", [](const kz::rec::Recording& r) { return LongFrameWord(r, r.firstKey); }},
    {"impossible_length",
     [](const kz::rec::Recording& r) {
       // R520 files take a different injector call for this spoil; both calls act on frame 3.
       if (r.kind == Kind::R520File) return Injected(r, [](kz::rec::DamageInjector* d) { d->ShortFrameSize(3, 2); });
       return Injected(r, [](kz::rec::DamageInjector* d) { d->ImpossiblePayloadLength(3); });
     }},
    {"junk_and_ids",
     [](const kz::rec::Recording& r) {
       if (r.kind == Kind::R520File) return FlipBits(r, 4, 8);
       return Injected(r, [](kz::rec::DamageInjector* d) {
         d->InsertJunk(4, 500, 5);
         d->FlipChunkId(6);
         d->FlipPayloadBytes(2, 30, 6);
       });
     }},
};

struct Source {
  const char* name;
  Kind kind;
};

const Source kSources[] = {
    {"qfr1801", Kind::Qfr1801File},   {"qfr1802index", Kind::Qfr1802IndexFile},
    {"qfr1802raw", Kind::Qfr1802RawFile}, {"palor", Kind::PalorFile},
    {"r520", Kind::R520File},
};

// {pull: the file by name; push: from a file descriptor}, then what follows.
struct Route {
  const char* name;
  // Picks fdsrc on a descriptor the test opens itself, instead of filesrc with the path.
  bool pushed;
  // Appended as it is to the source's description, hence the leading link sign.
  const char* tail;
};

// The sinks run with sync=false, so a run is not paced by the recording's times and the bound
// covers processing alone.
const Route kRoutes[] = {
    {"pull", false, " ! kzdemux ! kzvideodec ! fakesink sync=false"},
    // The sound's decoder, A-law or G.722, as decodebin finds it.
    {"pull_sound", false, " ! kzdemux name=d d.audio_0 ! decodebin ! fakesink sync=false"},
    {"pull_decodebin", false, " ! decodebin ! fakesink sync=false"},
    {"push", true, " ! kzdemux ! kzvideodec ! fakesink sync=false"},
    {"push_decodebin", true, " ! decodebin ! fakesink sync=false"},
};

// Points into the constant tables above, which live as long as the program, so gtest may copy and
// keep cases freely.
struct Case {
  const Source* source;
  const Spoil* spoil;
  const Route* route;
};
// gtest finds this overload by argument type when it prints a case. The test's name and its
// temporary file use it too, for example qfr1801_flips_a_push.
void PrintTo(const Case& c, std::ostream* os) { *os << c.source->name << "_" << c.spoil->name << "_" << c.route->name; }

// The full product: 5 sources, 12 spoils and 5 routes make 300 cases, so one more spoil adds 25
// runs.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Source& s : kSources)
    for (const Spoil& p : kSpoils)
      for (const Route& r : kRoutes) cases.push_back({&s, &p, &r});
  return cases;
}

std::string TempFile(const std::string& name) {
  gchar* p = g_build_filename(g_get_tmp_dir(), name.c_str(), nullptr);
  std::string s = p;
  g_free(p);
  return s;
}

// Atomic because the probe counts on GStreamer's streaming threads while the test resets and reads
// it on its own.
std::atomic<int> g_emptyBuffers{0};

GstPadProbeReturn CountEmpty(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info))
    if (gst_buffer_get_size(b) == 0) ++g_emptyBuffers;
  // OK lets the buffer go on downstream and leaves the probe in place for the next one.
  return GST_PAD_PROBE_OK;
}

// Every kzdemux, wherever decodebin puts it, has its source pads watched.
void WatchDemuxers(GstElement* bin);

// The signal is emitted from within the call that adds the pad, so the probe is there from that
// moment on.
void OnPadAdded(GstElement*, GstPad* pad, gpointer) {
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountEmpty, nullptr, nullptr);
}

void OnElementAdded(GstBin*, GstElement* element, gpointer) {
  GstElementFactory* f = gst_element_get_factory(element);
  // Compares the factory's name, since an element's own name may be generated or set in the
  // description. An element made without a factory has none, hence the null check.
  if (f && g_str_equal(GST_OBJECT_NAME(f), "kzdemux"))
    g_signal_connect(element, "pad-added", G_CALLBACK(OnPadAdded), nullptr);
  // A bin emits element-added for its direct children, so a nested bin needs a handler of its own.
  if (GST_IS_BIN(element)) WatchDemuxers(element);
}

void WatchDemuxers(GstElement* bin) { g_signal_connect(bin, "element-added", G_CALLBACK(OnElementAdded), nullptr); }

class GstHostileTest : public ::testing::TestWithParam<Case> {
protected:
  static void SetUpTestSuite() { kzgst::InitGstreamer(); }
};

// Writes a small recording, spoils it, saves it and plays it through one route. An error on the
// bus is as good an end as EOS here; what fails the test is running into the bound or an empty
// buffer counted by the probe.
TEST_P(GstHostileTest, EndsWithEosOrAnError) {
  const Case& c = GetParam();
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(c.source->kind);
  o.frameCount = 12;
  o.gop = 4;
  o.encoded = kz::rec::HaveEncoder();
  // Sound with every frame, so that the sound route has something to decode.
  o.audioEvery = 1;
  kz::rec::Recording rec;
  std::string why;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec, &why)) << why;
  const std::vector<uint8_t> bytes = c.spoil->make(rec);
  std::ostringstream name;
  PrintTo(c, &name);
  // The process id and the case name keep tests running side by side off each other's files.
  const std::string path = TempFile("kzgst-hostile-" + std::to_string(getpid()) + "-" + name.str() + ".kz");
  ASSERT_TRUE(kz::rec::SaveFile(path, bytes));
  int fd = -1;
  std::string head = "filesrc location=" + path;
  if (c.route->pushed) {
    fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    head = "fdsrc fd=" + std::to_string(fd);
  }
  // The counter is shared by all cases in the process, so each starts it afresh.
  g_emptyBuffers = 0;
  kzgst::RunResult run;
  {
    // The pipeline lives in a block of its own: it must be gone before the descriptor is closed
    // and the file removed.
    kzgst::Pipeline p(head + c.route->tail);
    ASSERT_TRUE(p.error.empty()) << p.error;
    WatchDemuxers(p.get());
    // The parser has already made this demuxer, so it is hooked up directly, before the run in
    // which it adds its pads.
    if (GstElement* d = p.element("d")) g_signal_connect(d, "pad-added", G_CALLBACK(OnPadAdded), nullptr);
    run = p.RunToEos(kBoundSeconds);
  }
  if (fd >= 0) close(fd);
  std::remove(path.c_str());
  EXPECT_FALSE(run.timedOut) << "neither EOS nor an error within " << kBoundSeconds << " s";
  EXPECT_EQ(g_emptyBuffers.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sweep, GstHostileTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::ostringstream os;
                           PrintTo(i.param, &os);
                           return os.str();
                         });

// A recording with no complete frame: an error, not a pipeline that waits
// for ever for a picture; discoverer says so too.
struct NoFrameCase {
  const char* name;
  Kind kind;
};
void PrintTo(const NoFrameCase& c, std::ostream* os) { *os << c.name; }

const NoFrameCase kNoFrame[] = {
    {"qfr1801", Kind::Qfr1801File}, {"qfr1802index", Kind::Qfr1802IndexFile}, {"palor", Kind::PalorFile},
    {"r520", Kind::R520File},
};

class GstNoFrameTest : public ::testing::TestWithParam<NoFrameCase> {
protected:
  static void SetUpTestSuite() { kzgst::InitGstreamer(); }
};

TEST_P(GstNoFrameTest, ErrorNotPreroll) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(GetParam().kind);
  o.frameCount = 4;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = TempFile("kzgst-noframe-" + std::to_string(getpid()) + "-" + GetParam().name + ".kz");
  // Keeps everything ahead of the first key frame and only 30 bytes of that frame's chunk.
  ASSERT_TRUE(kz::rec::SaveFile(path, CutAt(rec, rec.frames[rec.firstKey].offset + 30)));
  for (const char* tail : {" ! kzdemux name=d d.video_0 ! fakesink", " ! decodebin ! fakesink"}) {
    SCOPED_TRACE(tail);
    kzgst::Pipeline p("filesrc location=" + path + tail);
    kzgst::RunResult run = p.RunToEos(kBoundSeconds);
    EXPECT_FALSE(run.timedOut);
    // Stricter than the sweep above: EOS without an error is not enough here.
    EXPECT_FALSE(run.errors.empty());
  }
  GstDiscoverer* disc = gst_discoverer_new(10 * GST_SECOND, nullptr);
  ASSERT_NE(disc, nullptr);
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(disc, uri, nullptr);
  g_free(uri);
  ASSERT_NE(info, nullptr);
  // A timeout would mean that discoverer waited for a picture, OK that it took the file for
  // playable; both are ruled out.
  EXPECT_NE(gst_discoverer_info_get_result(info), GST_DISCOVERER_TIMEOUT);
  EXPECT_NE(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
  gst_discoverer_info_unref(info);
  g_object_unref(disc);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Families, GstNoFrameTest, ::testing::ValuesIn(kNoFrame),
                         [](const ::testing::TestParamInfo<NoFrameCase>& i) { return std::string(i.param.name); });

// Buffers kzvideodec cannot decode (empty, or without the demuxer's packet
// fields) are dropped, never read: the stream still ends with EOS.
TEST(GstHostile, UndecodableBuffersDropped) {
  kzgst::InitGstreamer();
  // The caps are given by hand because no demuxer stands before the decoder.
  kzgst::Pipeline p(
      "appsrc name=src format=time caps=video/x-kz,family=6145,width=352,height=288,framerate=25/1 ! kzvideodec ! "
      "appsink name=out sync=false");
  ASSERT_TRUE(p.error.empty()) << p.error;
  GstAppSrc* src = GST_APP_SRC(p.element("src"));
  // appsrc takes ownership of the buffer, so nothing is released here. It queues what is pushed
  // before the pipeline plays.
  gst_app_src_push_buffer(src, gst_buffer_new());
  const uint8_t bytes[64] = {0xFF, 0xFF, 0xFF, 0xFF};
  gst_app_src_push_buffer(src, gst_buffer_new_memdup(bytes, sizeof bytes));
  // Queued behind both buffers, so the decoder meets them before the end of the stream.
  gst_app_src_end_of_stream(src);
  kzgst::RunResult run = p.RunToEnd(kBoundSeconds);
  EXPECT_TRUE(run.eos);
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_TRUE(run.samples.empty());
}

}  // namespace
