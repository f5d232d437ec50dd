// Playback, positioning, stream input, callbacks, queries and port sound.
// Until the player engine fills them in, each resolves and rejects its port
// and returns its failure value (or the fixed 1 its contract gives).
#include "api/export_frame.h"
#include "platform/debug.h"

using namespace kz;
using namespace kz::api;

#define KZ_PORT_STUB(ret, name, fail, ...) \
  KZ_API ret name(KZ_PORT port, ##__VA_ARGS__) { return WithPort(port, static_cast<ret>(0), [](PlayerPort&) { return static_cast<ret>(fail); }); }

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_Play(KZ_PORT port, KZ_HWND) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_PlayEx(KZ_PORT port, KZ_HWND) { return WithPort(port, 0, [](PlayerPort& p) { return p.isOpen.load() ? 1 : 0; }); }
KZ_API KZ_BOOL KZ_PLAY_Pause(KZ_PORT port) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_Stop(KZ_PORT port) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_Fast(KZ_PORT port) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_Slow(KZ_PORT port) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_SetPlaySpeed(KZ_PORT port, int32_t, int32_t) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_OneByOne(KZ_PORT port) { return Valid(port); }
KZ_EXPORT_ALIAS(KZ_PLAY_PlayBySingleFrame, KZ_PLAY_OneByOne)
KZ_API KZ_BOOL KZ_PLAY_OneByOneBack(KZ_PORT port) { return Valid(port); }
KZ_EXPORT_ALIAS(KZ_PLAY_PlayBySingleFrameBack, KZ_PLAY_OneByOneBack)
KZ_API KZ_BOOL KZ_PLAY_SetFileEndMsg(KZ_PORT port, KZ_HWND, uint32_t) { return Valid(port); }

KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetPlayTime, 0, uint32_t)
KZ_EXPORT_ALIAS(KZ_PLAY_SetPlayedTimeEx, KZ_PLAY_SetPlayTime)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetPlayPos, 0, float)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetCurrentFrameNum, 0, uint32_t)
KZ_PORT_STUB(float, KZ_PLAY_GetPlayPos, 0)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetPlayTime, 0)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetPlayedTimeEx, 0)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_GetKeyFramePos, 0, uint32_t, int32_t, KeyFrameEntry*)
KZ_EXPORT_ALIAS(KZ_PLAY_GetPriorKeyFramePos, KZ_PLAY_GetKeyFramePos)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_GetNextKeyFramePos, 0, uint32_t, int32_t, KeyFrameEntry*)
KZ_PORT_STUB(int32_t, KZ_PLAY_GetKeyFramePosJD, 0, uint32_t, uint32_t*, uint32_t*)
KZ_PORT_STUB(int32_t, KZ_PLAY_GetNextFramePosJD, 0, uint32_t*, uint32_t*, uint32_t*)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_GetIndexInfo, 1, KeyFrameEntry*, uint32_t*)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetIndexInfo, 1, const KeyFrameEntry*, uint32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetIndexInfoCallBack, 0, KZ_IndexCallback, int32_t)
KZ_API KZ_BOOL KZ_PLAY_EnableIndexThread(int32_t) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_SetIndexThread(int32_t, int32_t, KZ_PORT port) { return port == -1 ? 0 : WithPort(port, 0, [](PlayerPort&) { return 0; }); }

KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetStreamOpenMode, 0, int32_t)
KZ_PORT_STUB(int32_t, KZ_PLAY_GetStreamOpenMode, 0)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_InputData, 0, const uint8_t*, uint32_t, int32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_InputAudioData, 0, const uint8_t*, uint32_t)
KZ_EXPORT_ALIAS(KZ_PLAY_InputVideoData, KZ_PLAY_InputAudioData)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_DecodeAudioFrame, 0, const uint8_t*, uint32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_DecodeOneFrame, 0, const uint8_t*, uint32_t, int32_t)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetSourceBufferRemain, 0)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_ResetSourceBuffer, 1)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_ResetBuffer, 1, int32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetSourceBufferCB, 0, uint32_t, KZ_SourceBufferCallback, int32_t, int32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_ResetSourceBufFlag, 1)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetEndlessStream, 0, int32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetStreamSpeed, 0, int32_t, int32_t)

KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetSnapShotCallBack, 0, KZ_FrameCallback)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetDisplayCallBack, 0, KZ_DisplayCallback)
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBack(KZ_PORT port, KZ_DecCallback, int32_t) {
  if (!Valid(port)) {
    // "Channel number wrong!" in GB2312; the one message box of the library.
    static const char kText[] = "\xCD\xA8\xB5\xC0\xBA\xC5\xB4\xED\xCE\xF3!";
    platform::ShowMessageBox(kText, "", 0x40);
    return 0;
  }
  return 0;
}
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetDecCallBackEx, 0, KZ_DecCallback, int32_t, int32_t, int32_t)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetMsgWnd, 0, KZ_HWND)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetCurrFrameNum, 0)
KZ_EXPORT_ALIAS(KZ_PLAY_GetCurrentFrameNum, KZ_PLAY_GetCurrFrameNum)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetPlayedFrames, 0)
KZ_EXPORT_ALIAS(KZ_PLAY_GetPlayedFrameNum, KZ_PLAY_GetPlayedFrames)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetCurrFrameRate, 0)
KZ_EXPORT_ALIAS(KZ_PLAY_GetCurrentFrameRate, KZ_PLAY_GetCurrFrameRate)
KZ_PORT_STUB(double, KZ_PLAY_GetAverageBPS, 0)
KZ_PORT_STUB(double, KZ_PLAY_GetDynamicBPS, 0)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetFileTime, 0)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetFileTimeMilliSec, 0)
KZ_PORT_STUB(uint32_t, KZ_PLAY_GetFileTotalFrames, 0)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_GetFileStartTime, 0, KZ_SYSTEMTIME*)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_GetPictureSize, 0, int32_t*, int32_t*)
KZ_PORT_STUB(int32_t, KZ_PLAY_GetProductID, 0)

KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_OpenSound, 0)
KZ_EXPORT_ALIAS(KZ_PLAY_PlaySound, KZ_PLAY_OpenSound)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_CloseSound, 1)
KZ_PORT_STUB(KZ_BOOL, KZ_PLAY_SetVolume, 0, uint32_t)
KZ_PORT_STUB(uint16_t, KZ_PLAY_GetVolume, 0)

}  // extern "C"
