// The port reference rules and the fixed-value exports, through the public
// header only (this suite also runs against the DLL under wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "../../tools/recwriter/recording_writer.h"
#include "KZPlaySDK.h"

namespace {

struct PortCall {
  const char* name;
  std::function<double(KZ_PORT)> call;
};

void PrintTo(const PortCall& c, std::ostream* os) { *os << c.name; }

#define KZ_CALL(expr) PortCall{#expr, [](KZ_PORT p) { return static_cast<double>(expr); }}

uint32_t u32;
int32_t i32a, i32b, i32c, i32d;
KeyFrameEntry entry;
KZ_SYSTEMTIME when;
uint8_t bytes[64];

// Every export that takes a port reference, with harmless other arguments.
const PortCall kPortCalls[] = {
    KZ_CALL(KZ_PLAY_CloseFile(p)),
    KZ_CALL(KZ_PLAY_CloseSound(p)),
    KZ_CALL(KZ_PLAY_CloseStream(p)),
    KZ_CALL(KZ_PLAY_ConvertToBMPFile(p, bytes, 0, 16, 16, 258, "")),
    KZ_CALL(KZ_PLAY_DecodeAudioFrame(p, bytes, 0)),
    KZ_CALL(KZ_PLAY_DecodeOneFrame(p, bytes, 0, 0)),
    KZ_CALL(KZ_PLAY_EndInput(p)),
    KZ_CALL(KZ_PLAY_Fast(p)),
    KZ_CALL(KZ_PLAY_GetAudioType(p)),
    KZ_CALL(KZ_PLAY_RefreshPlay(p)),
    KZ_CALL(KZ_PLAY_GetAverageBPS(p)),
    KZ_CALL(KZ_PLAY_GetCurrFrameNum(p)),
    KZ_CALL(KZ_PLAY_GetCurrentFrameNum(p)),
    KZ_CALL(KZ_PLAY_GetCurrFrameRate(p)),
    KZ_CALL(KZ_PLAY_GetCurrentFrameRate(p)),
    KZ_CALL(KZ_PLAY_GetDynamicBPS(p)),
    KZ_CALL(KZ_PLAY_GetFileHeadLength(p)),
    KZ_CALL(KZ_PLAY_GetFileStartTime(p, &when)),
    KZ_CALL(KZ_PLAY_GetFileTime(p)),
    KZ_CALL(KZ_PLAY_GetFileTimeMilliSec(p)),
    KZ_CALL(KZ_PLAY_GetFileTotalFrames(p)),
    KZ_CALL(KZ_PLAY_GetIndexInfo(p, nullptr, &u32)),
    KZ_CALL(KZ_PLAY_GetKeyFramePos(p, 0, 0, &entry)),
    KZ_CALL(KZ_PLAY_GetPriorKeyFramePos(p, 0, 0, &entry)),
    KZ_CALL(KZ_PLAY_GetKeyFramePosJD(p, 0, &u32, &u32)),
    KZ_CALL(KZ_PLAY_GetLastError(p)),
    KZ_CALL(KZ_PLAY_GetNextFramePosJD(p, &u32, &u32, &u32)),
    KZ_CALL(KZ_PLAY_GetNextKeyFramePos(p, 0, 0, &entry)),
    KZ_CALL(KZ_PLAY_GetPictureSize(p, &i32a, &i32b)),
    KZ_CALL(KZ_PLAY_GetPlayPos(p)),
    KZ_CALL(KZ_PLAY_GetPlayTime(p)),
    KZ_CALL(KZ_PLAY_GetPlayedFrames(p)),
    KZ_CALL(KZ_PLAY_GetPlayedFrameNum(p)),
    KZ_CALL(KZ_PLAY_GetPlayedTimeEx(p)),
    KZ_CALL(KZ_PLAY_GetProductID(p)),
    KZ_CALL(KZ_PLAY_GetSdkVersion(p)),
    KZ_CALL(KZ_PLAY_GetSourceBufferRemain(p)),
    KZ_CALL(KZ_PLAY_GetStreamOpenMode(p)),
    KZ_CALL(KZ_PLAY_GetVideoColor(p, &i32a, &i32b, &i32c, &i32d, 0)),
    KZ_CALL(KZ_PLAY_GetVolume(p)),
    KZ_CALL(KZ_PLAY_InputAudioData(p, bytes, 0)),
    KZ_CALL(KZ_PLAY_InputVideoData(p, bytes, 0)),
    KZ_CALL(KZ_PLAY_InputData(p, bytes, 0, 0)),
    KZ_CALL(KZ_PLAY_OneByOne(p)),
    KZ_CALL(KZ_PLAY_PlayBySingleFrame(p)),
    KZ_CALL(KZ_PLAY_OneByOneBack(p)),
    KZ_CALL(KZ_PLAY_PlayBySingleFrameBack(p)),
    KZ_CALL(KZ_PLAY_OpenSound(p)),
    KZ_CALL(KZ_PLAY_PlaySound(p)),
    KZ_CALL(KZ_PLAY_OpenStream(p, bytes, 0, 0)),
    KZ_CALL(KZ_PLAY_Pause(p)),
    KZ_CALL(KZ_PLAY_Play(p, 0)),
    KZ_CALL(KZ_PLAY_PlayEx(p, 0)),
    KZ_CALL(KZ_PLAY_ResetBuffer(p, 0)),
    KZ_CALL(KZ_PLAY_ResetSourceBufFlag(p)),
    KZ_CALL(KZ_PLAY_ResetSourceBuffer(p)),
    KZ_CALL(KZ_PLAY_RigisterDrawFun(p, nullptr, 0)),
    KZ_CALL(KZ_PLAY_SetCurrentFrameNum(p, 0)),
    KZ_CALL(KZ_PLAY_SetDecCallBack(p, nullptr, 0)),
    KZ_CALL(KZ_PLAY_SetDecCallBackEx(p, nullptr, 0, 0, 0)),
    KZ_CALL(KZ_PLAY_SetDisplayCallBack(p, nullptr)),
    KZ_CALL(KZ_PLAY_SetDisplayRate(p, 0)),
    KZ_CALL(KZ_PLAY_SetDisplayRegion(p, 0, nullptr, 0, 0)),
    KZ_CALL(KZ_PLAY_SetEndlessStream(p, 0)),
    KZ_CALL(KZ_PLAY_SetFileEndMsg(p, 0, 0)),
    KZ_CALL(KZ_PLAY_SetFilePos(p, 0)),
    KZ_CALL(KZ_PLAY_SetIndexInfo(p, &entry, 0)),
    KZ_CALL(KZ_PLAY_SetIndexInfoCallBack(p, nullptr, 0)),
    KZ_CALL(KZ_PLAY_SetIndexThread(1, 0, p == -1 ? 128 : p)),
    KZ_CALL(KZ_PLAY_SetMsgWnd(p, 0)),
    KZ_CALL(KZ_PLAY_SetOverlayMode(p, 0, 0)),
    KZ_CALL(KZ_PLAY_SetPlayPos(p, 0.5f)),
    KZ_CALL(KZ_PLAY_SetPlaySpeed(p, 1, 0)),
    KZ_CALL(KZ_PLAY_SetPlayTime(p, 0)),
    KZ_CALL(KZ_PLAY_SetPlayedTimeEx(p, 0)),
    KZ_CALL(KZ_PLAY_SetSnapShotCallBack(p, nullptr)),
    KZ_CALL(KZ_PLAY_SetSourceBufferCB(p, 0, nullptr, 0, 0)),
    KZ_CALL(KZ_PLAY_SetStreamOpenMode(p, 1)),
    KZ_CALL(KZ_PLAY_SetStreamSpeed(p, 1, 1)),
    KZ_CALL(KZ_PLAY_SetVideoColor(p, 64, 64, 64, 64, 0)),
    KZ_CALL(KZ_PLAY_SetVolume(p, 0x8000)),
    KZ_CALL(KZ_PLAY_Slow(p)),
    KZ_CALL(KZ_PLAY_SnapShot(p, "")),
    KZ_CALL(KZ_PLAY_Stop(p)),
    KZ_CALL(KZ_PLAY_UpdateDisplay(p, 0, 0, 0, 0)),
};

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  std::string assignment = std::string(name) + "=" + value;
  _putenv(assignment.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

std::string TempPath(const char* stem) {
#ifdef _WIN32
  const char* dir = std::getenv("TEMP");
  return std::string(dir ? dir : ".") + "\\" + stem;
#else
  return std::string("/tmp/") + stem + "." + std::to_string(::getpid());
#endif
}

// Message boxes go to a log instead of the screen, so nothing blocks.
class MessageBoxLog : public ::testing::Environment {
public:
  void SetUp() override {
    path = TempPath("kzplay_msgbox.log");
    std::remove(path.c_str());
    SetEnv("KZPLAY_MESSAGEBOX_LOG", path);
  }
  static std::string path;
};
std::string MessageBoxLog::path;
const auto* const kLog = ::testing::AddGlobalTestEnvironment(new MessageBoxLog);

std::string ReadLog() {
  std::string text;
  if (FILE* f = std::fopen(MessageBoxLog::path.c_str(), "rb")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// "KZ_PLAY_Fast(p)" -> "Fast_3": readable and unique case names.
std::string TestName(const char* expression, size_t index) {
  std::string s(expression);
  s = s.substr(8, s.find('(') - 8);
  return s + "_" + std::to_string(index);
}

class RejectedReference : public ::testing::TestWithParam<PortCall> {};

TEST_P(RejectedReference, ReturnsZeroForMinusOneAnd128AndUnknownHandles) {
  for (KZ_PORT bad : {-1, 128, 129, 0x7fffffff, static_cast<KZ_PORT>(0x80000000u)}) {
    EXPECT_EQ(GetParam().call(bad), 0.0) << GetParam().name << " with reference " << bad;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPortExport, RejectedReference, ::testing::ValuesIn(kPortCalls),
                         [](const ::testing::TestParamInfo<PortCall>& c) { return TestName(c.param.name, c.index); });

struct FixedValue {
  const char* name;
  std::function<double(KZ_PORT)> call;  // p: a port that answers to its number
  double expected;
};
void PrintTo(const FixedValue& c, std::ostream* os) { *os << c.name; }
#define KZ_FIXED(expr, value) FixedValue{#expr, [](KZ_PORT p) { (void)p; return static_cast<double>(expr); }, value}

// Other suites in this process may leave a port handle-only; any port that
// still answers to its number serves.
KZ_PORT PortByNumber() {
  for (KZ_PORT p = 0; p < 128; ++p)
    if (KZ_PLAY_GetSdkVersion(p) != 0) return p;
  return 0;
}

class FixedResult : public ::testing::TestWithParam<FixedValue> {};

TEST_P(FixedResult, OnAValidPortOrWithoutPort) {
  EXPECT_EQ(GetParam().call(PortByNumber()), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    CompatibilityExports, FixedResult,
    ::testing::Values(KZ_FIXED(KZ_PLAY_GetSdkVersion(p), 85262624),
                      KZ_FIXED(KZ_PLAY_GetDisplayBuf(p), 20), KZ_FIXED(KZ_PLAY_SetDisplayRate(p, 99), 25),
                      KZ_FIXED(KZ_PLAY_GetFileHeadLength(p), 64), KZ_FIXED(KZ_PLAY_SetFilePos(p, 9), 1),
                      KZ_FIXED(KZ_PLAY_RigisterDrawFun(p, nullptr, 0), 1), KZ_FIXED(KZ_PLAY_GetPicQuality(p, 1), 0),
                      KZ_FIXED(KZ_PLAY_SetPicQuality(p, 1), 0), KZ_FIXED(KZ_PLAY_GetBufferValue(1, 2), 1),
                      KZ_FIXED(KZ_PLAY_SetDisplayBuf(1, 2), 1), KZ_FIXED(KZ_PLAY_ShowKeyFrame(1, 2, 3, 4), 1),
                      KZ_FIXED(KZ_PLAY_ShowKeyFrameEx(1, 2, 3), 1), KZ_FIXED(KZ_PLAY_SetOverlayMode(p, 1, 0xff00), 1),
                      KZ_FIXED(KZ_PLAY_GetOverlayMode(p), 0), KZ_FIXED(KZ_PLAY_GetColorKey(p), 0),
                      KZ_FIXED(KZ_PLAY_SetWindowEdge(1, 2, 3, 4, 5), 1), KZ_FIXED(KZ_PLAY_UpdateDisplay(p, 1, 2, 3, 4), 1),
                      KZ_FIXED(KZ_PLAY_GetAudioType(p), 1), KZ_FIXED(KZ_PLAY_RefreshPlay(p), 1),
                      KZ_FIXED(KZ_PLAY_RealtimeRefreshPlay(p), 0), KZ_FIXED(KZ_PLAY_InitDDraw(5), 1),
                      KZ_FIXED(KZ_PLAY_GetCaps(), 1), KZ_FIXED(KZ_PLAY_RealeseDDraw(), 1),
                      KZ_FIXED(KZ_PLAY_SearchPicture("", 0, 0, 0), 0), KZ_FIXED(KZ_PLAY_SearchPicture("", 5, 0, 0), 1),
                      KZ_FIXED(KZ_PLAY_OpenFile(128, "x"), 0), KZ_FIXED(KZ_PLAY_OpenFile(-1, "x"), 0),
                      KZ_FIXED(KZ_PLAY_OpenStreamEx(reinterpret_cast<const uint8_t*>("NOTAHEADER"), 10, 0), -1)),
    [](const ::testing::TestParamInfo<FixedValue>& c) { return TestName(c.param.name, c.index); });

TEST(PortTable, AliasesAreTheSameFunction) {
  // An alias is a second name for one function: the loader resolves both to
  // one address (the import thunks may differ, so compare behaviour too).
  KZ_PORT p = PortByNumber();
  EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(p), KZ_PLAY_GetCurrentFrameNum(p));
  EXPECT_EQ(KZ_PLAY_GetPlayedTimeEx(p), KZ_PLAY_GetPlayTime(p));
}

// Marks every port that answers to its number with lastError 2 (the BMP
// writer's empty-name code), which no open sets: a port that still reads 2
// afterwards was not tried. Returns which ports answer to their numbers.
std::vector<bool> MarkPortsByNumber() {
  std::vector<bool> byNumber(128);
  uint8_t pixel[16 * 16 * 2] = {};
  for (KZ_PORT p = 0; p < 128; ++p) {
    byNumber[p] = KZ_PLAY_GetSdkVersion(p) != 0;
    if (!byNumber[p]) continue;
    EXPECT_EQ(KZ_PLAY_ConvertToBMPFile(p, pixel, sizeof pixel, 16, 16, 258, ""), 0);
    EXPECT_EQ(KZ_PLAY_GetLastError(p), 2) << "port " << p;
  }
  return byNumber;
}

// A stream header the family detection takes: the port is in use, by number.
const uint8_t kQfrStreamHeader[64] = {'K', 'Z', 'T', 'M', 'Q', 'F', 'R', ' '};

TEST(PortTable, OpenFileExWithAnUnopenableNameTriesEveryFreePort) {
  // Two ports in use by number: the walk must pass them by.
  std::vector<KZ_PORT> inUse;
  for (KZ_PORT p = 0; p < 128 && inUse.size() < 2; p += 37)
    if (KZ_PLAY_GetSdkVersion(p) != 0 && KZ_PLAY_OpenStream(p, kQfrStreamHeader, sizeof kQfrStreamHeader, 0) == 1)
      inUse.push_back(p);
  ASSERT_EQ(inUse.size(), 2u);
  const std::vector<bool> byNumber = MarkPortsByNumber();
  EXPECT_EQ(KZ_PLAY_OpenFileEx(""), 0);
  // Every other port that answers to its number is free (suites close what
  // they open) and was tried: its open set 101. The two in use kept the mark.
  int tried = 0;
  for (KZ_PORT p = 0; p < 128; ++p) {
    if (!byNumber[p]) continue;
    const bool busy = p == inUse[0] || p == inUse[1];
    EXPECT_EQ(KZ_PLAY_GetLastError(p), busy ? 2 : 101) << "port " << p;
    tried += !busy;
  }
  EXPECT_GE(tried, 64);
  for (KZ_PORT p : inUse) EXPECT_EQ(KZ_PLAY_CloseStream(p), 1);
  // A later attempt with a name starts each port's error afresh.
  KZ_PORT p = PortByNumber();
  EXPECT_EQ(KZ_PLAY_OpenFile(p, "no-such-recording.kz"), 0);
  EXPECT_NE(KZ_PLAY_GetLastError(p), 101);
}

// What a port shows of itself through the queries.
struct PortState {
  int32_t lastError, productId;
  uint32_t totalFrames, fileMs;
  bool operator==(const PortState& o) const {
    return lastError == o.lastError && productId == o.productId && totalFrames == o.totalFrames && fileMs == o.fileMs;
  }
};
std::vector<PortState> EveryPortState() {
  std::vector<PortState> s;
  for (KZ_PORT p = 0; p < 128; ++p)
    s.push_back({KZ_PLAY_GetLastError(p), KZ_PLAY_GetProductID(p), KZ_PLAY_GetFileTotalFrames(p),
                 KZ_PLAY_GetFileTimeMilliSec(p)});
  return s;
}

TEST(PortTable, SearchPictureNeverTouchesAPort) {
  // A real recording, so the spare player really opens, indexes and closes it.
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::Qfr1801File);
  o.frameCount = 50;
  o.gop = 10;
  kz::rec::Recording rec;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  const std::string path = TempPath("search_picture.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));

  // The last port that answers to its number holds lastError 101; another
  // has the same file open.
  KZ_PORT last = 127;
  while (last > 0 && !KZ_PLAY_GetSdkVersion(last)) --last;
  EXPECT_EQ(KZ_PLAY_OpenFile(last, ""), 0);
  ASSERT_EQ(KZ_PLAY_GetLastError(last), 101);
  const KZ_PORT open = PortByNumber();
  ASSERT_NE(open, last);
  ASSERT_EQ(KZ_PLAY_OpenFile(open, path.c_str()), 1);
  ASSERT_EQ(KZ_PLAY_GetFileTotalFrames(open), 49u);
  const std::vector<PortState> before = EveryPortState();

  EXPECT_EQ(KZ_PLAY_SearchPicture(path.c_str(), 1, 0, 0), 1);
  EXPECT_EQ(KZ_PLAY_SearchPicture(path.c_str(), 0, 0, 0), 0);
  const std::vector<PortState> after = EveryPortState();
  for (KZ_PORT p = 0; p < 128; ++p) EXPECT_TRUE(after[p] == before[p]) << "port " << p;
  EXPECT_EQ(KZ_PLAY_GetLastError(last), 101);
  // No port was taken: a free port still opens the file by handle.
  const int32_t handle = KZ_PLAY_OpenFileEx(path.c_str());
  EXPECT_NE(handle, 0);
  EXPECT_EQ(KZ_PLAY_GetFileTotalFrames(handle), 49u);
  EXPECT_EQ(KZ_PLAY_CloseFile(handle), 1);
  EXPECT_EQ(KZ_PLAY_CloseFile(open), 1);
  // Nothing holds the file any more (Windows refuses to delete an open file).
  EXPECT_EQ(std::remove(path.c_str()), 0);
}

TEST(PortTable, SetDecCallBackOnABadPortShowsTheChannelMessage) {
  std::remove(MessageBoxLog::path.c_str());
  EXPECT_EQ(KZ_PLAY_SetDecCallBack(128, nullptr, 0), 0);
  // Flags MB_ICONINFORMATION, empty caption, the GB2312 text.
  EXPECT_EQ(ReadLog(), std::string("64\t\t\xCD\xA8\xB5\xC0\xBA\xC5\xB4\xED\xCE\xF3!\n"));
  std::remove(MessageBoxLog::path.c_str());
  EXPECT_EQ(KZ_PLAY_SetDecCallBackEx(128, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(ReadLog(), "");
}

}  // namespace
