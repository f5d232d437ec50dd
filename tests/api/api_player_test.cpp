// The player exports through KZPlaySDK.h: port references, error codes and
// the calls that need no recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KZPlaySDK.h"

namespace {

std::string TempFile(const char* name) {
  const char* dir = std::getenv("TMPDIR");
#ifdef _WIN32
  if (!dir) dir = std::getenv("TEMP");
#endif
  // The name carries no process id, so two processes with the same directory share the file.
  return std::string(dir && *dir ? dir : ".") + "/" + name;
}

TEST(ApiPlayer, OpenErrorsAndLastError) {
  // An empty name fails and leaves 101 as the port's last error, which the junk file below must
  // replace.
  EXPECT_EQ(KZ_PLAY_OpenFile(3, ""), 0);
  EXPECT_EQ(KZ_PLAY_GetLastError(3), 101);
  const std::string junk = TempFile("kz_api_player_junk.bin");
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Writes 200 times 18 characters, 3600 bytes, so the open fails on content and not because the
  // file is missing or empty.
  for (int i = 0; i < 200; ++i) std::fputs("no recording here ", f);
  std::fclose(f);
  EXPECT_EQ(KZ_PLAY_OpenFile(3, junk.c_str()), 0);
  // The failed open still starts the error afresh: it reads 0, not the 101 left by the empty name.
  EXPECT_EQ(KZ_PLAY_GetLastError(3), 0);
  EXPECT_EQ(KZ_PLAY_OpenFileEx(junk.c_str()), 0);
  // Ports run from 0 to 127, so 128 is the first number past the end.
  EXPECT_EQ(KZ_PLAY_OpenFile(128, junk.c_str()), 0);
  EXPECT_EQ(KZ_PLAY_CloseFile(3), 1);  // closed port
  std::remove(junk.c_str());
}

TEST(ApiPlayer, ClosedPortAnswersZero) {
  const KZ_PORT port = 4;
  // Port 4 is a valid number with nothing open. Play reports success here while PlayEx, with the
  // same arguments, returns 0; the two are not interchangeable.
  EXPECT_EQ(KZ_PLAY_Play(port, 0), 1);
  EXPECT_EQ(KZ_PLAY_PlayEx(port, 0), 0);
  EXPECT_EQ(KZ_PLAY_GetPlayTime(port), 0u);
  EXPECT_EQ(KZ_PLAY_GetCurrFrameNum(port), 0u);
  EXPECT_EQ(KZ_PLAY_GetFileTime(port), 0u);
  EXPECT_FLOAT_EQ(KZ_PLAY_GetPlayPos(port), 0.0f);
  EXPECT_EQ(KZ_PLAY_GetAverageBPS(port), 0.0);
  EXPECT_EQ(KZ_PLAY_SetPlayTime(port, 100), 0);
  EXPECT_EQ(KZ_PLAY_SetPlayPos(port, 0.5f), 0);
  EXPECT_EQ(KZ_PLAY_OpenSound(port), 0);  // not playing
  EXPECT_EQ(KZ_PLAY_GetVolume(port), 0);
  EXPECT_EQ(KZ_PLAY_SetVolume(port, 0x1234), 0);
  EXPECT_EQ(KZ_PLAY_CloseSound(port), 1);
  EXPECT_EQ(KZ_PLAY_GetSourceBufferRemain(port), 0u);
  EXPECT_EQ(KZ_PLAY_InputData(port, reinterpret_cast<const uint8_t*>("x"), 1, 0), 0);
  // The split video input returns 1 on a closed port, unlike InputData above with the same byte.
  EXPECT_EQ(KZ_PLAY_InputVideoData(port, reinterpret_cast<const uint8_t*>("x"), 1), 1);
  EXPECT_EQ(KZ_PLAY_DecodeAudioFrame(port, reinterpret_cast<const uint8_t*>("x"), 1), 0);
  EXPECT_EQ(KZ_PLAY_DecodeOneFrame(port, reinterpret_cast<const uint8_t*>("x"), 1, 0), 0);
  EXPECT_EQ(KZ_PLAY_CloseStream(port), 1);
  EXPECT_EQ(KZ_PLAY_OneByOneBack(port), 1);
  KeyFrameEntry e{};
  EXPECT_EQ(KZ_PLAY_GetKeyFramePos(port, 0, 0, &e), 0);
  EXPECT_EQ(KZ_PLAY_GetProductID(port), 0);
}

TEST(ApiPlayer, BadReferencesAreRejected) {
  // One below the range, two just above it, and a large number that no open in this test has
  // returned.
  for (KZ_PORT bad : {-1, 128, 129, 0x12345678}) {
    EXPECT_EQ(KZ_PLAY_Play(bad, 0), 0);
    EXPECT_EQ(KZ_PLAY_Fast(bad), 0);
    EXPECT_EQ(KZ_PLAY_GetPlayedFrames(bad), 0u);
    // SetIndexThread accepts -1, as the setter test below shows, so 500 stands in for it to keep
    // the reference a bad one.
    EXPECT_EQ(KZ_PLAY_SetIndexThread(1, 0, bad == -1 ? 500 : bad), 0);
    EXPECT_EQ(KZ_PLAY_GetPlayPos(bad), 0.0f);
    EXPECT_EQ(KZ_PLAY_GetDynamicBPS(bad), 0.0);
    EXPECT_EQ(KZ_PLAY_SetStreamOpenMode(bad, 2), 0);
  }
}

TEST(ApiPlayer, SettersStoreInAnyState) {
  const KZ_PORT port = 6;
  EXPECT_EQ(KZ_PLAY_SetStreamOpenMode(port, 2), 1);
  EXPECT_EQ(KZ_PLAY_GetStreamOpenMode(port), 2);
  // Port settings outlive a single call, so the mode goes back to 0 once the stored 2 has been
  // read.
  EXPECT_EQ(KZ_PLAY_SetStreamOpenMode(port, 0), 1);
  EXPECT_EQ(KZ_PLAY_SetEndlessStream(port, 0), 1);
  EXPECT_EQ(KZ_PLAY_SetEndlessStream(port, 1), 1);
  EXPECT_EQ(KZ_PLAY_SetStreamSpeed(port, 4, 1), 1);
  EXPECT_EQ(KZ_PLAY_SetFileEndMsg(port, 0, 0x400), 1);
  EXPECT_EQ(KZ_PLAY_SetMsgWnd(port, 0), 1);
  // Null callbacks are accepted by this setter and those below, with no file or stream opened
  // first.
  EXPECT_EQ(KZ_PLAY_SetSourceBufferCB(port, 1000, nullptr, 1, 2), 1);
  EXPECT_EQ(KZ_PLAY_ResetSourceBufFlag(port), 1);
  EXPECT_EQ(KZ_PLAY_SetDecCallBackEx(port, nullptr, 1, 2, 1), 1);
  EXPECT_EQ(KZ_PLAY_SetSnapShotCallBack(port, nullptr), 1);
  EXPECT_EQ(KZ_PLAY_SetDisplayCallBack(port, nullptr), 1);
  EXPECT_EQ(KZ_PLAY_SetIndexInfoCallBack(port, nullptr, 0), 1);
  EXPECT_EQ(KZ_PLAY_SetIndexThread(1, 0, port), 1);
  // Here -1 is a legal argument, although the other calls reject it as a port.
  EXPECT_EQ(KZ_PLAY_SetIndexThread(1, 0, -1), 1);
  EXPECT_EQ(KZ_PLAY_EnableIndexThread(1), 1);
  EXPECT_EQ(KZ_PLAY_ResetSourceBuffer(port), 1);
  EXPECT_EQ(KZ_PLAY_ResetBuffer(port, 0), 1);
}

TEST(ApiPlayer, StreamHeaders) {
  const uint8_t unknown[64] = {'N', 'O', 'T', 'A', 'H', 'E', 'A', 'D'};
  // OpenStream reports an unknown header with 0, whereas OpenStreamEx below uses -1 for the same
  // bytes.
  EXPECT_EQ(KZ_PLAY_OpenStream(8, unknown, sizeof(unknown), 0), 0);
  // A null header opens nothing but succeeds.
  EXPECT_EQ(KZ_PLAY_OpenStream(8, nullptr, 0, 0), 1);
  EXPECT_EQ(KZ_PLAY_GetStreamOpenMode(8), 1);
  // The null header opened no stream, so there is nothing to take the data.
  EXPECT_EQ(KZ_PLAY_InputData(8, unknown, 8, 0), 0);
  EXPECT_EQ(KZ_PLAY_CloseStream(8), 1);  // gives the port back to the Ex opens
  EXPECT_EQ(KZ_PLAY_OpenStreamEx(unknown, sizeof(unknown), 0), -1);
  // Eight marker characters followed by zeros are enough for the header to be taken as a stream of
  // product 0x1801.
  uint8_t qfr[64] = {'K', 'Z', 'T', 'M', 'Q', 'F', 'R', ' '};
  const int32_t handle = KZ_PLAY_OpenStreamEx(qfr, sizeof(qfr), 0);
  // Failure is -1 here, not 0. The test stops at once, since the calls below need a live handle in
  // place of a port number.
  ASSERT_NE(handle, -1);
  EXPECT_EQ(KZ_PLAY_GetProductID(handle), 0x1801);
  EXPECT_EQ(KZ_PLAY_Play(handle, 0), 1);
  EXPECT_EQ(KZ_PLAY_GetSourceBufferRemain(handle), 0u);
  // With a stream open the same call returns 1, where port 8 gave 0.
  EXPECT_EQ(KZ_PLAY_InputData(handle, qfr, 16, 0), 1);
  EXPECT_EQ(KZ_PLAY_CloseStream(handle), 1);
  // The handle names no port any more.
  EXPECT_EQ(KZ_PLAY_Play(handle, 0), 0);
  // Leaves port 8 in mode 0 instead of the 1 read above, as later tests in this process share the
  // ports.
  EXPECT_EQ(KZ_PLAY_SetStreamOpenMode(8, 0), 1);
}

}  // namespace
