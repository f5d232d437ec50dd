// Hostile files and misuse through the exports: each case is one fault a
// hostile caller, a damaged file or a real-length recording brought out.
// The suites are named Hostile*; every row names the fault it guards.
// Judged by frame identity, frame counts and what was decoded; the states
// they wait for have generous bounds, and the two that concern cost compare
// processor time against a peer measured in the same run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/recwriter/recording_writer.h"
#include "api_player_support.h"
#include "requirements.h"

namespace {

using apiplay::NowMs;
using apiplay::ReadAll;
using apiplay::SleepMs;
using apiplay::WaitFor;
using kz::rec::Kind;
using kz::rec::Recording;
using kz::rec::RecordingOptions;

// ---- What the callbacks saw, per port ----------------------------------------

struct Seen {
  std::atomic<int> video{0};   // decode callbacks with a picture
  std::atomic<int> shown{0};   // display callbacks
  void Clear() {
    video.store(0);
    shown.store(0);
  }
};
Seen g_seen[128];

void KZ_CALLBACK CountDecoded(int32_t port, uint8_t*, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  if (port >= 0 && port < 128 && info && info->type != KZ_FRAME_AUDIO) g_seen[port].video.fetch_add(1);
}
void KZ_CALLBACK CountShown(int32_t port, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  if (port >= 0 && port < 128) g_seen[port].shown.fetch_add(1);
}

// ---- Recordings ----------------------------------------------------------------

RecordingOptions Options(Kind kind, uint32_t frames, uint32_t gop) {
  RecordingOptions o = kz::rec::DefaultOptions(kind);
  o.frameCount = frames;
  o.gop = gop;
  o.audioEvery = 0;
  o.payloadMin = 2048;  // more than the end rule's 2048 bytes in every frame
  o.payloadMax = 4096;
  return o;
}

Recording Write(const RecordingOptions& o) {
  Recording rec;
  std::string error;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  return rec;
}

// A file in the temporary directory, removed when the object goes.
class TempFile {
public:
  TempFile(const std::string& name, const std::vector<uint8_t>& bytes) : path_(apiplay::TempPath(name)) {
    EXPECT_TRUE(kz::rec::SaveFile(path_, bytes)) << path_;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* c_str() const { return path_.c_str(); }

private:
  std::string path_;
};

// The picture the port showed last, as its BMP file's bytes.
std::vector<uint8_t> Snapshot(KZ_PORT port) {
  const std::string path = apiplay::TempPath("hostile_snap_" + std::to_string(port) + ".bmp");
  std::remove(path.c_str());
  if (KZ_PLAY_SnapShot(port, path.c_str()) != 1) return {};
  std::vector<uint8_t> bytes = ReadAll(path);
  std::remove(path.c_str());
  return bytes;
}

// Processor time of the whole process in ms (all threads).
double ProcessCpuMs() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& f) {
    return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
#else
  return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
#endif
}

// Relative frame number and play time of frame i as the port reports them.
uint32_t RelFrame(const Recording& rec, uint32_t i) { return rec.frames[i].frameNumber - rec.info.firstFrameNumber; }
uint32_t RelTime(const Recording& rec, uint32_t i) { return RelFrame(rec, i) * 40; }
uint32_t Duration(const Recording& rec) { return rec.info.lastTimeStamp - rec.info.firstTimeStamp; }

// Opened, playing and paused, with its index complete (a seek needs it).
bool OpenPaused(KZ_PORT port, const char* path) {
  if (KZ_PLAY_OpenFile(port, path) != 1) return false;
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_Pause(port);
  KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
  return WaitFor([&] {
    KeyFrameEntry e{};
    return KZ_PLAY_GetNextKeyFramePos(port, 0, 1, &e) == 1;
  }, 20000);
}

// ---- A seek decodes only what the play loop would decode ---------------------
// A frame whose own length word claims more than its payload holds is refused
// by the play loop; a seek landing on it decoded it anyway, reading past the
// frame (past an R520 frame's allocation, past the QFR stream buffer). The
// picture a seek leaves must never be that frame's decode.

enum class SeekKind { PlayTime, PlayPos, FrameNum, StepBack };
struct OverreadCase {
  const char* name;
  Kind kind;
  SeekKind seek;
};
class HostileSeekOverread : public ::testing::TestWithParam<OverreadCase> {};

constexpr uint32_t kDamagedFrame = 20;  // a key frame (gop 10)

// The damaged file: the key frame's length word claims 64 KB more.
std::vector<uint8_t> LengthWordBeyondPayload(const Recording& rec) {
  std::vector<uint8_t> bytes = rec.bytes;
  const kz::rec::FrameTruth& t = rec.frames[kDamagedFrame];
  const size_t payloadAt = static_cast<size_t>(t.offset + t.chunkSize - t.payloadLength);
  bytes[payloadAt + 2] |= 1;  // bit 16 of the word-form length
  return bytes;
}

// Runs the seek onto the damaged frame from a picture of another group and
// returns the snapshot after it.
std::vector<uint8_t> SeekOnto(KZ_PORT port, const char* path, const Recording& rec, SeekKind seek) {
  if (!OpenPaused(port, path)) return {};
  const uint32_t target = RelFrame(rec, kDamagedFrame);
  bool moved = false;
  switch (seek) {
    case SeekKind::PlayTime:
      KZ_PLAY_SetCurrentFrameNum(port, target - 5);
      moved = KZ_PLAY_SetPlayTime(port, RelTime(rec, kDamagedFrame) + 10) == 1;
      break;
    case SeekKind::PlayPos:
      KZ_PLAY_SetCurrentFrameNum(port, target - 5);
      moved = KZ_PLAY_SetPlayPos(port, static_cast<float>(RelTime(rec, kDamagedFrame) + 15) /
                                           static_cast<float>(Duration(rec))) == 1;
      break;
    case SeekKind::FrameNum:
      KZ_PLAY_SetCurrentFrameNum(port, target - 5);
      moved = KZ_PLAY_SetCurrentFrameNum(port, target) == 1;
      break;
    case SeekKind::StepBack:
      KZ_PLAY_SetCurrentFrameNum(port, target + 1);
      moved = KZ_PLAY_OneByOneBack(port) == 1;
      break;
  }
  EXPECT_TRUE(moved);
  std::vector<uint8_t> picture = Snapshot(port);
  KZ_PLAY_CloseFile(port);
  return picture;
}

TEST_P(HostileSeekOverread, SeekNeverDecodesAFrameThePlayLoopRefuses) {
  const OverreadCase& c = GetParam();
  const Recording rec = Write(Options(c.kind, 40, 10));
  const TempFile clean(std::string("overread_clean_") + c.name, rec.bytes);
  const TempFile damaged(std::string("overread_damaged_") + c.name, LengthWordBeyondPayload(rec));
  const KZ_PORT port = 100;
  // The picture of the frame decoded whole, from the clean file.
  const std::vector<uint8_t> decodedWhole = SeekOnto(port, clean.c_str(), rec, c.seek);
  ASSERT_FALSE(decodedWhole.empty());
  const std::vector<uint8_t> afterSeek = SeekOnto(port, damaged.c_str(), rec, c.seek);
  ASSERT_FALSE(afterSeek.empty());
  EXPECT_TRUE(afterSeek != decodedWhole) << "the seek decoded the frame whose length word exceeds its payload";
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, HostileSeekOverread,
    ::testing::Values(OverreadCase{"r520_play_time", Kind::R520File, SeekKind::PlayTime},
                      OverreadCase{"r520_play_pos", Kind::R520File, SeekKind::PlayPos},
                      OverreadCase{"r520_frame_num", Kind::R520File, SeekKind::FrameNum},
                      OverreadCase{"r520_step_back", Kind::R520File, SeekKind::StepBack},
                      OverreadCase{"qfr_play_time", Kind::Qfr1801File, SeekKind::PlayTime},
                      OverreadCase{"qfr_play_pos", Kind::Qfr1801File, SeekKind::PlayPos},
                      OverreadCase{"qfr_frame_num", Kind::Qfr1801File, SeekKind::FrameNum},
                      OverreadCase{"qfr_step_back", Kind::Qfr1801File, SeekKind::StepBack}),
    [](const ::testing::TestParamInfo<OverreadCase>& p) { return p.param.name; });

// ---- Misuse and hostile files, one row each -----------------------------------

struct DefectCase {
  const char* name;
  void (*run)();
};
class HostileDefect : public ::testing::TestWithParam<DefectCase> {};
TEST_P(HostileDefect, Holds) { GetParam().run(); }

// A PALOR file restarted with Stop + Play at x8 plays again; it used to end
// at once, paused at position 1.0 on frame 0, in about half the restarts.
void PalorRestartPlaysAgain() {
  const Recording rec = Write(Options(Kind::PalorFile, 100, 25));
  const TempFile file("palor_restart.pal", rec.bytes);
  const KZ_PORT port = 101;
  g_seen[port].Clear();
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  KZ_PLAY_SetDecCallBack(port, CountDecoded, 0);
  const int frames = static_cast<int>(rec.frames.size());
  for (int restart = 0; restart < 10; ++restart) {
    KZ_PLAY_Stop(port);
    const int before = g_seen[port].video.load();
    KZ_PLAY_Play(port, 0);
    KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
    KZ_PLAY_SetPlaySpeed(port, 8, 0);
    // Most of the file is shown again before the end; a restart that ends at
    // once shows nothing more however long one waits.
    const bool played = WaitFor([&] { return g_seen[port].video.load() - before >= frames / 2; }, 10000);
    EXPECT_TRUE(played) << "restart " << restart << " showed " << g_seen[port].video.load() - before << " frames";
    if (!played) break;
    WaitFor([&] { return KZ_PLAY_GetPlayPos(port) >= 0.999f; }, 20000);
  }
  KZ_PLAY_SetDecCallBack(port, nullptr, 0);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

// A count no caller can hold is refused; it used to abort the process
// (std::bad_alloc out of the export).
void SetIndexInfoHugeCount() {
  const Recording rec = Write(Options(Kind::Qfr1801File, 40, 10));
  const TempFile file("index_huge.qfr", rec.bytes);
  const KZ_PORT port = 102;
  // No index scan: the port takes the index it is handed.
  KZ_PLAY_SetIndexThread(0, 0, port);
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  KZ_PLAY_SetIndexThread(1, 0, port);
  std::vector<KeyFrameEntry> entries(4);
  for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = {rec.keyIndex[i].fileOffset, i * 10, i * 400};
  EXPECT_EQ(KZ_PLAY_SetIndexInfo(port, entries.data(), 0xFFFFFFFFu), 0);
  EXPECT_EQ(KZ_PLAY_SetIndexInfo(port, entries.data(), 0x80000000u), 0);
  // The port still works and takes an index that fits.
  EXPECT_EQ(KZ_PLAY_SetIndexInfo(port, entries.data(), static_cast<uint32_t>(entries.size())), 1);
  uint32_t bytes = 0;
  EXPECT_EQ(KZ_PLAY_GetIndexInfo(port, nullptr, &bytes), 1);
  EXPECT_EQ(bytes, 4u * sizeof(KeyFrameEntry));
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_Pause(port);
  KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
  EXPECT_EQ(KZ_PLAY_SetCurrentFrameNum(port, 25), 1);
  EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), 25u);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

// Processor time of the process over one second with the port as it is.
double CpuOverASecond() {
  const double cpu0 = ProcessCpuMs(), wall0 = NowMs();
  SleepMs(1000);
  return (ProcessCpuMs() - cpu0) * 1000.0 / (NowMs() - wall0);
}

// A huge speed factor costs what x16 costs; it used to spin a core per port.
void HugeSpeedFactorCostsWhatX16Costs() {
  const Recording rec = Write(Options(Kind::Qfr1801File, 40, 10));
  const TempFile file("huge_speed.qfr", rec.bytes);
  const KZ_PORT port = 103;
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
  KZ_PLAY_SetPlaySpeed(port, 16, 0);
  ASSERT_TRUE(WaitFor([&] { return KZ_PLAY_GetPlayPos(port) >= 0.999f; }, 20000));  // at its end, paused
  const double x16 = CpuOverASecond();
  KZ_PLAY_SetPlaySpeed(port, 0x7FFFFFFF, 0);
  KZ_PLAY_Pause(port);
  const double huge = CpuOverASecond();
  std::printf("cpu per second of wall time: x16 %.0f ms, 0x7FFFFFFF %.0f ms\n", x16, huge);
  // A spinning thread takes most of a core even on a loaded host.
  EXPECT_LT(huge, 2 * x16 + 150) << "x16 " << x16 << " ms";
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

// Seeks on a PALOR file whose header claims 4080 x 4080 over 352 x 288
// frames cost what they cost on the honest file; they took up to 5.9 s.
double SeekCpuMs(const char* path, const Recording& rec) {
  const KZ_PORT port = 104;
  if (!OpenPaused(port, path)) return -1;
  const double cpu0 = ProcessCpuMs();
  for (uint32_t i = 0; i < 6; ++i) {
    KZ_PLAY_SetCurrentFrameNum(port, RelFrame(rec, 10 + 20 * (i % 3) + i));
    KZ_PLAY_SetPlayTime(port, RelTime(rec, 25 * (i % 3)) + 5);
  }
  const double cpu = ProcessCpuMs() - cpu0;
  KZ_PLAY_CloseFile(port);
  return cpu;
}
void OversizedDeclaredPictureSeeksAsFast() {
  // Coded CIF pictures under a header that claims 4080 x 4080: the frames
  // cannot carry that size. (A fill frame paints whatever size it is given.)
  RecordingOptions o = Options(Kind::PalorFile, 80, 25);
  o.encoded = kz::rec::HaveEncoder();
  const Recording rec = Write(o);
  std::vector<uint8_t> claimed = rec.bytes;
  for (int at : {24, 28}) {  // header words: width, height
    claimed[at] = 4080 & 0xFF;
    claimed[at + 1] = 4080 >> 8;
  }
  const TempFile honest("picture_honest.pal", rec.bytes);
  const TempFile oversized("picture_claimed.pal", claimed);
  const double honestMs = SeekCpuMs(honest.c_str(), rec);
  const double claimedMs = SeekCpuMs(oversized.c_str(), rec);
  std::printf("processor time of 12 seeks: honest header %.0f ms, 4080 x 4080 claimed %.0f ms\n", honestMs,
              claimedMs);
  ASSERT_GE(honestMs, 0);
  ASSERT_GE(claimedMs, 0);
  EXPECT_LT(claimedMs, 4 * honestMs + 100);
}

// OpenStreamEx without a header claims no port: 128 such calls leave every
// port free for OpenFileEx.
void OpenStreamExNullHeaderClaimsNothing() {
  std::vector<int32_t> handles;
  for (int i = 0; i < 128; ++i) handles.push_back(KZ_PLAY_OpenStreamEx(nullptr, 64, 0));
  int claimed = 0;
  for (int32_t h : handles) claimed += h != -1;
  const Recording rec = Write(Options(Kind::Qfr1801File, 20, 10));
  const TempFile file("null_header.qfr", rec.bytes);
  const int32_t handle = KZ_PLAY_OpenFileEx(file.c_str());
  for (int32_t h : handles)
    if (h != -1) KZ_PLAY_CloseStream(h);
  EXPECT_EQ(claimed, 0);
  EXPECT_NE(handle, 0);
  if (handle != 0) KZ_PLAY_CloseFile(handle);
}

// After a step back, a step forward shows the next frame at once; it used to
// show nothing until Play, Fast or Slow (the step back left the play clock
// based on a later frame, and the next frame's due time wrapped).
void StepForwardAfterStepBack() {
  const Recording rec = Write(Options(Kind::Qfr1801File, 100, 10));
  const TempFile file("step_both.qfr", rec.bytes);
  const KZ_PORT port = 105;
  g_seen[port].Clear();
  ASSERT_TRUE(OpenPaused(port, file.c_str()));
  KZ_PLAY_SetDisplayCallBack(port, CountShown);
  // Played for a while, then paused: the clock runs from playback.
  KZ_PLAY_Play(port, 0);
  ASSERT_TRUE(WaitFor([&] { return g_seen[port].shown.load() >= 12; }, 20000));
  KZ_PLAY_Pause(port);
  SleepMs(100);
  // Resumed and paused at once: the clock is based on the frame shown.
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_Pause(port);
  SleepMs(100);
  const uint32_t current = KZ_PLAY_GetCurrFrameNum(port);
  ASSERT_LT(current, 90u);
  ASSERT_EQ(KZ_PLAY_OneByOneBack(port), 1);
  EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), current - 1);
  for (uint32_t next = current; next < current + 3; ++next) {
    const int before = g_seen[port].shown.load();
    ASSERT_EQ(KZ_PLAY_OneByOne(port), 1);
    const bool shown = WaitFor([&] { return g_seen[port].shown.load() > before; }, 10000);
    EXPECT_TRUE(shown) << "no frame after the step to " << next;
    if (!shown) break;
    EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), next);
  }
  KZ_PLAY_SetDisplayCallBack(port, nullptr);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

// A paced endless stream whose frames are numbered from 0 survives a moment
// without data; it used to end there (its end test used a file's span).
void PacedStreamFromZeroOutlivesAnEmptyMoment() {
  RecordingOptions o = Options(Kind::Qfr1801Stream, 40, 10);
  o.firstFrameNumber = 0;
  const Recording rec = Write(o);
  const KZ_PORT port = 106;
  g_seen[port].Clear();
  KZ_PLAY_SetStreamOpenMode(port, 2);
  ASSERT_EQ(KZ_PLAY_OpenStream(port, rec.header.data(), static_cast<uint32_t>(rec.header.size()), 0), 1);
  KZ_PLAY_SetEndlessStream(port, 1);
  KZ_PLAY_SetDisplayCallBack(port, CountShown);
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
  KZ_PLAY_SetPlaySpeed(port, 4, 0);
  auto push = [&](size_t from, size_t to) {
    while (from < to) {
      const uint32_t n = static_cast<uint32_t>(to - from < 8192 ? to - from : 8192);
      if (KZ_PLAY_InputData(port, rec.bytes.data() + from, n, 0) == 1) from += n;
      else SleepMs(2);
    }
  };
  const size_t half = static_cast<size_t>(rec.frames[20].offset);
  push(0, half);
  // The first half shown; then nothing is queued for a moment.
  EXPECT_TRUE(WaitFor([&] { return g_seen[port].shown.load() >= 15; }, 10000)) << g_seen[port].shown.load();
  for (int held = 0, last = -1; held < 30;) {
    const int now = g_seen[port].shown.load();
    held = now == last ? held + 1 : 0;
    last = now;
    SleepMs(10);
  }
  push(half, rec.bytes.size());
  EXPECT_TRUE(WaitFor([&] { return g_seen[port].shown.load() >= 36; }, 10000))
      << "shown " << g_seen[port].shown.load() << " of " << rec.frames.size();
  KZ_PLAY_SetDisplayCallBack(port, nullptr);
  EXPECT_EQ(KZ_PLAY_CloseStream(port), 1);
  KZ_PLAY_SetStreamOpenMode(port, 0);
  KZ_PLAY_SetEndlessStream(port, 0);
}

// The port a handle once held, closed and opened again by number, posts its
// number with the end message, never the dead handle.
void EndMessageAfterHandleCarriesTheNumber() {
  apiplay::MessageWindow window;
  KZ_NEED_DISPLAY(window.Valid());
  const Recording rec = Write(Options(Kind::Qfr1801File, 30, 10));
  const TempFile file("dead_handle.qfr", rec.bytes);
  // The handle takes the first free port: the first that answers no number.
  KZ_PORT number = 0;
  while (number < 127 && KZ_PLAY_GetProductID(number) != 0) ++number;
  const int32_t handle = KZ_PLAY_OpenFileEx(file.c_str());
  ASSERT_NE(handle, 0);
  ASSERT_EQ(KZ_PLAY_GetProductID(number), 0);  // taken by handle: it answers to the handle only
  ASSERT_EQ(KZ_PLAY_CloseFile(handle), 1);
  ASSERT_EQ(KZ_PLAY_OpenFile(number, file.c_str()), 1);
  const uint32_t message = 0x0400 + 78;
  KZ_PLAY_SetFileEndMsg(number, window.Handle(), message);
  KZ_PLAY_Play(number, 0);
  KZ_PLAY_SetDisplayRegion(number, 0, nullptr, 0, 0);
  KZ_PLAY_SetPlaySpeed(number, 16, 0);
  uint32_t wParam = 0, lParam = 0;
  EXPECT_TRUE(WaitFor([&] {
    window.Pump();
    return window.Count(message, &wParam, &lParam) >= 1;
  }, 20000));
  EXPECT_EQ(wParam, static_cast<uint32_t>(number));
  EXPECT_EQ(lParam, static_cast<uint32_t>(number));
  EXPECT_EQ(KZ_PLAY_CloseFile(number), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDefect,
    ::testing::Values(DefectCase{"PalorRestartPlaysAgain", PalorRestartPlaysAgain},
                      DefectCase{"SetIndexInfoHugeCount", SetIndexInfoHugeCount},
                      DefectCase{"HugeSpeedFactorCostsWhatX16Costs", HugeSpeedFactorCostsWhatX16Costs},
                      DefectCase{"OversizedDeclaredPictureSeeksAsFast",
                                 OversizedDeclaredPictureSeeksAsFast},
                      DefectCase{"StepForwardAfterStepBack", StepForwardAfterStepBack},
                      DefectCase{"PacedStreamFromZeroOutlivesAnEmptyMoment",
                                 PacedStreamFromZeroOutlivesAnEmptyMoment},
                      DefectCase{"EndMessageAfterHandleCarriesTheNumber",
                                 EndMessageAfterHandleCarriesTheNumber},
                      // Last: on a library that has the fault it leaves ports half open.
                      DefectCase{"OpenStreamExNullHeaderClaimsNothing",
                                 OpenStreamExNullHeaderClaimsNothing}),
    [](const ::testing::TestParamInfo<DefectCase>& p) { return p.param.name; });

// ---- Every frame of a complete file is shown before the end -------------------

struct EndCase {
  const char* name;
  Kind kind;
  uint32_t frames;
  bool tailAudio;
};
class HostileFileEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(HostileFileEnd, EveryFrameIsShownBeforeTheEnd) {
  const EndCase& c = GetParam();
  RecordingOptions o = Options(c.kind, c.frames, 10);
  o.tailAudio = c.tailAudio;
  const Recording rec = Write(o);
  const TempFile file(std::string("every_frame_") + c.name, rec.bytes);
  const KZ_PORT port = 107;
  g_seen[port].Clear();
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  KZ_PLAY_SetDecCallBack(port, CountDecoded, 0);
  KZ_PLAY_Play(port, 0);
  KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
  KZ_PLAY_SetPlaySpeed(port, 4, 0);
  const int expected = static_cast<int>(rec.frames.size() - rec.firstKey);
  ASSERT_TRUE(WaitFor([&] { return KZ_PLAY_GetPlayPos(port) >= 0.999f; }, 30000));
  // Every frame first (a frame left is shown on a loaded host within the
  // bound). PALOR counts its last frame out of the file's figures: the
  // play time passes the duration on that frame until the end, right after
  // it, sets the duration; and the frame before it stands at the duration.
  WaitFor([&] { return g_seen[port].video.load() >= expected; }, 20000);
  WaitFor([&] { return KZ_PLAY_GetPlayTime(port) == Duration(rec); }, 20000);
  EXPECT_EQ(g_seen[port].video.load(), expected);
  EXPECT_EQ(KZ_PLAY_GetPlayTime(port), Duration(rec));
  EXPECT_FLOAT_EQ(KZ_PLAY_GetPlayPos(port), 1.0f);
  KZ_PLAY_SetDecCallBack(port, nullptr, 0);
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFileEnd,
                         ::testing::Values(EndCase{"qfr1801", Kind::Qfr1801File, 40, true},
                                           EndCase{"qfr1801_last_chunk_video", Kind::Qfr1801File, 40, false},
                                           EndCase{"qfr1802_index", Kind::Qfr1802IndexFile, 40, true},
                                           EndCase{"palor", Kind::PalorFile, 100, true},
                                           EndCase{"r520", Kind::R520File, 40, true}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return p.param.name; });

// ---- A seek right after Play lands without walking the file -------------------
// The feed thread's start (reopen at the first frame) used to land after the
// seek's reposition, so the seek decoded every frame from the start at the
// feed rate: tens of seconds on this file. The port's frame number, watched
// from another thread during the call, tells which frames the seek decoded;
// a seek decodes its target's group and nothing before it.

constexpr uint32_t kLongFrames = 4000;  // about 64 MB: a walk of 20 s at 3.2 MB/s
constexpr uint32_t kLongGop = 25;

const Recording& LongRecording() {
  static const Recording rec = [] {
    RecordingOptions o = Options(Kind::Qfr1801File, kLongFrames, kLongGop);
    o.osd = kz::rec::kOsdNone;
    o.payloadMin = 16000;
    o.payloadMax = 16400;
    return Write(o);
  }();
  return rec;
}
const std::string& LongFile() {
  static const TempFile file("long_recording.qfr", LongRecording().bytes);
  static const std::string path = file.c_str();
  return path;
}

enum class LongSeek { PlayTime, PlayPos, FrameNum };
struct LongSeekCase {
  const char* name;
  LongSeek seek;
};
class HostileSeekAfterPlay : public ::testing::TestWithParam<LongSeekCase> {};

TEST_P(HostileSeekAfterPlay, SeekRightAfterPlayDecodesOneGroup) {
  const LongSeekCase& c = GetParam();
  const Recording& rec = LongRecording();
  const KZ_PORT port = 108;
  ASSERT_EQ(KZ_PLAY_OpenFile(port, LongFile().c_str()), 1);
  // The index first (a seek without it fails), then Play and the seek at once.
  ASSERT_TRUE(WaitFor([&] {
    uint32_t bytes = 0;
    return KZ_PLAY_GetIndexInfo(port, nullptr, &bytes) == 1 && bytes > 0;
  }, 60000));
  const uint32_t target = kLongFrames * 3 / 4 + 7;   // a predicted frame
  const uint32_t group = target / kLongGop * kLongGop;  // its key frame
  std::atomic<int> armed{0}, watching{1};
  std::vector<uint8_t> seen(kLongFrames + 1, 0);
  std::atomic<uint32_t> samples{0};
  int32_t result = 0;
  double seekMs = 0;
  std::vector<std::function<void()>> bodies;
  bodies.push_back([&] {
    while (watching.load()) {
      if (!armed.load()) continue;
      const uint32_t n = KZ_PLAY_GetCurrFrameNum(port);
      if (n <= kLongFrames) seen[n] = 1;
      samples.fetch_add(1);
    }
  });
  bodies.push_back([&] {
    // Play, and the seek at once from the same thread.
    armed.store(1);
    KZ_PLAY_Play(port, 0);
    KZ_PLAY_Pause(port);
    const double t0 = NowMs();
    switch (c.seek) {
      case LongSeek::PlayTime: result = KZ_PLAY_SetPlayTime(port, RelTime(rec, target)); break;
      case LongSeek::PlayPos:
        result = KZ_PLAY_SetPlayPos(port, static_cast<float>(RelTime(rec, target) + 20) /
                                              static_cast<float>(Duration(rec)));
        break;
      case LongSeek::FrameNum: result = KZ_PLAY_SetCurrentFrameNum(port, target); break;
    }
    seekMs = NowMs() - t0;
    watching.store(0);
  });
  apiplay::RunThreads(bodies);
  KZ_PLAY_SetDisplayRegion(port, 0, nullptr, 0, 0);
  std::printf("seek right after Play: %.0f ms, %u samples of the frame number\n", seekMs, samples.load());
  EXPECT_EQ(result, 1);
  uint32_t walked = 0;
  // The first group may have started playing before the pause.
  for (uint32_t n = kLongGop; n < group; ++n) walked += seen[n];
  EXPECT_LT(walked, kLongGop) << "the seek decoded " << walked << " frames before its target's group";
  // Frame identity: where the seek landed.
  const uint32_t landed = c.seek == LongSeek::FrameNum ? target : group;
  EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), landed);
  EXPECT_EQ(KZ_PLAY_GetPlayTime(port), RelTime(rec, landed));
  EXPECT_EQ(KZ_PLAY_CloseFile(port), 1);
}

INSTANTIATE_TEST_SUITE_P(Exports, HostileSeekAfterPlay,
                         ::testing::Values(LongSeekCase{"set_play_time", LongSeek::PlayTime},
                                           LongSeekCase{"set_play_pos", LongSeek::PlayPos},
                                           LongSeekCase{"set_current_frame_num", LongSeek::FrameNum}),
                         [](const ::testing::TestParamInfo<LongSeekCase>& p) { return p.param.name; });

}  // namespace
