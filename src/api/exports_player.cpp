// Playback, positioning, stream input, callbacks, queries and port sound:
// each export resolves its port, rejects a bad one, and forwards.
#include "api/export_frame.h"
#include "platform/debug.h"

using namespace kz;
using namespace kz::api;

namespace {

// Runs op on the port and returns 1 (the export's fixed result).
template <typename Op>
KZ_BOOL Always1(KZ_PORT port, Op&& op) {
  return WithPort(port, 0, [&](PlayerPort& p) {
    op(p);
    return 1;
  });
}

}  // namespace

extern "C" {

// ---- Playback control ----
KZ_API KZ_BOOL KZ_PLAY_Play(KZ_PORT port, KZ_HWND window) {
  return Always1(port, [&](PlayerPort& p) { p.Play(window); });
}
KZ_API KZ_BOOL KZ_PLAY_PlayEx(KZ_PORT port, KZ_HWND window) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.PlayEx(window); });
}
KZ_API KZ_BOOL KZ_PLAY_Pause(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.Pause(); }); }
KZ_API KZ_BOOL KZ_PLAY_Stop(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.Stop(); }); }
KZ_API KZ_BOOL KZ_PLAY_Fast(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.Fast(); }); }
KZ_API KZ_BOOL KZ_PLAY_Slow(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.Slow(); }); }
KZ_API KZ_BOOL KZ_PLAY_SetPlaySpeed(KZ_PORT port, int32_t speed, int32_t slowFlag) {
  return Always1(port, [&](PlayerPort& p) { p.SetPlaySpeed(speed, slowFlag); });
}
KZ_API KZ_BOOL KZ_PLAY_OneByOne(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.OneByOne(); }); }
KZ_EXPORT_ALIAS(KZ_PLAY_PlayBySingleFrame, KZ_PLAY_OneByOne)
KZ_API KZ_BOOL KZ_PLAY_OneByOneBack(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.OneByOneBack(); }); }
KZ_EXPORT_ALIAS(KZ_PLAY_PlayBySingleFrameBack, KZ_PLAY_OneByOneBack)
KZ_API KZ_BOOL KZ_PLAY_SetFileEndMsg(KZ_PORT port, KZ_HWND window, uint32_t message) {
  return Always1(port, [&](PlayerPort& p) { p.SetFileEndMsg(window, message); });
}

// ---- Positioning ----
KZ_API KZ_BOOL KZ_PLAY_SetPlayTime(KZ_PORT port, uint32_t ms) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.SetPlayTime(ms); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_SetPlayedTimeEx, KZ_PLAY_SetPlayTime)
KZ_API KZ_BOOL KZ_PLAY_SetPlayPos(KZ_PORT port, float position) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.SetPlayPos(position); });
}
KZ_API KZ_BOOL KZ_PLAY_SetCurrentFrameNum(KZ_PORT port, uint32_t frame) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.SetCurrentFrameNum(frame); });
}
KZ_API float KZ_PLAY_GetPlayPos(KZ_PORT port) {
  return WithPort(port, 0.0f, [](PlayerPort& p) { return p.GetPlayPos(); });
}
KZ_API uint32_t KZ_PLAY_GetPlayTime(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.PlayTime(); });
}
KZ_API uint32_t KZ_PLAY_GetPlayedTimeEx(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.PlayTime(); });
}
KZ_API KZ_BOOL KZ_PLAY_GetKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.GetKeyFramePos(value, mode, position); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_GetPriorKeyFramePos, KZ_PLAY_GetKeyFramePos)
KZ_API KZ_BOOL KZ_PLAY_GetNextKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.GetNextKeyFramePos(value, mode, position); });
}
KZ_API int32_t KZ_PLAY_GetKeyFramePosJD(KZ_PORT port, uint32_t target, uint32_t* position, uint32_t* size) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.GetKeyFramePosJD(target, position, size); });
}
KZ_API int32_t KZ_PLAY_GetNextFramePosJD(KZ_PORT port, uint32_t* position, uint32_t* size, uint32_t* kind) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.GetNextFramePosJD(position, size, kind); });
}
KZ_API KZ_BOOL KZ_PLAY_GetIndexInfo(KZ_PORT port, KeyFrameEntry* buffer, uint32_t* length) {
  return Always1(port, [&](PlayerPort& p) { p.GetIndexInfo(buffer, length); });
}
KZ_API KZ_BOOL KZ_PLAY_SetIndexInfo(KZ_PORT port, const KeyFrameEntry* entries, uint32_t count) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.SetIndexInfo(entries, count); });
}
KZ_API KZ_BOOL KZ_PLAY_SetIndexInfoCallBack(KZ_PORT port, KZ_IndexCallback callback, KZ_USER user) {
  return Always1(port, [&](PlayerPort& p) {
    p.SetIndexCallback(callback, user);
  });
}
KZ_API KZ_BOOL KZ_PLAY_EnableIndexThread(int32_t enable) {
  for (int i = 0; i < kPortCount; ++i) Players()[i].EnableIndexThread(enable);
  return 1;
}
KZ_API KZ_BOOL KZ_PLAY_SetIndexThread(int32_t enable, int32_t, KZ_PORT port) {
  if (port == -1) return KZ_PLAY_EnableIndexThread(enable);
  return Always1(port, [&](PlayerPort& p) { p.EnableIndexThread(enable); });
}

// ---- Stream input ----
KZ_API KZ_BOOL KZ_PLAY_SetStreamOpenMode(KZ_PORT port, int32_t mode) {
  return Always1(port, [&](PlayerPort& p) { p.SetOpenMode(mode); });
}
KZ_API int32_t KZ_PLAY_GetStreamOpenMode(KZ_PORT port) {
  return WithPort(port, 0, [](PlayerPort& p) { return p.OpenMode(); });
}
KZ_API KZ_BOOL KZ_PLAY_InputData(KZ_PORT port, const uint8_t* data, uint32_t length, int32_t flag) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.InputData(data, length, flag); });
}
KZ_API KZ_BOOL KZ_PLAY_EndInput(KZ_PORT port) {
  return WithPort(port, 0, [](PlayerPort& p) { return p.EndInput(); });
}
KZ_API KZ_BOOL KZ_PLAY_InputAudioData(KZ_PORT port, const uint8_t* data, uint32_t length) {
  return Always1(port, [&](PlayerPort& p) { p.InputData(data, length, 0); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_InputVideoData, KZ_PLAY_InputAudioData)
KZ_API KZ_BOOL KZ_PLAY_DecodeAudioFrame(KZ_PORT port, const uint8_t* data, uint32_t length) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.InputData(data, length, 0); });
}
KZ_API KZ_BOOL KZ_PLAY_DecodeOneFrame(KZ_PORT port, const uint8_t* data, uint32_t length, int32_t) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.DecodeOneFrame(data, length); });
}
KZ_API uint32_t KZ_PLAY_GetSourceBufferRemain(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.GetSourceBufferRemain(); });
}
KZ_API KZ_BOOL KZ_PLAY_ResetSourceBuffer(KZ_PORT port) {
  return Always1(port, [](PlayerPort& p) { p.ResetSourceBuffer(); });
}
KZ_API KZ_BOOL KZ_PLAY_ResetBuffer(KZ_PORT port, int32_t) {
  return Always1(port, [](PlayerPort& p) { p.ResetSourceBuffer(); });
}
KZ_API KZ_BOOL KZ_PLAY_SetSourceBufferCB(KZ_PORT port, uint32_t threshold, KZ_SourceBufferCallback callback,
                                         KZ_USER user1, KZ_USER user2) {
  return Always1(port, [&](PlayerPort& p) { p.SetSourceBufferCB(threshold, callback, user1, user2); });
}
KZ_API KZ_BOOL KZ_PLAY_ResetSourceBufFlag(KZ_PORT port) {
  return Always1(port, [](PlayerPort& p) { p.ResetSourceBufFlag(); });
}
KZ_API KZ_BOOL KZ_PLAY_SetEndlessStream(KZ_PORT port, int32_t flag) {
  return Always1(port, [&](PlayerPort& p) { p.SetEndlessStream(flag); });
}
KZ_API KZ_BOOL KZ_PLAY_SetStreamSpeed(KZ_PORT port, int32_t speed, int32_t fastFlag) {
  return Always1(port, [&](PlayerPort& p) { p.SetStreamSpeed(speed, fastFlag); });
}

// ---- Callbacks ----
KZ_API KZ_BOOL KZ_PLAY_SetSnapShotCallBack(KZ_PORT port, KZ_FrameCallback callback) {
  return Always1(port, [&](PlayerPort& p) { p.SetSnapshotCallback(callback); });
}
KZ_API KZ_BOOL KZ_PLAY_SetDisplayCallBack(KZ_PORT port, KZ_DisplayCallback callback) {
  return Always1(port, [&](PlayerPort& p) { p.SetDisplayCallback(callback); });
}
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBack(KZ_PORT port, KZ_DecCallback callback, int32_t mode) {
  if (!Valid(port)) {
    // "Channel number wrong!" in GB2312; the one message box of the library.
    static const char kText[] = "\xCD\xA8\xB5\xC0\xBA\xC5\xB4\xED\xCE\xF3!";
    platform::ShowMessageBox(kText, "", 0x40);
    return 0;
  }
  return Always1(port, [&](PlayerPort& p) {
    p.SetDecodeCallback(callback, 0, 0, mode);
  });
}
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBackEx(KZ_PORT port, KZ_DecCallback callback, KZ_USER user1, KZ_USER user2,
                                        int32_t mode) {
  return Always1(port, [&](PlayerPort& p) {
    p.SetDecodeCallback(callback, user1, user2, mode);
  });
}
KZ_API KZ_BOOL KZ_PLAY_SetMsgWnd(KZ_PORT port, KZ_HWND window) {
  return Always1(port, [&](PlayerPort& p) { p.SetMsgWindow(window); });
}

// ---- Queries ----
KZ_API uint32_t KZ_PLAY_GetCurrFrameNum(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.PlayedFrames(); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_GetCurrentFrameNum, KZ_PLAY_GetCurrFrameNum)
KZ_API uint32_t KZ_PLAY_GetPlayedFrames(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.PlayedFrames(); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_GetPlayedFrameNum, KZ_PLAY_GetPlayedFrames)
KZ_API uint32_t KZ_PLAY_GetCurrFrameRate(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.CurrentFrameRate(); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_GetCurrentFrameRate, KZ_PLAY_GetCurrFrameRate)
KZ_API double KZ_PLAY_GetAverageBPS(KZ_PORT port) {
  return WithPort(port, 0.0, [](PlayerPort& p) { return p.GetAverageBPS(); });
}
KZ_API double KZ_PLAY_GetDynamicBPS(KZ_PORT port) {
  return WithPort(port, 0.0, [](PlayerPort& p) { return p.GetDynamicBPS(); });
}
KZ_API uint32_t KZ_PLAY_GetFileTime(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.GetFileTime(); });
}
KZ_API uint32_t KZ_PLAY_GetFileTimeMilliSec(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.GetFileTimeMilliSec(); });
}
KZ_API uint32_t KZ_PLAY_GetFileTotalFrames(KZ_PORT port) {
  return WithPort(port, 0u, [](PlayerPort& p) { return p.GetFileTotalFrames(); });
}
KZ_API KZ_BOOL KZ_PLAY_GetFileStartTime(KZ_PORT port, KZ_SYSTEMTIME* time) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.GetFileStartTime(time); });
}
KZ_API KZ_BOOL KZ_PLAY_GetPictureSize(KZ_PORT port, int32_t* width, int32_t* height) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.GetPictureSize(width, height); });
}
KZ_API int32_t KZ_PLAY_GetProductID(KZ_PORT port) {
  return WithPort(port, 0, [](PlayerPort& p) { return p.GetProductID(); });
}

// ---- Port sound ----
KZ_API KZ_BOOL KZ_PLAY_OpenSound(KZ_PORT port) {
  return WithPort(port, 0, [](PlayerPort& p) { return p.OpenSound(); });
}
KZ_EXPORT_ALIAS(KZ_PLAY_PlaySound, KZ_PLAY_OpenSound)
KZ_API KZ_BOOL KZ_PLAY_CloseSound(KZ_PORT port) { return Always1(port, [](PlayerPort& p) { p.CloseSound(); }); }
KZ_API KZ_BOOL KZ_PLAY_SetVolume(KZ_PORT port, uint32_t volume) {
  return WithPort(port, 0, [&](PlayerPort& p) { return p.SetVolume(volume); });
}
KZ_API uint16_t KZ_PLAY_GetVolume(KZ_PORT port) {
  return WithPort(port, static_cast<uint16_t>(0), [](PlayerPort& p) { return p.GetVolume(); });
}

}  // extern "C"
