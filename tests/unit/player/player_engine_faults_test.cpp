// The engine over the library's readers on written recordings: seeks right
// after a start on a long recording, steps both ways, streams numbered from
// 0, and every frame of a file reaching the callbacks before its end.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "container/video_decoder_adapter.h"
#include "formats/frame_record.h"
#include "player/player_port.h"
#include "recording_support.h"
#include "recording_writer.h"
#include "player_port_access.h"

namespace {

using kz::rec::Kind;
using Clock = std::chrono::steady_clock;

using recsupport::FilePicture;
using recsupport::Shown;
using recsupport::WaitUntil;

std::string Temp(const std::string& name) { return recsupport::Temp("kzplayfault", name); }

// Frames the decode callback saw: the first byte of each picture and the
// play time it was delivered at.
struct Seen {
  std::mutex mutex;
  std::vector<uint8_t> first;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return first.size();
  }
};
Seen g_seen;

void KZ_CALLBACK OnDecode(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  if (info->type == KZ_FRAME_AUDIO || bytes <= 0) return;
  std::lock_guard<std::mutex> lock(g_seen.mutex);
  g_seen.first.push_back(data[0]);
}

class EngineFaults : public ::testing::Test {
protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    g_seen.first.clear();
  }
  void TearDown() override {
    port_.CloseFile();
    port_.CloseStream();
    for (const std::string& p : paths_) std::remove(p.c_str());
  }
  std::string Save(const kz::rec::Recording& rec, const std::string& name) {
    const std::string path = Temp(name);
    EXPECT_TRUE(kz::rec::SaveFile(path, rec.bytes));
    paths_.push_back(path);
    return path;
  }
  bool IndexReady() {
    KeyFrameEntry e{};
    return port_.GetNextKeyFramePos(0, 1, &e) == 1;
  }
  kz::PlayerPort port_;
  std::vector<std::string> paths_;
};

// 64 MB of fill frames: reaching its last group at the old feed rate of 32 KB
// per 10 ms took 20 s. A seek right after Play costs one group instead.
TEST_F(EngineFaults, SeekRightAfterPlayDoesNotWaitForTheFeedToWalkTheFile) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = 4000;
  o.gop = 25;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  o.payloadMin = o.payloadMax = 16000;
  kz::rec::Recording rec;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  const std::string path = Save(rec, "long.qfr");
  ASSERT_EQ(port_.OpenFile(path.c_str()), 1) << port_.LastError();
  ASSERT_TRUE(WaitUntil([&] { return IndexReady(); }, 60000)) << "the index of a 64 MB file";
  const double oldWalkMs = static_cast<double>(rec.bytes.size()) * 0.9 / (32768.0 / 10.0);

  struct Case {
    const char* name;
    std::function<int32_t()> seek;
    uint32_t frame;  // where it lands
  };
  const uint32_t targetFrame = 3600;  // a key frame: 3600 = 144 x 25
  const Case cases[] = {
      {"SetPlayTime", [&] { return port_.SetPlayTime(targetFrame * 40); }, targetFrame},
      {"SetCurrentFrameNum", [&] { return port_.SetCurrentFrameNum(targetFrame + 7); }, targetFrame + 7},
      {"SetPlayPos", [&] { return port_.SetPlayPos(0.9f); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_.Stop();
    port_.Play(0);
    port_.Pause();  // holds the frame the seek lands on for the checks below
    const auto start = Clock::now();
    ASSERT_EQ(c.seek(), 1);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LT(ms, oldWalkMs / 4) << "the seek walked the file at the feed rate";
    const uint32_t at = kz::PlayerPortAccess::Clock(port_).playFrameNo;
    if (c.frame) {
      EXPECT_EQ(at, c.frame);
    }
    EXPECT_GE(at, 3500u);
    EXPECT_EQ(Shown(port_), FilePicture(rec, at));
  }
}

// A step back leaves the port ready to step either way.
TEST_F(EngineFaults, StepForwardAfterAStepBackShowsTheNextFrame) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = 60;
  o.gop = 12;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = Save(rec, "steps.qfr");
  ASSERT_EQ(port_.OpenFile(path.c_str()), 1);
  ASSERT_TRUE(WaitUntil([&] { return IndexReady(); }, 10000));
  port_.SetDecodeCallback(OnDecode, 0, 0, 0);
  port_.Play(0);
  port_.Pause();
  ASSERT_EQ(port_.SetCurrentFrameNum(30), 1);
  ASSERT_EQ(port_.OneByOneBack(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(port_).playFrameNo, 29u);
  EXPECT_EQ(Shown(port_), FilePicture(rec, 29));
  for (uint32_t want = 30; want <= 32; ++want) {
    const size_t before = g_seen.Count();
    port_.OneByOne();
    // A step is over once its request is taken; one asked for before that
    // merges with it.
    ASSERT_TRUE(WaitUntil([&] { return g_seen.Count() == before + 1 && kz::PlayerPortAccess::Clock(port_).stepRequest == 0; }, 10000))
        << "step to " << want;
    EXPECT_EQ(kz::PlayerPortAccess::Clock(port_).playFrameNo, want);
    EXPECT_EQ(kz::PlayerPortAccess::Clock(port_).isPaused, 1);
  }
  ASSERT_EQ(port_.OneByOneBack(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(port_).playFrameNo, 31u);
  EXPECT_EQ(Shown(port_), FilePicture(rec, 31));
}

// A paced stream numbered from 0 goes on after an empty moment: it ends only
// when its input ends.
TEST_F(EngineFaults, PacedStreamNumberedFromZeroOutlivesAnEmptyMoment) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801Stream);
  o.frameCount = 40;
  o.gop = 10;
  o.firstFrameNumber = 0;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  port_.SetOpenMode(2);
  ASSERT_EQ(port_.OpenStream(rec.header.data(), static_cast<uint32_t>(rec.header.size()), 0), 1);
  port_.SetDecodeCallback(OnDecode, 0, 0, 0);
  port_.Play(0);
  port_.SetPlaySpeed(8, 0);
  // The first half, then nothing for a while: the port waits for more.
  const size_t half = rec.chunks[20].offset;
  ASSERT_EQ(port_.InputData(rec.bytes.data(), static_cast<uint32_t>(half), 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return g_seen.Count() >= 15; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(port_).isPaused, 0) << "ended at its first empty moment";
  const size_t rest = rec.bytes.size() - half;
  ASSERT_EQ(port_.InputData(rec.bytes.data() + half, static_cast<uint32_t>(rest), 0), 1);
  EXPECT_TRUE(WaitUntil([&] { return g_seen.Count() >= 36; }, 10000)) << g_seen.Count() << " frames shown";
}

struct EndCase {
  const char* name;
  Kind kind;
  bool tailAudio;
  uint32_t frames;
};

class EveryFrameShown : public EngineFaults, public ::testing::WithParamInterface<EndCase> {};

// Every frame of a complete file reaches the decode callback before the end,
// and the end keeps its results: the play time is the duration, the position
// 1.0, the port paused.
TEST_P(EveryFrameShown, BeforeTheEnd) {
  const EndCase& c = GetParam();
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(c.kind);
  o.frameCount = c.frames;
  o.gop = 10;
  o.osd = kz::rec::kOsdNone;
  o.tailAudio = c.tailAudio;
  if (!c.tailAudio) o.audioEvery = 0;
  kz::rec::Recording rec;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  const std::string path = Save(rec, std::string(c.name) + ".rec");
  ASSERT_EQ(port_.OpenFile(path.c_str()), 1) << port_.LastError();
  port_.SetDecodeCallback(OnDecode, 0, 0, 0);
  port_.Play(0);
  port_.SetPlaySpeed(16, 0);
  ASSERT_TRUE(WaitUntil([&] { return kz::PlayerPortAccess::Clock(port_).isPaused == 1; }, 60000)) << "no end";
  const auto delivered = rec.DeliveredFrames();
  EXPECT_EQ(g_seen.Count(), delivered.size());
  EXPECT_EQ(kz::PlayerPortAccess::Clock(port_).playTimeMs, port_.GetFileTimeMilliSec());
  EXPECT_FLOAT_EQ(port_.GetPlayPos(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFrameShown,
                         ::testing::Values(EndCase{"qfr40", Kind::Qfr1801File, false, 40},
                                           EndCase{"qfr150", Kind::Qfr1801File, false, 150},
                                           EndCase{"qfr_tail_audio", Kind::Qfr1801File, true, 60},
                                           EndCase{"qfr1802", Kind::Qfr1802IndexFile, false, 50},
                                           EndCase{"palor100", Kind::PalorFile, false, 100},
                                           EndCase{"palor_tail_audio", Kind::PalorFile, true, 60},
                                           EndCase{"r520", Kind::R520File, false, 50}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return p.param.name; });

}  // namespace
