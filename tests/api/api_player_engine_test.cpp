// The player's engine through the exports where a caller sees it: steps onto
// the last frame, seeks across stretches without pictures, flat-out play,
// the same picture for a frame however it was reached, walks and index
// queries beside playback, and the figures a file reports staying within
// its own totals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "../../tools/recwriter/recording_writer.h"
#include "api_player_recordings.h"
#include "api_player_support.h"

namespace {

using apiplay::ReadAll;
using apiplay::SleepMs;
using apiplay::WaitFor;
using kz::rec::Kind;

// Removes the file when the test ends, however it ends.
class TempRecording {
public:
  TempRecording(const kz::rec::Recording& rec, const std::string& name) : path_(apiplay::SaveRecording(rec, name)) {}
  ~TempRecording() { std::remove(path_.c_str()); }
  TempRecording(const TempRecording&) = delete;
  TempRecording& operator=(const TempRecording&) = delete;
  const char* c_str() const { return path_.c_str(); }

private:
  std::string path_;
};

// Opens path on port, starts it paused, and waits for a complete index.
bool OpenPausedWithIndex(KZ_PORT port, const char* path) {
  if (KZ_PLAY_OpenFile(port, path) != 1) return false;
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_Pause(port);
  KeyFrameEntry e{};
  uint32_t bytes = 0;
  return WaitFor([&] { return KZ_PLAY_GetIndexInfo(port, nullptr, &bytes) == 1 && bytes != 0; }, 20000) &&
         KZ_PLAY_GetNextKeyFramePos(port, 0, 1, &e) == 1;
}

// Steps forward until the frame number changes (a step is over once its
// frame is shown); false when no step came within the wait.
bool StepForward(KZ_PORT port) {
  const uint32_t before = KZ_PLAY_GetCurrFrameNum(port);
  KZ_PLAY_OneByOne(port);
  return WaitFor([&] { return KZ_PLAY_GetCurrFrameNum(port) != before; }, 3000);
}

// ---- A step onto the last frame --------------------------------------------------

struct LastStepCase {
  const char* name;
  uint32_t payloadBytes;
  bool viaStepBack;  // to the last frame, back one, then forward; else a seek two before the end
};

class ApiLastStep : public ::testing::TestWithParam<LastStepCase> {};

// Nothing is queued after a seek: a small last frame still waiting in the
// reader's buffer is a frame to step onto, not the end.
TEST_P(ApiLastStep, ReachesTheLastFrame) {
  const LastStepCase& c = GetParam();
  const kz::rec::Recording rec = apiplay::WriteRecording(Kind::Qfr1801File, 120, 10, 40, c.payloadBytes, c.payloadBytes);
  const TempRecording file(rec, std::string("last_step_") + c.name + ".qfr");
  const KZ_PORT port = 60;
  ASSERT_TRUE(OpenPausedWithIndex(port, file.c_str()));
  const uint32_t last = KZ_PLAY_GetFileTotalFrames(port);
  ASSERT_EQ(last, 119u);
  if (c.viaStepBack) {
    ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(port, last), 1);
    ASSERT_EQ(KZ_PLAY_OneByOneBack(port), 1);
    ASSERT_EQ(KZ_PLAY_GetCurrFrameNum(port), last - 1);
  } else {
    ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(port, last - 2), 1);
    ASSERT_EQ(KZ_PLAY_GetCurrFrameNum(port), last - 2);
  }
  for (int step = 0; step < 3 && KZ_PLAY_GetCurrFrameNum(port) < last; ++step) StepForward(port);
  EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), last);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, ApiLastStep,
                         ::testing::Values(LastStepCase{"seek_1k", 1024, false}, LastStepCase{"back_1k", 1024, true},
                                           LastStepCase{"seek_4k", 4096, false}, LastStepCase{"back_4k", 4096, true}),
                         [](const ::testing::TestParamInfo<LastStepCase>& p) { return p.param.name; });

// ---- A seek across a stretch without pictures ---------------------------------------

// rec with bytes of sound chunks put after the video chunk of frame `after`:
// a stretch the seek has to read through without finding a picture.
kz::rec::Recording WithSoundStretch(uint32_t frames, uint32_t gop, uint32_t after, size_t bytes) {
  kz::rec::RecordingOptions o = apiplay::SilentOptions(Kind::Qfr1801File, frames, gop);
  o.audioEvery = 1;
  o.audioBytes = 320;
  kz::rec::Recording rec = apiplay::WriteRecording(o);
  const kz::rec::ChunkTruth* sound = nullptr;
  const kz::rec::ChunkTruth* video = nullptr;
  for (const kz::rec::ChunkTruth& ch : rec.chunks) {
    if (ch.kind == kz::rec::ChunkKind::Audio && !sound) sound = &ch;
    if (ch.kind == kz::rec::ChunkKind::Video && ch.item == after) video = &ch;
  }
  EXPECT_TRUE(sound && video);
  if (!sound || !video) return rec;
  const std::vector<uint8_t> one(rec.bytes.begin() + static_cast<long>(sound->offset),
                                 rec.bytes.begin() + static_cast<long>(sound->offset + sound->size));
  std::vector<uint8_t> stretch;
  while (stretch.size() < bytes) stretch.insert(stretch.end(), one.begin(), one.end());
  rec.bytes.insert(rec.bytes.begin() + static_cast<long>(video->offset + video->size), stretch.begin(), stretch.end());
  return rec;
}

struct StretchCase {
  const char* name;
  size_t bytes;
};

class ApiSoundStretch : public ::testing::TestWithParam<StretchCase> {};

// The seek lands on its target or fails; a full buffer of sound is no reason
// to stop short of it.
TEST_P(ApiSoundStretch, SeekLandsOnItsTarget) {
  const kz::rec::Recording rec = WithSoundStretch(100, 50, 55, GetParam().bytes);
  const TempRecording file(rec, std::string("sound_stretch_") + GetParam().name + ".qfr");
  const KZ_PORT port = 61;
  ASSERT_TRUE(OpenPausedWithIndex(port, file.c_str()));
  for (uint32_t target : {60u, 57u, 90u}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(port, target), 1);
    EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), target);
    EXPECT_EQ(KZ_PLAY_GetPlayTime(port), target * 40);
  }
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

INSTANTIATE_TEST_SUITE_P(Stretches, ApiSoundStretch,
                         ::testing::Values(StretchCase{"160k", 160u << 10}, StretchCase{"1m", 1u << 20},
                                           StretchCase{"3m", 3u << 20}),
                         [](const ::testing::TestParamInfo<StretchCase>& p) { return p.param.name; });

// ---- Flat out past the speed ladder --------------------------------------------------

struct Counter {
  std::atomic<uint32_t> pictures{0};
};
Counter g_counted[128];

void KZ_CALLBACK CountPictures(int32_t port, uint8_t*, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  if (port >= 0 && port < 128 && info && info->type != KZ_FRAME_AUDIO) g_counted[port].pictures.fetch_add(1);
}

struct FlatOutCase {
  const char* name;
  int32_t factor;
  bool flatOut;  // past the ladder: no frame waits for the clock
};

class ApiFlatOut : public ::testing::TestWithParam<FlatOutCase> {};

// Frames an hour apart: a port that asked the clock would show one frame
// and then wait for minutes (an hour / 1024 at the most); a port past the
// ladder shows them all back to back.
TEST_P(ApiFlatOut, FramesDoNotWaitForTheClock) {
  const FlatOutCase& c = GetParam();
  const uint32_t hourMs = 3600u * 1000u;
  const kz::rec::Recording rec = apiplay::WriteRecording(Kind::Qfr1801File, 40, 10, hourMs, 1024, 1024);
  const TempRecording file(rec, std::string("flat_out_") + c.name + ".qfr");
  const KZ_PORT port = 62;
  g_counted[port].pictures.store(0);
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(port, CountPictures, 0), 1);
  KZ_PLAY_SetPlaySpeed(port, c.factor, 0);
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetPlaySpeed(port, c.factor, 0);
  const uint32_t all = static_cast<uint32_t>(rec.DeliveredFrames().size());
  if (c.flatOut) {
    EXPECT_TRUE(WaitFor([&] { return g_counted[port].pictures.load() >= all; }, 20000))
        << g_counted[port].pictures.load() << " of " << all << " pictures";
  } else {
    // On the ladder the second frame is due 225 s (an hour / 16) later.
    ASSERT_TRUE(WaitFor([&] { return g_counted[port].pictures.load() >= 1; }, 20000));
    SleepMs(300);
    EXPECT_LE(g_counted[port].pictures.load(), 2u);
  }
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

INSTANTIATE_TEST_SUITE_P(Factors, ApiFlatOut,
                         ::testing::Values(FlatOutCase{"x16", 16, false}, FlatOutCase{"x17", 17, true},
                                           FlatOutCase{"x64", 64, true}, FlatOutCase{"x1024", 1024, true},
                                           FlatOutCase{"x1000000", 1000000, true}),
                         [](const ::testing::TestParamInfo<FlatOutCase>& p) { return p.param.name; });

// ---- One picture however it was reached ----------------------------------------------

constexpr KZ_PORT kPicturePort = 63;

// The picture the decode callback saw last.
struct Tapped {
  apiplay::Lock lock;
  std::vector<uint8_t> picture;
  std::atomic<uint32_t> count{0};
};
Tapped g_tapped;

void KZ_CALLBACK TapPicture(int32_t port, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  if (port != kPicturePort || !info || info->type == KZ_FRAME_AUDIO || bytes <= 0) return;
  apiplay::Guard g(g_tapped.lock);
  g_tapped.picture.assign(data, data + bytes);
  g_tapped.count.fetch_add(1);
}

std::vector<uint8_t> TappedPicture() {
  apiplay::Guard g(g_tapped.lock);
  return g_tapped.picture;
}

// What the port shows now, as the snapshot of it (a seek and a step back
// return once their picture is out).
std::vector<uint8_t> Snapshot(const char* name) {
  const std::string path = apiplay::TempPath(name);
  if (KZ_PLAY_SnapShot(kPicturePort, path.c_str()) != 1) return {};
  std::vector<uint8_t> bytes = ReadAll(path);
  std::remove(path.c_str());
  return bytes;
}

// A step forward, once its picture is out: its frame number changes first,
// then its decode callback runs, then the picture is presented (and the
// snapshot changes to it).
bool StepForwardShown() {
  const std::vector<uint8_t> before = Snapshot("step_before.bmp");
  const uint32_t taps = g_tapped.count.load();
  if (!StepForward(kPicturePort)) return false;
  if (!WaitFor([&] { return g_tapped.count.load() != taps; }, 5000)) return false;
  // Bounded; a picture equal to the one before never shows a change.
  WaitFor([&] { return Snapshot("step_after.bmp") != before; }, 2000);
  return true;
}

struct PicturePath {
  const char* name;
  int32_t from;  // seek to target + from, then step: forward while from < 0, back once when it is 1
};

// A frame looks the same however the viewer got to it: played or stepped
// onto, seeked to, or stepped back onto, its picture is expanded to full
// range and colour-adjusted alike.
TEST(ApiOnePicture, AFrameLooksTheSameOnEveryPath) {
  kz::rec::RecordingOptions o = apiplay::SilentOptions(Kind::Qfr1801File, 60, 12);
  o.osd = kz::rec::kOsdNone;
  o.encoded = kz::rec::HaveEncoder();
  const kz::rec::Recording rec = apiplay::WriteRecording(o);
  const TempRecording file(rec, "one_picture.qfr");
  ASSERT_TRUE(OpenPausedWithIndex(kPicturePort, file.c_str()));
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(kPicturePort, TapPicture, 0), 1);
  // A setting far from neutral, so that a picture left unadjusted shows.
  ASSERT_EQ(KZ_PLAY_SetVideoColor(kPicturePort, 90, 110, 30, 64, 0), 1);
  const uint32_t target = 30;  // a predicted frame: key frames at 24 and 36
  const PicturePath paths[] = {{"seek", 0}, {"step", -1}, {"three_steps", -3}, {"step_back", 1}};
  std::vector<uint8_t> first;
  for (const PicturePath& p : paths) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(kPicturePort, target + static_cast<uint32_t>(p.from)), 1);
    if (p.from == 1) {
      ASSERT_EQ(KZ_PLAY_OneByOneBack(kPicturePort), 1);
    }
    for (int32_t i = p.from; i < 0; ++i) ASSERT_TRUE(StepForwardShown());
    ASSERT_EQ(KZ_PLAY_GetCurrFrameNum(kPicturePort), target);
    const std::vector<uint8_t> shown = Snapshot("one_picture.bmp");
    ASSERT_FALSE(shown.empty());
    if (first.empty()) first = shown;
    EXPECT_TRUE(shown == first) << "the snapshot differs from the one after a seek";
  }
  // The decode callback gets the same picture for the next frame whether the
  // port stood on the target after a step back or after a seek.
  ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(kPicturePort, target), 1);
  ASSERT_TRUE(StepForwardShown());
  const std::vector<uint8_t> afterSeek = TappedPicture();
  ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(kPicturePort, target + 1), 1);
  ASSERT_EQ(KZ_PLAY_OneByOneBack(kPicturePort), 1);
  ASSERT_TRUE(StepForwardShown());
  EXPECT_TRUE(TappedPicture() == afterSeek);
  const std::vector<uint8_t> afterStepBack = Snapshot("one_picture_next.bmp");
  ASSERT_EQ(KZ_PLAY_SetCurrentFrameNum(kPicturePort, target + 1), 1);
  EXPECT_TRUE(Snapshot("one_picture_seek.bmp") == afterStepBack);
  EXPECT_EQ(KZ_PLAY_CloseFile(kPicturePort), 1);
}

// ---- Opens and plays on one port from many threads ------------------------------------

// One thread opens file after file while three others start and stop the
// port: a start reads the name of the file its session was opened with,
// never one a concurrent open is writing. The port plays its file after.
TEST(ApiOpenRacesPlay, OneThreadOpensWhileThreePlayAndStop) {
  const kz::rec::Recording a = apiplay::WriteRecording(Kind::Qfr1801File, 30, 10);
  const kz::rec::Recording b = apiplay::WriteRecording(Kind::PalorFile, 30, 10);
  const TempRecording fileA(a, "race_a.qfr");
  const TempRecording fileB(b, "race_b.palor");
  const KZ_PORT port = 64;
  std::atomic<int> opening{1};
  std::vector<std::function<void()>> bodies;
  bodies.push_back([&] {
    for (int i = 0; i < 150; ++i) KZ_PLAY_OpenFile(port, i % 2 ? fileB.c_str() : fileA.c_str());
    opening.store(0);
  });
  for (int t = 0; t < 3; ++t)
    bodies.push_back([&] {
      // Bounded: the opener ends after its 150 opens.
      for (int i = 0; i < 100000 && opening.load(); ++i) {
        KZ_PLAY_Play(port, 0);
        KZ_PLAY_Stop(port);
      }
    });
  apiplay::RunThreads(bodies);
  g_counted[port].pictures.store(0);
  ASSERT_EQ(KZ_PLAY_OpenFile(port, fileA.c_str()), 1);
  EXPECT_EQ(KZ_PLAY_GetProductID(port), 0x1801);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(port, CountPictures, 0), 1);
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetPlaySpeed(port, 64, 0);
  EXPECT_TRUE(WaitFor([&] { return g_counted[port].pictures.load() >= 29; }, 20000));
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

// ---- Walks and index queries beside playback -------------------------------------------

constexpr KZ_PORT kWalkPort = 65;
std::atomic<int> g_holdPicture{0}, g_pictureHeld{0};

// Holds the play thread inside its decode callback while g_holdPicture is set.
void KZ_CALLBACK HoldPicture(int32_t port, uint8_t*, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  if (port != kWalkPort || !info || info->type == KZ_FRAME_AUDIO) return;
  // Bounded: the test lets go within seconds.
  for (int i = 0; i < 30000 && g_holdPicture.load(); ++i) {
    g_pictureHeld.store(1);
    SleepMs(1);
  }
}

struct WalkQuery {
  const char* name;
  std::function<void()> call;
};

// A walk or an index query needs nothing the play thread holds while it
// decodes, shows and calls back: it answers while a picture's callback is
// still running (so playback never stands still for a walk, and no scheduler
// can starve the query behind the ticks).
TEST(ApiWalkBesidePlayback, WalksAndIndexQueriesAnswerWhileAFrameIsBeingShown) {
  const kz::rec::Recording rec = apiplay::WriteRecording(Kind::Qfr1801File, 100, 10);
  const TempRecording file(rec, "walk_beside.qfr");
  ASSERT_EQ(KZ_PLAY_OpenFile(kWalkPort, file.c_str()), 1);
  uint32_t bytes = 0;
  ASSERT_TRUE(WaitFor([&] { return KZ_PLAY_GetIndexInfo(kWalkPort, nullptr, &bytes) == 1 && bytes != 0; }, 20000));
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(kWalkPort, HoldPicture, 0), 1);
  g_pictureHeld.store(0);
  g_holdPicture.store(1);
  KZ_PLAY_Play(kWalkPort, 0);
  ASSERT_TRUE(WaitFor([] { return g_pictureHeld.load() == 1; }, 20000));
  uint32_t position = 0, size = 0, kind = 0;
  std::vector<KeyFrameEntry> entries(bytes / sizeof(KeyFrameEntry));
  const WalkQuery queries[] = {
      {"GetKeyFramePosJD", [&] { KZ_PLAY_GetKeyFramePosJD(kWalkPort, 2000, &position, &size); }},
      {"GetNextFramePosJD", [&] { KZ_PLAY_GetNextFramePosJD(kWalkPort, &position, &size, &kind); }},
      {"GetIndexInfo size", [&] {
         uint32_t asked = 0;
         KZ_PLAY_GetIndexInfo(kWalkPort, nullptr, &asked);
       }},
      {"GetIndexInfo copy", [&] {
         uint32_t room = bytes;
         KZ_PLAY_GetIndexInfo(kWalkPort, entries.data(), &room);
       }},
  };
  for (const WalkQuery& q : queries) {
    SCOPED_TRACE(q.name);
    std::atomic<int> answered{0};
    bool inTime = false;
    apiplay::RunThreads({[&] {
                           q.call();
                           answered.store(1);
                         },
                         [&] {
                           inTime = WaitFor([&] { return answered.load() == 1; }, 5000);
                           // Let the picture go only now: a query waiting for it answers then.
                           if (!inTime) g_holdPicture.store(0);
                         }});
    EXPECT_TRUE(inTime) << "the query waited for the frame being shown";
    EXPECT_EQ(g_pictureHeld.load(), 1);
    if (!inTime) break;
  }
  g_holdPicture.store(0);
  EXPECT_EQ(KZ_PLAY_CloseFile(kWalkPort), 1);
}

// ---- The figures a file reports stay within its own totals ----------------------------

constexpr KZ_PORT kFiguresPort = 66;

// What the callbacks read of the port while its pictures came.
struct Figures {
  std::atomic<uint32_t> pictures{0}, maxFrame{0}, maxTime{0}, maxStamp{0};
  std::atomic<float> maxPos{0.0f};
};
Figures g_figures;

template <typename T>
void Raise(std::atomic<T>& most, T value) {
  T seen = most.load();
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

void KZ_CALLBACK ReadFigures(int32_t port, uint8_t*, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  if (port != kFiguresPort || !info || info->type == KZ_FRAME_AUDIO) return;
  g_figures.pictures.fetch_add(1);
  Raise(g_figures.maxFrame, KZ_PLAY_GetCurrFrameNum(port));
  Raise(g_figures.maxTime, KZ_PLAY_GetPlayTime(port));
  Raise(g_figures.maxStamp, static_cast<uint32_t>(info->stamp));
  Raise(g_figures.maxPos, KZ_PLAY_GetPlayPos(port));
}

struct FiguresCase {
  const char* name;
  Kind kind;
};

class ApiFileFigures : public ::testing::TestWithParam<FiguresCase> {};

// During every frame, the last one included, and at the end: the frame
// number, play time and position a caller reads lie within the frame total,
// the duration and 0..1 that the same file reports (a PALOR file's figures
// count its last frame out).
TEST_P(ApiFileFigures, StayWithinTheFileTotals) {
  const kz::rec::Recording rec = apiplay::WriteRecording(GetParam().kind, 60, 10);
  const TempRecording file(rec, std::string("figures_") + GetParam().name);
  g_figures.pictures.store(0);
  g_figures.maxFrame.store(0);
  g_figures.maxTime.store(0);
  g_figures.maxStamp.store(0);
  g_figures.maxPos.store(0.0f);
  ASSERT_EQ(KZ_PLAY_OpenFile(kFiguresPort, file.c_str()), 1);
  const uint32_t total = KZ_PLAY_GetFileTotalFrames(kFiguresPort);
  const uint32_t duration = KZ_PLAY_GetFileTimeMilliSec(kFiguresPort);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(kFiguresPort, ReadFigures, 0), 1);
  KZ_PLAY_Play(kFiguresPort, 0);
  KZ_PLAY_SetPlaySpeed(kFiguresPort, 64, 0);
  const uint32_t all = static_cast<uint32_t>(rec.DeliveredFrames().size());
  ASSERT_TRUE(WaitFor([&] { return g_figures.pictures.load() >= all && KZ_PLAY_GetPlayPos(kFiguresPort) >= 1.0f; }, 20000))
      << g_figures.pictures.load() << " of " << all;
  EXPECT_LE(g_figures.maxFrame.load(), total);
  EXPECT_LE(g_figures.maxTime.load(), duration);
  EXPECT_LE(g_figures.maxStamp.load(), duration);
  EXPECT_LE(g_figures.maxPos.load(), 1.0f);
  EXPECT_LE(KZ_PLAY_GetCurrFrameNum(kFiguresPort), total);
  EXPECT_EQ(KZ_PLAY_GetPlayTime(kFiguresPort), duration);
  EXPECT_FLOAT_EQ(KZ_PLAY_GetPlayPos(kFiguresPort), 1.0f);
  EXPECT_EQ(KZ_PLAY_CloseFile(kFiguresPort), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, ApiFileFigures,
                         ::testing::Values(FiguresCase{"qfr1801", Kind::Qfr1801File},
                                           FiguresCase{"qfr1802", Kind::Qfr1802IndexFile},
                                           FiguresCase{"palor", Kind::PalorFile}, FiguresCase{"r520", Kind::R520File}),
                         [](const ::testing::TestParamInfo<FiguresCase>& p) { return p.param.name; });

// A family whose reader does not know the picture size (R520) gives the size
// of its pictures once one was decoded, and fails before: never 0 x 0.
TEST(ApiPictureSize, IsThePicturesSizeOrAFailure) {
  const kz::rec::Recording rec = apiplay::WriteRecording(Kind::R520File, 30, 10);
  const TempRecording file(rec, "size.r520");
  const KZ_PORT port = 67;
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  int32_t w = -1, h = -1;
  if (KZ_PLAY_GetPictureSize(port, &w, &h) == 1) {
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
  }
  g_counted[port].pictures.store(0);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(port, CountPictures, 0), 1);
  KZ_PLAY_Play(port, 0);
  ASSERT_TRUE(WaitFor([&] { return g_counted[port].pictures.load() >= 1; }, 20000));
  w = h = -1;
  EXPECT_EQ(KZ_PLAY_GetPictureSize(port, &w, &h), 1);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

struct FamilyCase {
  const char* name;
  Kind kind;
  int32_t family;
};

class ApiStreamFamily : public ::testing::TestWithParam<FamilyCase> {};

// A closed stream keeps its family (its reader stays for the next open), as
// a file that failed to open does; a file's close forgets it.
TEST_P(ApiStreamFamily, IsKeptAfterTheStreamCloses) {
  const FamilyCase& c = GetParam();
  const kz::rec::Recording rec = apiplay::WriteRecording(c.kind, 20, 10);
  const KZ_PORT port = 68;
  ASSERT_EQ(KZ_PLAY_OpenStream(port, rec.header.data(), static_cast<uint32_t>(rec.header.size()), 1 << 20), 1);
  EXPECT_EQ(KZ_PLAY_GetProductID(port), c.family);
  KZ_PLAY_Play(port, 0);
  EXPECT_EQ(KZ_PLAY_CloseStream(port), 1);
  EXPECT_EQ(KZ_PLAY_GetProductID(port), c.family);
  const kz::rec::Recording fileRec = apiplay::WriteRecording(Kind::Qfr1801File, 20, 10);
  const TempRecording file(fileRec, std::string("family_") + c.name + ".qfr");
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  EXPECT_EQ(KZ_PLAY_GetProductID(port), 0x1801);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
  EXPECT_EQ(KZ_PLAY_GetProductID(port), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, ApiStreamFamily,
                         ::testing::Values(FamilyCase{"qfr", Kind::Qfr1801Stream, 0x1801},
                                           FamilyCase{"palor", Kind::PalorStream, 0x1501}),
                         [](const ::testing::TestParamInfo<FamilyCase>& p) { return p.param.name; });

// A step asked for and never taken belongs to the recording it was asked on:
// the next file on the port plays through instead of pausing on its first
// frame.
TEST(ApiPendingStep, EndsWithItsRecording) {
  const kz::rec::Recording rec = apiplay::WriteRecording(Kind::Qfr1801File, 30, 10);
  const TempRecording file(rec, "pending_step.qfr");
  const KZ_PORT port = 69;
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  KZ_PLAY_OneByOne(port);  // not playing: no thread takes it
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
  g_counted[port].pictures.store(0);
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  ASSERT_EQ(KZ_PLAY_SetDecCallBack(port, CountPictures, 0), 1);
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetPlaySpeed(port, 64, 0);
  const uint32_t all = static_cast<uint32_t>(rec.DeliveredFrames().size());
  EXPECT_TRUE(WaitFor([&] { return g_counted[port].pictures.load() >= all; }, 20000))
      << g_counted[port].pictures.load() << " of " << all << " pictures";
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

}  // namespace
