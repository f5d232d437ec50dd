/*
 * KZPlaySDK: playback of digital video recorder recordings and live streams.
 *
 * The library drives up to 128 player ports. Most calls take a port
 * reference as their first argument: a port number 0..127, or the handle that
 * KZ_PLAY_OpenFileEx / KZ_PLAY_OpenStreamEx returned. A reference that does
 * not resolve makes the call return its failure value at once (0, 0.0).
 *
 * Conventions
 *  - Windows: every function and callback is __stdcall with 32-bit
 *    arguments; window handles are HWND. Linux: plain C calls; a window is
 *    an X11 Window id on the display named by DISPLAY.
 *  - BOOL results: 1 success, 0 failure. After a failure on a port,
 *    KZ_PLAY_GetLastError(port) tells why.
 *  - Times are milliseconds; play times and frame numbers are relative to
 *    the first frame of the file or stream.
 *  - Calls may come from any thread. Opening and closing one port from two
 *    threads at once makes one of them fail at once (it never waits).
 *  - Callbacks run on the port's play thread (video), its sound thread
 *    (sound) or the reader's thread (low-water); a callback that blocks
 *    holds up that thread. Pointers handed to callbacks are valid only
 *    during the call.
 */
#ifndef KZPLAYSDK_H
#define KZPLAYSDK_H

#include <stdint.h>

#ifdef _WIN32
#define KZ_CALLBACK __stdcall
#ifdef KZ_BUILDING_SDK
#define KZ_API __stdcall
#else
#define KZ_API __declspec(dllimport) __stdcall
#endif
#else
#define KZ_CALLBACK
#ifdef KZ_BUILDING_SDK
#define KZ_API __attribute__((visibility("default")))
#else
#define KZ_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t KZ_BOOL;
typedef int32_t KZ_PORT; /* port number 0..127 or a handle from an Ex open */

#ifdef _WIN32
typedef struct HWND__* KZ_HWND;
#else
typedef unsigned long KZ_HWND; /* X11 Window id */
#endif

/* Standalone decoder (KZ_PLAY_DecInit), global display (KZ_PLAY_InitDirectDraw)
 * and wave player (KZ_PLAY_WaveOpen): opaque handles. */
typedef struct KZ_Decoder* KZ_DECODER;
typedef struct KZ_DrawContext* KZ_DISPLAY;
typedef struct KZ_WavePlayer* KZ_WAVE;

/* What the decode callback receives with each picture or sound block. */
typedef struct FrameInfo {
  int32_t width;     /* picture width, 0 for sound */
  int32_t height;    /* picture height, 0 for sound */
  int32_t stamp;     /* the port's play time in ms when the callback runs */
  int32_t type;      /* KZ_FRAME_YUY2, KZ_FRAME_YV12 or KZ_FRAME_AUDIO */
  int32_t frameRate; /* 25 for video, 0 for sound */
} FrameInfo;

#define KZ_FRAME_YUY2 258   /* packed 4:2:2 Y0 Cb Y1 Cr, width*height*2 bytes */
#define KZ_FRAME_YV12 256   /* planar 4:2:0: Y, then Cb, then Cr; width*height*3/2 */
#define KZ_FRAME_AUDIO 1538 /* sound bytes as recorded (A-law or G.722) */

/* One entry of a key-frame index, and the position the key-frame lookups
 * return: the key frame's chunk offset, its frame number and its time. */
typedef struct KeyFrameEntry {
  uint32_t fileOffset;
  uint32_t frameNumber;
  uint32_t timeStamp;
} KeyFrameEntry;

/* Date and time a recording starts; same layout as Windows' SYSTEMTIME. */
typedef struct KZ_SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} KZ_SYSTEMTIME;

/* A rectangle in pixels; same layout as Windows' RECT. */
typedef struct KZ_RECT {
  int32_t left, top, right, bottom;
} KZ_RECT;

/* Picture formats of KZ_PLAY_DecInitEx and KZ_PLAY_ConvertToBMPFile. */
#define KZ_FORMAT_YUY2 0x102
#define KZ_FORMAT_RGB32 0x204
#define KZ_FORMAT_RGB24 0x303
#define KZ_FORMAT_RGB565 0x402
#define KZ_FORMAT_RGB555 0x502

/* Callbacks. Results are ignored. */
typedef void(KZ_CALLBACK* KZ_FrameCallback)(int32_t port, int32_t byteCount, uint8_t* picture, int32_t width,
                                             int32_t height, int32_t type);
typedef void(KZ_CALLBACK* KZ_DisplayCallback)(int32_t port, uint8_t* picture, int32_t byteCount, int32_t width,
                                               int32_t height, int32_t playTimeMs, int32_t type, int32_t reserved);
typedef void(KZ_CALLBACK* KZ_DecCallback)(int32_t port, uint8_t* data, int32_t byteCount, FrameInfo* info,
                                           int32_t user1, int32_t user2);
typedef void(KZ_CALLBACK* KZ_SourceBufferCallback)(int32_t port, uint32_t remainingBytes, int32_t user1,
                                                    int32_t user2);
typedef void(KZ_CALLBACK* KZ_IndexCallback)(int32_t port, int32_t user);
typedef void(KZ_CALLBACK* KZ_DrawCallback)(int32_t port, void* dc, int32_t user);

/* ---- Version and errors -------------------------------------------------- */

/* 85262624 (0x05150120) for any valid port. */
KZ_API int32_t KZ_PLAY_GetSdkVersion(KZ_PORT port);
/* Code of the port's last failure (0 none). */
KZ_API int32_t KZ_PLAY_GetLastError(KZ_PORT port);

/* ---- Files ----------------------------------------------------------------- */

/* Opens a recording on port number 0..127 (no handle). The port then answers
 * to its number and to its handle. */
KZ_API KZ_BOOL KZ_PLAY_OpenFile(int32_t port, const char* fileName);
/* Opens a recording on the first free port that takes it; returns its handle
 * (the port then answers only to the handle), or 0. */
KZ_API int32_t KZ_PLAY_OpenFileEx(const char* fileName);
/* Closes the file; always 1 for a valid port. */
KZ_API KZ_BOOL KZ_PLAY_CloseFile(KZ_PORT port);
/* Opens and closes fileName on a spare player; returns arg2 != 0. */
KZ_API int32_t KZ_PLAY_SearchPicture(const char* fileName, int32_t arg2, int32_t arg3, int32_t arg4);

/* ---- Playback control ------------------------------------------------------- */

/* Starts or resumes playback into window (0 keeps the current one). */
KZ_API KZ_BOOL KZ_PLAY_Play(KZ_PORT port, KZ_HWND window);
/* As Play without a play thread: pictures come from KZ_PLAY_DecodeOneFrame. */
KZ_API KZ_BOOL KZ_PLAY_PlayEx(KZ_PORT port, KZ_HWND window);
KZ_API KZ_BOOL KZ_PLAY_Pause(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_Stop(KZ_PORT port);
/* Doubles the speed factor towards fast or slow playback. */
KZ_API KZ_BOOL KZ_PLAY_Fast(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_Slow(KZ_PORT port);
/* Sets the speed factor; slowFlag 1 plays speed times slower, 0 faster. */
KZ_API KZ_BOOL KZ_PLAY_SetPlaySpeed(KZ_PORT port, int32_t speed, int32_t slowFlag);
/* Shows one more frame, then pauses. Alias: KZ_PLAY_PlayBySingleFrame. */
KZ_API KZ_BOOL KZ_PLAY_OneByOne(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_PlayBySingleFrame(KZ_PORT port);
/* Shows the frame before the current one, then pauses.
 * Alias: KZ_PLAY_PlayBySingleFrameBack. */
KZ_API KZ_BOOL KZ_PLAY_OneByOneBack(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_PlayBySingleFrameBack(KZ_PORT port);
/* Posts message to window when the end of the file is reached, with the port
 * number (or handle) as wParam and lParam. On Linux the message is an X11
 * ClientMessage of type KZ_PLAY_MESSAGE: data.l[0] message, l[1] wParam,
 * l[2] lParam. Window 0 turns it off. */
KZ_API KZ_BOOL KZ_PLAY_SetFileEndMsg(KZ_PORT port, KZ_HWND window, uint32_t message);

/* ---- Positioning and key-frame index --------------------------------------- */

/* Seek to the key frame at or before ms. Alias: KZ_PLAY_SetPlayedTimeEx. */
KZ_API KZ_BOOL KZ_PLAY_SetPlayTime(KZ_PORT port, uint32_t ms);
KZ_API KZ_BOOL KZ_PLAY_SetPlayedTimeEx(KZ_PORT port, uint32_t ms);
/* Seek to a position 0.0 .. 1.0 of the duration. */
KZ_API KZ_BOOL KZ_PLAY_SetPlayPos(KZ_PORT port, float position);
/* Seek to exactly this frame (relative to the first frame). */
KZ_API KZ_BOOL KZ_PLAY_SetCurrentFrameNum(KZ_PORT port, uint32_t frame);
KZ_API float KZ_PLAY_GetPlayPos(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetPlayTime(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetPlayedTimeEx(KZ_PORT port);
/* Key frame at or before (GetKeyFramePos, alias GetPriorKeyFramePos) or at or
 * after (GetNextKeyFramePos) value; mode 1 compares frame numbers, any other
 * mode times. */
KZ_API KZ_BOOL KZ_PLAY_GetKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position);
KZ_API KZ_BOOL KZ_PLAY_GetPriorKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position);
KZ_API KZ_BOOL KZ_PLAY_GetNextKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position);
/* The reader's own key-frame and next-chunk searches. */
KZ_API int32_t KZ_PLAY_GetKeyFramePosJD(KZ_PORT port, uint32_t target, uint32_t* position, uint32_t* size);
KZ_API int32_t KZ_PLAY_GetNextFramePosJD(KZ_PORT port, uint32_t* position, uint32_t* size, uint32_t* kind);
/* Copies the key-frame index out (*length 0: asks for the size in bytes). */
KZ_API KZ_BOOL KZ_PLAY_GetIndexInfo(KZ_PORT port, KeyFrameEntry* buffer, uint32_t* length);
/* Hands a saved key-frame index to the port's reader. */
KZ_API KZ_BOOL KZ_PLAY_SetIndexInfo(KZ_PORT port, const KeyFrameEntry* entries, uint32_t count);
/* Called when the index of the next opened file is complete. */
KZ_API KZ_BOOL KZ_PLAY_SetIndexInfoCallBack(KZ_PORT port, KZ_IndexCallback callback, int32_t user);
/* Switches the background index scan for files opened later, all ports. */
KZ_API KZ_BOOL KZ_PLAY_EnableIndexThread(int32_t enable);
/* The same for one port, or all ports with port -1. */
KZ_API KZ_BOOL KZ_PLAY_SetIndexThread(int32_t enable, int32_t reserved, KZ_PORT port);

/* ---- Stream input ----------------------------------------------------------- */

/* Mode 1 (default): frames shown as they arrive; mode 2: paced by time stamps.
 * Call before KZ_PLAY_OpenStream. */
KZ_API KZ_BOOL KZ_PLAY_SetStreamOpenMode(KZ_PORT port, int32_t mode);
KZ_API int32_t KZ_PLAY_GetStreamOpenMode(KZ_PORT port);
/* Opens the port for pushed data; header holds the first bytes the recorder
 * sends. bufferSize is accepted and unused. */
KZ_API KZ_BOOL KZ_PLAY_OpenStream(KZ_PORT port, const uint8_t* header, uint32_t headerLength, uint32_t bufferSize);
/* The same on the first free port; returns its handle or -1. */
KZ_API int32_t KZ_PLAY_OpenStreamEx(const uint8_t* header, uint32_t headerLength, uint32_t bufferSize);
KZ_API KZ_BOOL KZ_PLAY_CloseStream(KZ_PORT port);
/* Pushes a block; 1 taken, 0 refused (buffer full: push it again later). */
KZ_API KZ_BOOL KZ_PLAY_InputData(KZ_PORT port, const uint8_t* data, uint32_t length, int32_t flag);
/* Pushes a block; always 1. Alias: KZ_PLAY_InputAudioData. */
KZ_API KZ_BOOL KZ_PLAY_InputVideoData(KZ_PORT port, const uint8_t* data, uint32_t length);
KZ_API KZ_BOOL KZ_PLAY_InputAudioData(KZ_PORT port, const uint8_t* data, uint32_t length);
/* Pushes a block; returns whether it was taken. */
KZ_API KZ_BOOL KZ_PLAY_DecodeAudioFrame(KZ_PORT port, const uint8_t* data, uint32_t length);
/* Decodes and shows one complete video frame held by the caller. */
KZ_API KZ_BOOL KZ_PLAY_DecodeOneFrame(KZ_PORT port, const uint8_t* data, uint32_t length, int32_t reserved);
/* Bytes pushed and not yet played. */
KZ_API uint32_t KZ_PLAY_GetSourceBufferRemain(KZ_PORT port);
/* Drop all buffered stream data. */
KZ_API KZ_BOOL KZ_PLAY_ResetSourceBuffer(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_ResetBuffer(KZ_PORT port, int32_t ignored);
/* Calls callback once when the data waiting falls below threshold (at least
 * 65,536); KZ_PLAY_ResetSourceBufFlag arms it again. */
KZ_API KZ_BOOL KZ_PLAY_SetSourceBufferCB(KZ_PORT port, uint32_t threshold, KZ_SourceBufferCallback callback,
                                         int32_t user1, int32_t user2);
KZ_API KZ_BOOL KZ_PLAY_ResetSourceBufFlag(KZ_PORT port);
/* A paced stream that never ends by time. */
KZ_API KZ_BOOL KZ_PLAY_SetEndlessStream(KZ_PORT port, int32_t flag);
/* Speed factor of a stream; fastFlag 1 faster, 0 slower. */
KZ_API KZ_BOOL KZ_PLAY_SetStreamSpeed(KZ_PORT port, int32_t speed, int32_t fastFlag);

/* ---- Callbacks and queries -------------------------------------------------- */

/* Each shown picture, packed YUY2. */
KZ_API KZ_BOOL KZ_PLAY_SetSnapShotCallBack(KZ_PORT port, KZ_FrameCallback callback);
KZ_API KZ_BOOL KZ_PLAY_SetDisplayCallBack(KZ_PORT port, KZ_DisplayCallback callback);
/* Each picture (planarMode != 0: planar 4:2:0) and each sound block. */
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBack(KZ_PORT port, KZ_DecCallback callback, int32_t planarMode);
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBackEx(KZ_PORT port, KZ_DecCallback callback, int32_t user1, int32_t user2,
                                        int32_t planarMode);
/* Stores a window; no message is sent to it. */
KZ_API KZ_BOOL KZ_PLAY_SetMsgWnd(KZ_PORT port, KZ_HWND window);
/* Number of the frame last shown. Aliases: GetCurrentFrameNum, GetPlayedFrameNum. */
KZ_API uint32_t KZ_PLAY_GetCurrFrameNum(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetCurrentFrameNum(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetPlayedFrames(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetPlayedFrameNum(KZ_PORT port);
/* Measured frames per second. Alias: KZ_PLAY_GetCurrentFrameRate. */
KZ_API uint32_t KZ_PLAY_GetCurrFrameRate(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetCurrentFrameRate(KZ_PORT port);
/* Bit rates in bits per millisecond (kbit/s): since playback started, and
 * over the last 100 frames. 0.0 unless the port is playing. */
KZ_API double KZ_PLAY_GetAverageBPS(KZ_PORT port);
KZ_API double KZ_PLAY_GetDynamicBPS(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetFileTime(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetFileTimeMilliSec(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetFileTotalFrames(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_GetFileStartTime(KZ_PORT port, KZ_SYSTEMTIME* time);
KZ_API KZ_BOOL KZ_PLAY_GetPictureSize(KZ_PORT port, int32_t* width, int32_t* height);
/* Recording family: 0x1501, 0x1801, 0x1802, 0x6001, or 0. */
KZ_API int32_t KZ_PLAY_GetProductID(KZ_PORT port);

/* ---- Standalone decoder ------------------------------------------------------ */

/* Width and height must be multiples of 16; output rows are then
 * width * bytes-per-pixel long. */
KZ_API KZ_DECODER KZ_PLAY_DecInit(int32_t width, int32_t height);
KZ_API KZ_DECODER KZ_PLAY_DecInitEx(int32_t width, int32_t height, int32_t format);
KZ_API int32_t KZ_PLAY_DecFrame(KZ_DECODER decoder, const uint8_t* frame, uint8_t* output);
/* The frame starts 16 bytes into buffer. */
KZ_API int32_t KZ_PLAY_DecFrameEx(KZ_DECODER decoder, const uint8_t* buffer, uint8_t* output, int32_t flags);
KZ_API void KZ_PLAY_DecFree(KZ_DECODER decoder);

/* ---- Colour, display and snapshots -------------------------------------------- */

/* Brightness, contrast, saturation and hue of display region 0..3. */
KZ_API KZ_BOOL KZ_PLAY_SetVideoColor(KZ_PORT port, int32_t brightness, int32_t contrast, int32_t saturation,
                                     int32_t hue, int32_t region);
KZ_API KZ_BOOL KZ_PLAY_GetVideoColor(KZ_PORT port, int32_t* brightness, int32_t* contrast, int32_t* saturation,
                                     int32_t* hue, int32_t region);
/* Region 0..3 of the port's picture shown in window; source NULL = whole. */
KZ_API KZ_BOOL KZ_PLAY_SetDisplayRegion(KZ_PORT port, int32_t region, const KZ_RECT* source, KZ_HWND window,
                                        int32_t enable);
KZ_API KZ_BOOL KZ_PLAY_SetOverlayMode(KZ_PORT port, int32_t overlay, uint32_t colorKey);
KZ_API int32_t KZ_PLAY_GetOverlayMode(KZ_PORT port);
KZ_API uint32_t KZ_PLAY_GetColorKey(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_SetWindowEdge(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
KZ_API KZ_BOOL KZ_PLAY_UpdateDisplay(KZ_PORT port, int32_t a, int32_t b, int32_t c, int32_t d);
/* No effect. Alias: KZ_PLAY_RefreshPlay. */
KZ_API KZ_BOOL KZ_PLAY_GetAudioType(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_RefreshPlay(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_RealtimeRefreshPlay(KZ_PORT port);
/* Saves the picture the port showed last as a 24-bit BMP. */
KZ_API KZ_BOOL KZ_PLAY_SnapShot(KZ_PORT port, const char* fileName);
/* Writes a picture as BMP: type 258 packed YUY2 (converted to 24-bit),
 * 516 RGB32, 1026 RGB 5-6-5; lastError 2 for an empty name, 9 when the file
 * cannot be created. */
KZ_API KZ_BOOL KZ_PLAY_ConvertToBMPFile(KZ_PORT port, const uint8_t* buffer, int32_t size, int32_t width,
                                        int32_t height, int32_t type, const char* fileName);

/* ---- Global window display (no port) ------------------------------------------- */

KZ_API KZ_DISPLAY KZ_PLAY_InitDirectDraw(int32_t width, int32_t height);
KZ_API KZ_BOOL KZ_PLAY_AddWindow(KZ_DISPLAY display, KZ_HWND window, int32_t left, int32_t top, int32_t width,
                                 int32_t height);
KZ_API KZ_BOOL KZ_PLAY_DelWindow(KZ_DISPLAY display, KZ_HWND window);
KZ_API KZ_BOOL KZ_PLAY_ShowPicture(KZ_DISPLAY display, KZ_HWND window, const uint8_t* picture, int32_t width,
                                   int32_t height);
KZ_API KZ_BOOL KZ_PLAY_ShowPictureEx(KZ_DISPLAY display, const uint8_t* picture, int32_t width, int32_t height);
KZ_API int32_t KZ_PLAY_RestoreSurface(KZ_DISPLAY display);
KZ_API void KZ_PLAY_ReleaseDDraw(KZ_DISPLAY display);
KZ_API KZ_BOOL KZ_PLAY_InitDDraw(int32_t ignored);
/* No effect. Alias: KZ_PLAY_GetCaps. */
KZ_API KZ_BOOL KZ_PLAY_RealeseDDraw(void);
KZ_API KZ_BOOL KZ_PLAY_GetCaps(void);

/* ---- Sound ------------------------------------------------------------------ */

/* Starts the port's sound; only while it plays. Alias: KZ_PLAY_PlaySound. */
KZ_API KZ_BOOL KZ_PLAY_OpenSound(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_PlaySound(KZ_PORT port);
KZ_API KZ_BOOL KZ_PLAY_CloseSound(KZ_PORT port);
/* Volume 0..0xFFFF for both channels. */
KZ_API KZ_BOOL KZ_PLAY_SetVolume(KZ_PORT port, uint32_t volume);
KZ_API uint16_t KZ_PLAY_GetVolume(KZ_PORT port);
/* A port-independent A-law player. */
KZ_API KZ_WAVE KZ_PLAY_WaveOpen(void);
KZ_API KZ_BOOL KZ_PLAY_WaveWrite(KZ_WAVE wave, const uint8_t* data, int32_t length);
KZ_API KZ_BOOL KZ_PLAY_WaveReset(KZ_WAVE wave);
KZ_API KZ_BOOL KZ_PLAY_WaveClose(KZ_WAVE wave);
/* Returns the device's result code, 0 on success. */
KZ_API int32_t KZ_PLAY_WaveSetVolume(KZ_WAVE wave, uint32_t volume);
KZ_API uint32_t KZ_PLAY_WaveGetVolume(KZ_WAVE wave, uint32_t* volume);

/* ---- Calls kept for compatibility; they do nothing ------------------------------ */

KZ_API KZ_BOOL KZ_PLAY_SetFilePos(KZ_PORT port, int32_t ignored);
KZ_API int32_t KZ_PLAY_GetDisplayBuf(int32_t ignored);                 /* 20 */
KZ_API int32_t KZ_PLAY_SetDisplayRate(KZ_PORT port, int32_t ignored);  /* 25 */
KZ_API int32_t KZ_PLAY_GetFileHeadLength(KZ_PORT port);                /* 64 */
KZ_API KZ_BOOL KZ_PLAY_RigisterDrawFun(KZ_PORT port, KZ_DrawCallback callback, int32_t user);
KZ_API int32_t KZ_PLAY_GetPicQuality(KZ_PORT port, int32_t ignored);   /* 0; alias SetPicQuality */
KZ_API int32_t KZ_PLAY_SetPicQuality(KZ_PORT port, int32_t ignored);
KZ_API int32_t KZ_PLAY_GetBufferValue(int32_t a, int32_t b);           /* 1; alias SetDisplayBuf */
KZ_API int32_t KZ_PLAY_SetDisplayBuf(int32_t a, int32_t b);
KZ_API void KZ_PLAY_SetSDKThreadPriority(int32_t a, int32_t b);
KZ_API int32_t KZ_PLAY_ShowKeyFrame(int32_t a, int32_t b, int32_t c, int32_t d);  /* 1 */
KZ_API int32_t KZ_PLAY_ShowKeyFrameEx(int32_t a, int32_t b, int32_t c);           /* 1 */

#ifdef __cplusplus
}
#endif

#endif /* KZPLAYSDK_H */
