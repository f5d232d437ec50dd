/**
 * @file KZPlaySDK.h
 * @brief KZPlaySDK: playback of digital video recorder recordings and live streams.
 *
 * This header is the whole interface of the library and its manual. Every
 * function is described where it is declared: what it does, its parameters,
 * its result, the error codes it leaves for KZ_PLAY_GetLastError() and the
 * thread its callbacks run on.
 *
 * @section kz_ports Ports
 *
 * The library drives up to 128 player ports. Most calls take a port
 * reference as their first argument: a port number 0..127, or the handle that
 * KZ_PLAY_OpenFileEx() or KZ_PLAY_OpenStreamEx() returned. A port opened by
 * number answers to its number and to its handle; a port opened through an
 * Ex call answers to its handle only, and after its close to neither until
 * KZ_PLAY_OpenFile() or KZ_PLAY_OpenStream() opens it by number again. A
 * reference that does not resolve (-1, 128, an unknown or closed handle)
 * makes the call return its failure value at once (0, or 0.0 for the
 * floating-point queries) without touching anything.
 *
 * A typical session: KZ_PLAY_OpenFile(), KZ_PLAY_SetDecCallBack() or
 * KZ_PLAY_SetDisplayCallBack() if the application wants the pictures,
 * KZ_PLAY_Play(), then control calls (KZ_PLAY_Pause(), KZ_PLAY_Fast(),
 * KZ_PLAY_SetPlayTime(), ...) and queries, and finally KZ_PLAY_CloseFile().
 *
 * @section kz_conventions Conventions
 *
 *  - Windows: every function and callback is __stdcall with 32-bit
 *    arguments; window handles are HWND. Linux: plain C calls; a window is
 *    an X11 Window id on the display named by DISPLAY. Declare callbacks
 *    with KZ_CALLBACK, which names the right convention on both:
 *    `void KZ_CALLBACK OnPicture(int32_t port, ...)`.
 *  - #KZ_BOOL results: 1 success, 0 failure. After a failure on a port,
 *    KZ_PLAY_GetLastError() tells why, for the calls whose entries name error
 *    codes; every other call leaves the port's code as it was.
 *  - Times are milliseconds; play times and frame numbers are relative to
 *    the first frame of the file or stream, unsigned 32-bit.
 *  - Strings are NUL-terminated; file names are 8-bit (ANSI on Windows, bytes
 *    as the file system takes them on Linux), at most 255 characters.
 *  - Pointers given to the library are read during the call only, unless an
 *    entry says otherwise. Pointers handed to callbacks are valid only
 *    during the callback.
 *  - The user values given with callbacks (KZ_USER) are handed back unchanged;
 *    they are pointer-wide, 32-bit in the 32-bit DLL.
 *
 * @section kz_threads Threads
 *
 * Every function may be called from any thread, concurrently with any other
 * function on the same or another port, and from inside the library's own
 * callbacks. Opening and closing one port from two threads at once makes one
 * of them fail at once (it never waits). No C++ exception leaves a function.
 *
 * Callbacks run on threads of the library:
 *  - the frame, display and decode callbacks (pictures) run on the port's
 *    play thread, started by KZ_PLAY_Play(), or on the caller's thread
 *    inside KZ_PLAY_DecodeOneFrame();
 *  - the decode callback's sound blocks run on the port's sound thread,
 *    started by KZ_PLAY_OpenSound();
 *  - the index callback runs on the reader's index thread, started when a
 *    file is opened;
 *  - the stream buffer's low-water callback runs on the reader's own parse
 *    thread in the stream modes; in file mode on the thread that takes the
 *    next frame: the play thread, or the application's thread inside a seek.
 *
 * A callback that blocks holds up its thread: a blocked play thread stops
 * the pictures. A close waits for it a bounded time (about 100 ms) and then
 * returns; the callback may still finish afterwards, and the library touches
 * nothing of the closed port once it has.
 *
 * @section kz_questions Questions new users ask
 *
 *  - *Playing without a window*: KZ_PLAY_Play(port, 0) plays headless. The
 *    pictures are decoded and paced as usual and reach the callbacks; they
 *    are just not shown.
 *  - *Knowing the end without a window*: the end of a file pauses the port
 *    and sets the play time to the duration, so
 *    KZ_PLAY_GetPlayTime() == KZ_PLAY_GetFileTimeMilliSec() (and
 *    KZ_PLAY_GetPlayPos() == 1.0) says the end was reached. Poll it from a
 *    timer of the application (it becomes true after the last picture's
 *    callbacks have run). With a window, KZ_PLAY_SetFileEndMsg() posts a
 *    message instead.
 *  - *Time and number of a picture*: FrameInfo.stamp is the port's play time
 *    when the callback runs, which is the time of that picture during file
 *    and paced-stream playback (in stream open mode 1 and in
 *    KZ_PLAY_DecodeOneFrame() the play time does not advance). The decode
 *    callback carries no frame number; call KZ_PLAY_GetCurrFrameNum() from
 *    inside the callback for it.
 *  - *Speeds*: KZ_PLAY_Fast() and KZ_PLAY_Slow() step through 2, 4, 8 and 16
 *    times and then start again at 2; KZ_PLAY_SetPlaySpeed() takes any factor.
 *    No frame is skipped at a high speed: every frame is decoded and shown,
 *    and when the machine cannot keep up playback simply runs as fast as it
 *    can.
 *  - *Sound in the decode callback*: sound blocks reach the decode callback
 *    only after KZ_PLAY_OpenSound(), and only while the port plays at normal
 *    speed (1x, neither fast nor slow, not paused).
 *  - *User values*: the values handed to KZ_PLAY_SetDecCallBackEx(),
 *    KZ_PLAY_SetSourceBufferCB() and KZ_PLAY_SetIndexInfoCallBack() come
 *    back unchanged; they are KZ_USER, pointer-wide (pointer-wide, see KZ_USER),
 *    so a pointer may be passed.
 */
#ifndef KZPLAYSDK_H
#define KZPLAYSDK_H

#include <stdint.h>

/** @cond KZ_PLATFORM_PLUMBING */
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
/** @endcond */

/**
 * @name Version
 * The library's version, the same four numbers as KZ_PLAY_GetSdkVersion()
 * returns (one byte each, most significant first) and as the project's
 * version. KZPLAYSDK_ABI_VERSION is the number in the shared library's
 * SONAME (libKZPlaySDK.so.1); it changes only when the binary interface
 * breaks.
 * @{
 */
/** Major version. */
#define KZPLAYSDK_VERSION_MAJOR 5
/** Minor version. */
#define KZPLAYSDK_VERSION_MINOR 21
/** Patch level. */
#define KZPLAYSDK_VERSION_PATCH 1
/** Build number. */
#define KZPLAYSDK_VERSION_BUILD 32
/** The four numbers packed as KZ_PLAY_GetSdkVersion() returns them: 0x05150120. */
#define KZPLAYSDK_VERSION                                                 \
  ((KZPLAYSDK_VERSION_MAJOR << 24) | (KZPLAYSDK_VERSION_MINOR << 16) | \
   (KZPLAYSDK_VERSION_PATCH << 8) | KZPLAYSDK_VERSION_BUILD)
/** Version of the binary interface: the number of the SONAME. */
#define KZPLAYSDK_ABI_VERSION 1
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/** A 32-bit truth value: 1 success, 0 failure. */
typedef int32_t KZ_BOOL;
/** A port reference: port number 0..127 or a handle from an Ex open. */
typedef int32_t KZ_PORT;

/**
 * A user value handed to a callback unchanged: pointer-wide, so that a C or
 * Python caller can pass a pointer. It is 32 bits in the 32-bit DLL (the
 * width its exports always had) and 64 bits in the 64-bit library.
 */
#if defined(_WIN32) && !defined(_WIN64)
typedef int32_t KZ_USER;
#else
typedef intptr_t KZ_USER;
#endif

#ifdef _WIN32
typedef struct HWND__* KZ_HWND;
#else
/** A window: HWND on Windows, an X11 Window id on Linux. */
typedef unsigned long KZ_HWND;
#endif

/** Standalone decoder made by KZ_PLAY_DecInit(): an opaque handle. */
typedef struct KZ_Decoder* KZ_DECODER;
/** Global window display made by KZ_PLAY_InitDirectDraw(): an opaque handle. */
typedef struct KZ_DrawContext* KZ_DISPLAY;
/** Port-independent A-law player made by KZ_PLAY_WaveOpen(): an opaque handle. */
typedef struct KZ_WavePlayer* KZ_WAVE;

/** What the decode callback receives with each picture or sound block. */
typedef struct FrameInfo {
  int32_t width;     /**< picture width, 0 for sound */
  int32_t height;    /**< picture height, 0 for sound */
  int32_t stamp;     /**< the port's play time in ms when the callback runs (no frame number is given) */
  int32_t type;      /**< KZ_FRAME_YUY2, KZ_FRAME_YV12 or KZ_FRAME_AUDIO */
  int32_t frameRate; /**< 25 for video, 0 for sound */
} FrameInfo;

/** FrameInfo.type: packed 4:2:2 Y0 Cb Y1 Cr, width * height * 2 bytes. */
#define KZ_FRAME_YUY2 258
/** FrameInfo.type: planar 4:2:0: Y, then Cb, then Cr; width * height * 3 / 2 bytes. */
#define KZ_FRAME_YV12 256
/** FrameInfo.type: sound bytes as recorded (A-law or G.722), not decoded samples. */
#define KZ_FRAME_AUDIO 1538

/** One entry of a key-frame index, and the position the key-frame lookups
 * return. */
typedef struct KeyFrameEntry {
  uint32_t fileOffset;  /**< byte offset of the key frame's chunk in the file */
  uint32_t frameNumber; /**< the key frame's number as recorded */
  uint32_t timeStamp;   /**< the key frame's time stamp in ms as recorded */
} KeyFrameEntry;

/** Date and time a recording starts; same layout as Windows' SYSTEMTIME. */
typedef struct KZ_SYSTEMTIME {
  uint16_t wYear;         /**< full year, e.g. 2007 */
  uint16_t wMonth;        /**< 1..12 */
  uint16_t wDayOfWeek;    /**< 0..6, 0 Sunday */
  uint16_t wDay;          /**< 1..31 */
  uint16_t wHour;         /**< 0..23 */
  uint16_t wMinute;       /**< 0..59 */
  uint16_t wSecond;       /**< 0..59 */
  uint16_t wMilliseconds; /**< 0..999 */
} KZ_SYSTEMTIME;

/** A rectangle in pixels; same layout as Windows' RECT. */
typedef struct KZ_RECT {
  int32_t left;   /**< first column */
  int32_t top;    /**< first row */
  int32_t right;  /**< column after the last */
  int32_t bottom; /**< row after the last */
} KZ_RECT;

/** @name Picture formats of KZ_PLAY_DecInitEx()
 * @{ */
#define KZ_FORMAT_YUY2 0x102   /**< packed 4:2:2, Y0 Cb Y1 Cr, 2 bytes per pixel */
#define KZ_FORMAT_RGB32 0x204  /**< B G R and a scaled luma byte, 4 bytes per pixel */
#define KZ_FORMAT_RGB24 0x303  /**< B G R, 3 bytes per pixel */
#define KZ_FORMAT_RGB565 0x402 /**< little-endian R5 G6 B5, 2 bytes per pixel */
#define KZ_FORMAT_RGB555 0x502 /**< little-endian 0 R5 G5 B5, 2 bytes per pixel */
/** @} */

/**
 * Codes that KZ_PLAY_GetLastError() reports. The opens reset the port's code
 * to #KZ_ERR_NONE when they start; KZ_PLAY_ConvertToBMPFile() sets its own
 * two. KZ_ErrorText() gives a short English text for each.
 */
typedef enum KZ_ERROR {
  /** No error. Also what a failed open of a file that no reader recognises
   * (neither a known magic nor chunks of a known family) leaves: the call
   * returns 0 and the code stays 0. */
  KZ_ERR_NONE = 0,
  /** The reader was given no file name. The port itself reports an empty
   * name as #KZ_ERR_EMPTY_NAME first, so this code is rarely seen. */
  KZ_ERR_NO_PATH = 1,
  /** The recording could not be opened for reading (it does not exist, or
   * permissions). KZ_PLAY_ConvertToBMPFile() uses the same number for an
   * empty output file name. */
  KZ_ERR_CANNOT_OPEN = 2,
  /** The first bytes of the recording could not be read (QFR and PALOR
   * families), or there was no memory for the frame table (R520 family). */
  KZ_ERR_FIRST_READ = 3,
  /** The recording is not what its family needs: a wrong magic (PALOR), a
   * failing seek to its last 16384 bytes (QFR), a frame table shorter than
   * 32768 bytes (R520). */
  KZ_ERR_BAD_FILE = 4,
  /** A seek near the end of the recording failed while its last frame was
   * looked for (PALOR family). */
  KZ_ERR_END_SEEK = 5,
  /** KZ_PLAY_ConvertToBMPFile(): the output file could not be created. */
  KZ_ERR_BMP_NOT_CREATED = 9,
  /** The recording holds no key frame before its end: nothing in it can be
   * decoded. */
  KZ_ERR_NO_KEY_FRAME = 15,
  /** The file name given to KZ_PLAY_OpenFile() or KZ_PLAY_OpenFileEx() is
   * empty. */
  KZ_ERR_EMPTY_NAME = 101,
  /** The recording's first key frame has a larger frame number or time stamp
   * than its last frame (QFR family): the file is damaged or cut. */
  KZ_ERR_FIRST_AFTER_LAST = 108,
  /** Pull API: the input is no recording of a known family. */
  KZ_ERR_NOT_RECORDING = 200,
  /** Pull API: a null handle or pointer, or a value outside its range. */
  KZ_ERR_ARGUMENT = 201,
  /** Pull API: memory ran short. */
  KZ_ERR_NO_MEMORY = 202,
  /** Pull API: reading the input failed (the file or the read callback). */
  KZ_ERR_READ = 203,
  /** Pull API, pushed input: nothing complete yet; push more bytes. */
  KZ_ERR_AGAIN = 204,
  /** Pull API: the end of the input; every packet has been read. */
  KZ_ERR_END = 205,
  /** Pull API: pushed input cannot seek or be indexed. */
  KZ_ERR_NOT_SEEKABLE = 206,
  /** Pull API: no key frame at or before the seek target. */
  KZ_ERR_NO_TARGET = 207,
  /** Pull API: the frame's length word claims more bytes than the packet holds. */
  KZ_ERR_FRAME_LENGTH = 208,
  /** Pull API: the decoder refused the frame (a bad frame word or picture size). */
  KZ_ERR_UNDECODABLE = 209,
  /** Pull API: an output format the call does not know. */
  KZ_ERR_FORMAT = 210,
  /** Pull API: a sound packet for a decoder of a family without sound. */
  KZ_ERR_NO_SOUND = 211
} KZ_ERROR;

/**
 * A short English text for an error code of KZ_PLAY_GetLastError().
 *
 * An inline helper of this header, not a function of the library.
 *
 * @param code  a #KZ_ERROR code, or any other value
 * @return a static NUL-terminated string; "unknown error" for other values.
 *         The #KZ_ERR_CANNOT_OPEN text names both meanings of code 2.
 */
static inline const char* KZ_ErrorText(int code) {
  switch (code) {
    case KZ_ERR_NONE: return "no error (or a file no reader recognises)";
    case KZ_ERR_NO_PATH: return "no file name";
    case KZ_ERR_CANNOT_OPEN: return "file cannot be opened (or empty BMP file name)";
    case KZ_ERR_FIRST_READ: return "first bytes cannot be read";
    case KZ_ERR_BAD_FILE: return "not a valid recording of its family";
    case KZ_ERR_END_SEEK: return "seek near the end of the file failed";
    case KZ_ERR_BMP_NOT_CREATED: return "BMP file cannot be created";
    case KZ_ERR_NO_KEY_FRAME: return "no key frame in the recording";
    case KZ_ERR_EMPTY_NAME: return "empty file name";
    case KZ_ERR_FIRST_AFTER_LAST: return "first key frame lies after the last frame";
    case KZ_ERR_NOT_RECORDING: return "not a recording of a known family";
    case KZ_ERR_ARGUMENT: return "invalid argument";
    case KZ_ERR_NO_MEMORY: return "out of memory";
    case KZ_ERR_READ: return "reading the input failed";
    case KZ_ERR_AGAIN: return "more input needed";
    case KZ_ERR_END: return "end of the recording";
    case KZ_ERR_NOT_SEEKABLE: return "pushed input cannot seek";
    case KZ_ERR_NO_TARGET: return "no key frame at or before the target";
    case KZ_ERR_FRAME_LENGTH: return "frame claims more bytes than it holds";
    case KZ_ERR_UNDECODABLE: return "the decoder refused the frame";
    case KZ_ERR_FORMAT: return "unknown output format";
    case KZ_ERR_NO_SOUND: return "the recording's family carries no sound";
    default: return "unknown error";
  }
}

/**
 * Called with every picture shown (KZ_PLAY_SetSnapShotCallBack()), on the
 * play thread, after the on-screen text was drawn and before the picture is
 * presented.
 * @param port       the port number (also for ports opened by handle)
 * @param byteCount  width * height * 2
 * @param picture    packed 4:2:2 (Y0 Cb Y1 Cr), 2 * width bytes per row, top row first
 * @param width      picture width in pixels
 * @param height     picture height in rows
 * @param type       always #KZ_FRAME_YUY2
 */
typedef void(KZ_CALLBACK* KZ_FrameCallback)(int32_t port, int32_t byteCount, uint8_t* picture, int32_t width,
                                             int32_t height, int32_t type);
/**
 * Called with every picture shown (KZ_PLAY_SetDisplayCallBack()), on the
 * play thread, after the frame callback.
 * @param port        the port number
 * @param picture     packed 4:2:2, as for #KZ_FrameCallback
 * @param byteCount   width * height * 2
 * @param width       picture width in pixels
 * @param height      picture height in rows
 * @param playTimeMs  the port's play time when the callback runs
 * @param type        always #KZ_FRAME_YUY2
 * @param reserved    always 0
 */
typedef void(KZ_CALLBACK* KZ_DisplayCallback)(int32_t port, uint8_t* picture, int32_t byteCount, int32_t width,
                                               int32_t height, int32_t playTimeMs, int32_t type, int32_t reserved);
/**
 * Called with every picture shown, on the play thread, and with every sound
 * block played, on the sound thread (KZ_PLAY_SetDecCallBack(),
 * KZ_PLAY_SetDecCallBackEx()).
 * @param port       the port number
 * @param data       the picture (packed or planar, see info->type) or the sound bytes
 * @param byteCount  bytes at data
 * @param info       size, play time and kind of the data
 * @param user1      first user value (0 for sound blocks)
 * @param user2      second user value (0 for sound blocks)
 */
typedef void(KZ_CALLBACK* KZ_DecCallback)(int32_t port, uint8_t* data, int32_t byteCount, FrameInfo* info,
                                           KZ_USER user1, KZ_USER user2);
/**
 * Called once when the stream data waiting to be parsed falls below the
 * threshold of KZ_PLAY_SetSourceBufferCB().
 * @param port            the port number
 * @param remainingBytes  bytes still waiting in the stream buffer
 * @param user1           first user value
 * @param user2           second user value
 */
typedef void(KZ_CALLBACK* KZ_SourceBufferCallback)(int32_t port, uint32_t remainingBytes, KZ_USER user1,
                                                    KZ_USER user2);
/**
 * Called on the index thread once the key-frame index of an opened file is
 * complete (KZ_PLAY_SetIndexInfoCallBack()); seeks work from then on.
 * @param port  the port number
 * @param user  the user value
 */
typedef void(KZ_CALLBACK* KZ_IndexCallback)(int32_t port, KZ_USER user);
/**
 * A drawing function accepted by KZ_PLAY_RigisterDrawFun() and never called.
 * @param port  the port number
 * @param dc    a drawing context
 * @param user  the user value
 */
typedef void(KZ_CALLBACK* KZ_DrawCallback)(int32_t port, void* dc, KZ_USER user);

/* ---- Version and errors -------------------------------------------------- */

/**
 * The library's version: 85262624 (0x05150120, #KZPLAYSDK_VERSION).
 * @param port  any port reference that resolves
 * @return the version for a port that resolves, whether or not anything is
 *         open on it; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_GetSdkVersion(KZ_PORT port);
/**
 * The code of the port's last failure (#KZ_ERROR).
 * @param port  port reference
 * @return the code, 0 when none; 0 for a port that does not resolve.
 *
 * Error code: none set (reading does not clear it).
 */
KZ_API int32_t KZ_PLAY_GetLastError(KZ_PORT port);

/* ---- Files ----------------------------------------------------------------- */

/**
 * Opens a recording file on a port given by number.
 *
 * The family (QFR, PALOR, R520) is recognised from the file's contents, the
 * file's figures are read, and, unless switched off with
 * KZ_PLAY_SetIndexThread(), an index thread starts scanning for key frames
 * (seeks work once it has finished; KZ_PLAY_SetIndexInfoCallBack() tells
 * when). Nothing plays until KZ_PLAY_Play(). The port then answers to its
 * number and to its handle. A file or stream already open on the port is
 * closed first.
 *
 * @param port      port number 0..127 (not a handle; other values fail)
 * @param fileName  the recording's file name
 * @return 1 opened; 0 when the port is busy opening or closing on another
 *         thread, the name is empty, no reader recognises the file or the
 *         reader cannot open it.
 *
 * Error codes: #KZ_ERR_NONE at the start of every attempt and for a file no
 * reader recognises; #KZ_ERR_EMPTY_NAME; the reader's codes
 * #KZ_ERR_CANNOT_OPEN, #KZ_ERR_FIRST_READ, #KZ_ERR_BAD_FILE,
 * #KZ_ERR_END_SEEK, #KZ_ERR_NO_KEY_FRAME, #KZ_ERR_FIRST_AFTER_LAST.
 *
 * Threads: the index callback runs on the index thread this call starts.
 */
KZ_API KZ_BOOL KZ_PLAY_OpenFile(int32_t port, const char* fileName);
/**
 * Opens a recording on the first free port that takes it.
 *
 * Tries the open of KZ_PLAY_OpenFile() on every free port in turn until one
 * succeeds. The port then answers only to the returned handle.
 *
 * @param fileName  the recording's file name
 * @return the port's handle (never 0..128, never -1), or 0 when every port
 *         is in use or every attempt failed.
 *
 * Error codes: as KZ_PLAY_OpenFile(), left on every port tried.
 */
KZ_API int32_t KZ_PLAY_OpenFileEx(const char* fileName);
/**
 * Closes the file open on the port: stops its sound, its threads and its
 * reader, and frees the port for the Ex opens.
 *
 * Waits a bounded time (about 100 ms) for each thread, also when a callback
 * blocks it. A stream is closed with KZ_PLAY_CloseStream(), not here.
 *
 * @param port  port reference
 * @return 1 for a port that resolves (also when nothing was open or a stream
 *         is open); 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_CloseFile(KZ_PORT port);
/**
 * Opens fileName on a spare player that is never a port, and closes it
 * again; it searches nothing and touches no port.
 * @param fileName  a file name
 * @param arg2      decides the result
 * @param arg3      ignored
 * @param arg4      ignored
 * @return 0 when arg2 is 0, else 1.
 *
 * Error code: none set on any port.
 */
KZ_API int32_t KZ_PLAY_SearchPicture(const char* fileName, int32_t arg2, int32_t arg3, int32_t arg4);

/* ---- Playback control ------------------------------------------------------- */

/**
 * Starts or resumes playback.
 *
 * On a port that is open and not playing: starts its threads and plays from
 * the start at normal speed into window. On a playing port (paused, fast or
 * slow): resumes at normal speed. Pictures are paced by their time stamps.
 * Without a window (0) the port plays headless: pictures still reach the
 * callbacks.
 *
 * @param port    port reference
 * @param window  the window to show the pictures in; 0: none at the start,
 *                the current one on a resume
 * @return 1 for a port that resolves (also when nothing is open); 0 otherwise.
 *
 * Error code: none set.
 *
 * Threads: the frame, display and decode callbacks run on the play thread
 * started here.
 */
KZ_API KZ_BOOL KZ_PLAY_Play(KZ_PORT port, KZ_HWND window);
/**
 * Prepares playback as KZ_PLAY_Play() does, but starts no play thread: the
 * application decodes and shows frames itself with KZ_PLAY_DecodeOneFrame().
 * @param port    port reference
 * @param window  the window KZ_PLAY_DecodeOneFrame() shows pictures in, or 0
 * @return 1 when something is open on the port; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_PlayEx(KZ_PORT port, KZ_HWND window);
/**
 * Pauses: no new frame is shown, the last picture stays. KZ_PLAY_Play()
 * resumes. A stream in open mode 1 keeps showing frames (only its sound stops).
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_Pause(KZ_PORT port);
/**
 * Stops playback and the sound; the file or stream stays open.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_Stop(KZ_PORT port);
/**
 * Doubles the speed towards fast playback: 2, 4, 8, 16 times, then 2 again;
 * from slow playback it starts again at 2. Resumes a paused port. No frame
 * is skipped at any speed; sound plays only at normal speed.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_Fast(KZ_PORT port);
/**
 * Doubles the speed towards slow playback: 1/2, 1/4, 1/8, 1/16, then 1/2
 * again; from fast playback it starts again at 1/2. Resumes a paused port.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_Slow(KZ_PORT port);
/**
 * Sets the speed factor directly. Any factor of 1 or more is taken; the
 * pause state is kept. Even (1, 0) counts as fast playback, so no sound
 * plays until KZ_PLAY_Play() resumes at normal speed. A fast factor above 16
 * plays flat out: each frame is decoded, shown and called back as soon as
 * the one before is done, never waiting for its time. A slow factor paces
 * as asked, however large.
 * @param port      port reference
 * @param speed     the factor, 1 or more
 * @param slowFlag  1: play speed times slower; 0: speed times faster
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetPlaySpeed(KZ_PORT port, int32_t speed, int32_t slowFlag);
/**
 * Shows one more frame as soon as it is due, then pauses. Does nothing at
 * the end of a file (when no frame is left to show).
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_OneByOne(KZ_PORT port);
/**
 * Second name of KZ_PLAY_OneByOne(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_OneByOne().
 */
KZ_API KZ_BOOL KZ_PLAY_PlayBySingleFrame(KZ_PORT port);
/**
 * Shows the frame before the current one, decoding forward from the key
 * frame before it, and pauses. Needs a playing port and a complete index;
 * otherwise nothing moves.
 * @param port  port reference
 * @return 1 for a port that resolves (whether or not it stepped); 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_OneByOneBack(KZ_PORT port);
/**
 * Second name of KZ_PLAY_OneByOneBack(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_OneByOneBack().
 */
KZ_API KZ_BOOL KZ_PLAY_PlayBySingleFrameBack(KZ_PORT port);
/**
 * Posts message to window each time the end of the file (or of a paced
 * stream) is reached, with the port's number (or, for a port opened by
 * handle, its handle) as wParam and lParam. On Linux the message is an X11
 * ClientMessage of type KZ_PLAY_MESSAGE: data.l[0] message, l[1] wParam,
 * l[2] lParam. The message is posted, never sent: the window procedure runs
 * later in the window's own thread.
 * @param port     port reference
 * @param window   the receiving window; 0 turns the message off
 * @param message  the message number (WM_USER and above on Windows)
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetFileEndMsg(KZ_PORT port, KZ_HWND window, uint32_t message);

/* ---- Positioning and key-frame index --------------------------------------- */

/**
 * Seeks to the key frame at or before ms (the first key frame for an ms
 * before it) and shows it; playback goes on from there. Needs a playing
 * port (paused is fine) and a complete index.
 * @param port  port reference
 * @param ms    play time in ms
 * @return 1 moved; 0 when the port does not play, the index is not complete,
 *         another seek runs, or ms lies at or after the last key frame's time.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetPlayTime(KZ_PORT port, uint32_t ms);
/**
 * Second name of KZ_PLAY_SetPlayTime(): the same function.
 * @param port  port reference
 * @param ms    play time in ms
 * @return as KZ_PLAY_SetPlayTime().
 */
KZ_API KZ_BOOL KZ_PLAY_SetPlayedTimeEx(KZ_PORT port, uint32_t ms);
/**
 * Seeks to a position of the duration, as KZ_PLAY_SetPlayTime() does with
 * position * duration.
 * @param port      port reference
 * @param position  0.0 .. 1.0
 * @return 1 moved; 0 as KZ_PLAY_SetPlayTime(), for a position whose time
 *         lies within 40 ms of the end, and for one below 0 or not a number.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetPlayPos(KZ_PORT port, float position);
/**
 * Seeks to exactly this frame, shows it, and continues at normal speed in
 * the pause state the port had. A frame past the last one lands on the
 * last. However much sound or damage lies before the frame, the seek reads
 * on to it or to the end of the file; it never reports another frame.
 * @param port   port reference
 * @param frame  frame number relative to the first frame
 * @return 1 landed on the frame; 0 when the port does not play, the index is
 *         not complete, or the frame could not be reached.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetCurrentFrameNum(KZ_PORT port, uint32_t frame);
/**
 * The play position: play time / duration.
 * @param port  port reference
 * @return 0.0 .. 1.0 (1.0 at the end; never more for a file, whose play
 *         time stays within its duration); 0.0 when nothing is open, the
 *         recording lasts no time, or the port does not resolve.
 *
 * Error code: none set.
 */
KZ_API float KZ_PLAY_GetPlayPos(KZ_PORT port);
/**
 * The play time: the time of the frame last shown, relative to the first
 * frame, for a file at most its duration; the duration once the end was
 * reached.
 * @param port  port reference
 * @return ms; 0 when nothing is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetPlayTime(KZ_PORT port);
/**
 * Second name of KZ_PLAY_GetPlayTime(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_GetPlayTime().
 */
KZ_API uint32_t KZ_PLAY_GetPlayedTimeEx(KZ_PORT port);
/**
 * The key frame at or before value, from the port's index.
 * @param port      port reference
 * @param value     a frame number (mode 1) or a time stamp in ms (any other mode), as recorded
 * @param mode      1 compares frame numbers, anything else times
 * @param position  receives the entry
 * @return 1 found; 0 when nothing is open, position is null, the index is
 *         not complete or empty, value lies before the first entry, or no
 *         entry lies beyond value (the last entry is never answered).
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_GetKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position);
/**
 * Second name of KZ_PLAY_GetKeyFramePos(): the same function.
 * @param port      port reference
 * @param value     a frame number or a time stamp
 * @param mode      1 compares frame numbers, anything else times
 * @param position  receives the entry
 * @return as KZ_PLAY_GetKeyFramePos().
 */
KZ_API KZ_BOOL KZ_PLAY_GetPriorKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position);
/**
 * The key frame at or after value, from the port's index.
 * @param port      port reference
 * @param value     a frame number (mode 1) or a time stamp in ms (any other mode), as recorded
 * @param mode      1 compares frame numbers, anything else times
 * @param position  receives the entry
 * @return 1 found; 0 when nothing is open, position is null, the index is
 *         not complete or empty, or no entry is at or after value.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_GetNextKeyFramePos(KZ_PORT port, uint32_t value, int32_t mode, KeyFrameEntry* position);
/**
 * The reader's own key-frame search in the file (QFR and PALOR families).
 * It reads with a handle of its own and never holds up playback.
 * @param port      port reference
 * @param target    where to search from
 * @param position  receives the key frame's offset
 * @param size      receives its size
 * @return the reader's result: 1 found, 0 not; the R520 family returns 1
 *         and leaves the outputs alone.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_GetKeyFramePosJD(KZ_PORT port, uint32_t target, uint32_t* position, uint32_t* size);
/**
 * The reader's own walk to the next chunk of the file (QFR and PALOR families).
 * It reads with a handle of its own and never holds up playback.
 * @param port      port reference
 * @param position  receives the chunk's offset
 * @param size      receives its size
 * @param kind      receives its kind
 * @return the reader's result: 1 found, 0 not; the R520 family returns 1
 *         and leaves the outputs alone.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_GetNextFramePosJD(KZ_PORT port, uint32_t* position, uint32_t* size, uint32_t* kind);
/**
 * Copies the key-frame index out, 12 bytes per entry. Answers at once
 * while the port plays: it never waits for a picture being shown.
 * @param port    port reference
 * @param buffer  receives the entries; may be null when *length is 0
 * @param length  in: the buffer's size in bytes, 0 to ask; out: the bytes
 *                the index needs (when asked)
 * @return 1 for a port that resolves (also when the index was not complete
 *         or the buffer too small, and nothing was copied; the R520 family
 *         copies nothing and leaves *length as it was); 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_GetIndexInfo(KZ_PORT port, KeyFrameEntry* buffer, uint32_t* length);
/**
 * Hands a saved key-frame index (from KZ_PLAY_GetIndexInfo()) to the port's
 * reader, so seeks work without waiting for the index thread, which it
 * stops. Ignored once the port's index is complete, for null entries with a
 * count, and by the R520 family (its index is the file's frame table). QFR
 * entries whose first frame number and time are both non-zero are taken as
 * recorded and made relative to the first key frame.
 * @param port     port reference
 * @param entries  the entries, in ascending order
 * @param count    how many
 * @return 1 for a port that resolves, also when the index was ignored; 0 for
 *         a count above 0xFFFFFFFF / 12 (more than any caller can hold) or a
 *         port that does not resolve.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetIndexInfo(KZ_PORT port, const KeyFrameEntry* entries, uint32_t count);
/**
 * Sets the callback that tells when the key-frame index of the next file
 * opened on the port is complete.
 * @param port      port reference
 * @param callback  the callback, or null for none
 * @param user      handed back to the callback (pointer-wide, see KZ_USER)
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 *
 * Threads: the callback runs on the reader's index thread.
 */
KZ_API KZ_BOOL KZ_PLAY_SetIndexInfoCallBack(KZ_PORT port, KZ_IndexCallback callback, KZ_USER user);
/**
 * Switches the background key-frame scan on or off for the files opened
 * later on every port. Without it, seeks fail until KZ_PLAY_SetIndexInfo()
 * hands in an index.
 * @param enable  1 on (the default), 0 off
 * @return 1.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_EnableIndexThread(int32_t enable);
/**
 * The same for one port, or for every port with port -1.
 * @param enable    1 on, 0 off
 * @param reserved  ignored
 * @param port      port reference, or -1 for all
 * @return 1 for -1 or a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetIndexThread(int32_t enable, int32_t reserved, KZ_PORT port);

/* ---- Stream input ----------------------------------------------------------- */

/**
 * Chooses how the next stream opened on the port plays. Call it before
 * KZ_PLAY_OpenStream().
 * @param port  port reference
 * @param mode  1 (default): frames shown as they arrive, at most one per
 *              33 ms, no pause; 2: paced by their time stamps, with pause,
 *              speed and single steps
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetStreamOpenMode(KZ_PORT port, int32_t mode);
/**
 * The port's open mode.
 * @param port  port reference
 * @return 0 file, 1 stream, 2 paced stream; 0 for a port that does not resolve.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_GetStreamOpenMode(KZ_PORT port);
/**
 * Opens the port for data the application pushes (a recorder's live stream).
 *
 * The family is recognised from the first bytes of header ("KZTMQFR ",
 * "PALORQFR", "KZTMR520"). KZ_PLAY_Play() then starts the reader; data
 * pushed before it is refused.
 *
 * @param port          port reference
 * @param header        the first bytes the recorder sends; null: the call
 *                      succeeds but opens nothing
 * @param headerLength  bytes at header
 * @param bufferSize    accepted and unused
 * @return 1 opened (or null header); 0 for an unrecognised header or a port
 *         busy opening or closing on another thread.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_OpenStream(KZ_PORT port, const uint8_t* header, uint32_t headerLength, uint32_t bufferSize);
/**
 * KZ_PLAY_OpenStream() on the first free port that takes it; the port then
 * answers only to the returned handle.
 * @param header        the first bytes the recorder sends
 * @param headerLength  bytes at header
 * @param bufferSize    accepted and unused
 * @return the port's handle, or -1 when every port is in use or no port
 *         took the header.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_OpenStreamEx(const uint8_t* header, uint32_t headerLength, uint32_t bufferSize);
/**
 * Ends the stream open on the port; frees the port for the Ex opens.
 * @param port  port reference
 * @return 1 for a port that resolves (also when no stream was open); 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_CloseStream(KZ_PORT port);
/**
 * Pushes a block of stream data. The block is copied; it never waits for room.
 * @param port    port reference
 * @param data    the bytes
 * @param length  how many
 * @param flag    passed on, unused
 * @return 1 taken; 0 refused (no stream open, not yet playing, or the
 *         buffer too full: push the same block again later).
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_InputData(KZ_PORT port, const uint8_t* data, uint32_t length, int32_t flag);
/**
 * Tells the port that the stream's input has ended: no block follows the
 * last one pushed. The last chunk is then complete without the next chunk's
 * header, so every frame pushed is shown; without this call the newest frame
 * waits for a successor. In open mode 2 the end is reported as a file's end
 * is (the port pauses; KZ_PLAY_SetFileEndMsg()). The mark stays until the
 * stream is closed; push nothing after it.
 * @param port  port reference
 * @return 1 for a port with a stream open; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_EndInput(KZ_PORT port);
/**
 * Pushes a block as KZ_PLAY_InputData() does, but returns 1 whether or not
 * it was taken.
 * @param port    port reference
 * @param data    the bytes
 * @param length  how many
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_InputVideoData(KZ_PORT port, const uint8_t* data, uint32_t length);
/**
 * Second name of KZ_PLAY_InputVideoData(): the same function (video and
 * sound travel in the same stream).
 * @param port    port reference
 * @param data    the bytes
 * @param length  how many
 * @return as KZ_PLAY_InputVideoData().
 */
KZ_API KZ_BOOL KZ_PLAY_InputAudioData(KZ_PORT port, const uint8_t* data, uint32_t length);
/**
 * Pushes a block as KZ_PLAY_InputData() does.
 * @param port    port reference
 * @param data    the bytes
 * @param length  how many
 * @return 1 taken; 0 refused.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_DecodeAudioFrame(KZ_PORT port, const uint8_t* data, uint32_t length);
/**
 * Decodes one complete video chunk ("00dc" header and payload) held by the
 * application, runs the frame callbacks and shows it, on the caller's
 * thread. Meant for ports started with KZ_PLAY_PlayEx().
 * @param port      port reference
 * @param data      the chunk
 * @param length    its bytes; a chunk longer than length is refused
 * @param reserved  ignored
 * @return 1 shown (or handed to the decode callback only, when one is set);
 *         0 refused, or decoded before any KZ_PLAY_Play() / KZ_PLAY_PlayEx()
 *         (the callbacks still ran).
 *
 * Error code: none set.
 *
 * Threads: the frame, display and decode callbacks run on the caller's thread.
 */
KZ_API KZ_BOOL KZ_PLAY_DecodeOneFrame(KZ_PORT port, const uint8_t* data, uint32_t length, int32_t reserved);
/**
 * Bytes pushed and not yet played (in file mode: the file data read ahead).
 * @param port  port reference
 * @return bytes; 0 unless the port is open and playing.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetSourceBufferRemain(KZ_PORT port);
/**
 * Drops all buffered stream data and queued frames of a playing port (the
 * sound restarts after it).
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_ResetSourceBuffer(KZ_PORT port);
/**
 * The same as KZ_PLAY_ResetSourceBuffer().
 * @param port     port reference
 * @param ignored  ignored
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_ResetBuffer(KZ_PORT port, int32_t ignored);
/**
 * Arms the low-water callback: it is called once when the data waiting to
 * be parsed falls below threshold; KZ_PLAY_ResetSourceBufFlag() arms it again.
 * @param port       port reference
 * @param threshold  bytes; values below 65,536 count as 65,536
 * @param callback   the callback, or null for none
 * @param user1      handed back to the callback (pointer-wide, see KZ_USER)
 * @param user2      handed back to the callback (pointer-wide, see KZ_USER)
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 *
 * Threads: the callback runs on the reader's parse thread in the stream
 * modes; in file mode on the play thread, or on the application's thread
 * inside a seek.
 */
KZ_API KZ_BOOL KZ_PLAY_SetSourceBufferCB(KZ_PORT port, uint32_t threshold, KZ_SourceBufferCallback callback,
                                         KZ_USER user1, KZ_USER user2);
/**
 * Arms the low-water callback of KZ_PLAY_SetSourceBufferCB() again.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_ResetSourceBufFlag(KZ_PORT port);
/**
 * Whether a paced stream (mode 2) may end by time. Endless (the default), it
 * ends only when its input has ended. Either way it ends only while no frame
 * waits to be shown; the end pauses the port and posts the end message.
 * @param port  port reference
 * @param flag  1 endless, 0 also ends when the play time comes within 71 ms
 *              of the duration (last time stamp minus first)
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetEndlessStream(KZ_PORT port, int32_t flag);
/**
 * Sets the speed factor of a paced stream, as KZ_PLAY_SetPlaySpeed() does
 * but without re-basing the play clock.
 * @param port      port reference
 * @param speed     the factor, 1 or more
 * @param fastFlag  1 faster, 0 slower
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetStreamSpeed(KZ_PORT port, int32_t speed, int32_t fastFlag);

/* ---- Callbacks and queries -------------------------------------------------- */

/**
 * Sets the frame callback, called with each shown picture in packed YUY2.
 * @param port      port reference
 * @param callback  the callback, or null to turn it off
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 *
 * Threads: the callback runs on the play thread (or the caller's thread in
 * KZ_PLAY_DecodeOneFrame()).
 */
KZ_API KZ_BOOL KZ_PLAY_SetSnapShotCallBack(KZ_PORT port, KZ_FrameCallback callback);
/**
 * Sets the display callback, called with each shown picture and the play time.
 * @param port      port reference
 * @param callback  the callback, or null to turn it off
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 *
 * Threads: as KZ_PLAY_SetSnapShotCallBack().
 */
KZ_API KZ_BOOL KZ_PLAY_SetDisplayCallBack(KZ_PORT port, KZ_DisplayCallback callback);
/**
 * Sets the decode callback, called with each shown picture and, once
 * KZ_PLAY_OpenSound() has started the sound, with each sound block played
 * at normal speed. Its user values are 0. While a decode callback is set,
 * KZ_PLAY_DecodeOneFrame() hands pictures to it instead of showing them.
 * @param port        port reference
 * @param callback    the callback, or null to turn it off for video and sound
 * @param planarMode  0: pictures in packed YUY2 (#KZ_FRAME_YUY2);
 *                    other: planar 4:2:0 (#KZ_FRAME_YV12)
 * @return 1 for a port that resolves; 0 otherwise, after a message box
 *         (on Linux, a line on stderr) that says the channel number is wrong.
 *
 * Error code: none set.
 *
 * Threads: pictures on the play thread (or the caller's thread in
 * KZ_PLAY_DecodeOneFrame()), sound blocks on the sound thread.
 */
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBack(KZ_PORT port, KZ_DecCallback callback, int32_t planarMode);
/**
 * KZ_PLAY_SetDecCallBack() with two user values, handed to the callback
 * with each picture (sound blocks get 0 and 0). A bad port fails silently.
 * @param port        port reference
 * @param callback    the callback, or null to turn it off
 * @param user1       first user value (pointer-wide, see KZ_USER)
 * @param user2       second user value (pointer-wide, see KZ_USER)
 * @param planarMode  0 packed YUY2, other planar 4:2:0
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 *
 * Threads: as KZ_PLAY_SetDecCallBack().
 */
KZ_API KZ_BOOL KZ_PLAY_SetDecCallBackEx(KZ_PORT port, KZ_DecCallback callback, KZ_USER user1, KZ_USER user2,
                                        int32_t planarMode);
/**
 * Stores a window; no message is ever sent to it (see KZ_PLAY_SetFileEndMsg()).
 * @param port    port reference
 * @param window  any window
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetMsgWnd(KZ_PORT port, KZ_HWND window);
/**
 * The number of the frame last shown, relative to the first frame.
 * @param port  port reference
 * @return the frame number, for a file at most KZ_PLAY_GetFileTotalFrames()
 *         (a PALOR file's total counts its last frame out); 0 when nothing
 *         is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetCurrFrameNum(KZ_PORT port);
/**
 * Second name of KZ_PLAY_GetCurrFrameNum(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_GetCurrFrameNum().
 */
KZ_API uint32_t KZ_PLAY_GetCurrentFrameNum(KZ_PORT port);
/**
 * The number of the frame last shown, as KZ_PLAY_GetCurrFrameNum().
 * @param port  port reference
 * @return the frame number; 0 when nothing is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetPlayedFrames(KZ_PORT port);
/**
 * Second name of KZ_PLAY_GetPlayedFrames(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_GetPlayedFrames().
 */
KZ_API uint32_t KZ_PLAY_GetPlayedFrameNum(KZ_PORT port);
/**
 * The measured frame rate, refreshed every 100 frames shown; 0 until 201
 * frames have been shown since playback first started on the port.
 * @param port  port reference
 * @return frames per second; 0 when nothing is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetCurrFrameRate(KZ_PORT port);
/**
 * Second name of KZ_PLAY_GetCurrFrameRate(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_GetCurrFrameRate().
 */
KZ_API uint32_t KZ_PLAY_GetCurrentFrameRate(KZ_PORT port);
/**
 * The average bit rate since playback started.
 * @param port  port reference
 * @return bits per millisecond (kbit/s); 0.0 unless the port plays.
 *
 * Error code: none set.
 */
KZ_API double KZ_PLAY_GetAverageBPS(KZ_PORT port);
/**
 * The bit rate over the last 100 frames shown.
 * @param port  port reference
 * @return bits per millisecond (kbit/s); 0.0 unless the port plays, and
 *         until 101 frames have been shown.
 *
 * Error code: none set.
 */
KZ_API double KZ_PLAY_GetDynamicBPS(KZ_PORT port);
/**
 * The duration of the file in whole seconds (truncated).
 * @param port  port reference
 * @return seconds; 0 when nothing is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetFileTime(KZ_PORT port);
/**
 * The duration: last time stamp minus first.
 * @param port  port reference
 * @return ms; 0 when nothing is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetFileTimeMilliSec(KZ_PORT port);
/**
 * The frame span of the file: last frame number minus first (249 for
 * frames numbered 0 to 249).
 * @param port  port reference
 * @return frames; 0 when nothing is open.
 *
 * Error code: none set.
 */
KZ_API uint32_t KZ_PLAY_GetFileTotalFrames(KZ_PORT port);
/**
 * The date and time the recording starts (QFR family; the others leave the
 * record as it was).
 * @param port  port reference
 * @param time  receives the date and time
 * @return 1 when the port has a reader and time is not null; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_GetFileStartTime(KZ_PORT port, KZ_SYSTEMTIME* time);
/**
 * The picture size of the recording. The R520 family's files do not say
 * it: there it is the size of the pictures decoded so far.
 * @param port    port reference
 * @param width   receives the width in pixels
 * @param height  receives the height in rows
 * @return 1 with the size; 0 when nothing is open or no size is known yet
 *         (an R520 file before its first picture).
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_GetPictureSize(KZ_PORT port, int32_t* width, int32_t* height);
/**
 * The recording family.
 * @param port  port reference
 * @return 0x1501 PALOR, 0x1801 QFR with its magic, 0x1802 QFR without,
 *         0x6001 R520 (the KZ_FAMILY_ codes), also after an open of a
 *         recognised file that failed and after a stream was closed; 0 when
 *         nothing was recognised, after a file was closed, or when the port
 *         was never opened.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_GetProductID(KZ_PORT port);

/* ---- Standalone decoder ------------------------------------------------------ */

/**
 * A decoder of its own, without a port, with packed YUY2 output.
 *
 * A decoder is used by one thread at a time; separate decoders may run on
 * separate threads. The first frame given to it should be a key frame.
 *
 * @param width   picture width, a multiple of 16
 * @param height  picture height, a multiple of 16
 * @return the decoder, or null when memory ran out or the size is impossible.
 *
 * Error code: none set.
 */
KZ_API KZ_DECODER KZ_PLAY_DecInit(int32_t width, int32_t height);
/**
 * A decoder of its own with a chosen output format.
 * @param width   picture width, a multiple of 16
 * @param height  picture height, a multiple of 16
 * @param format  a KZ_FORMAT_ word; any other value gives packed YUY2. Output
 *                rows are then width * bytes-per-pixel apart.
 * @return the decoder, or null.
 *
 * Error code: none set.
 */
KZ_API KZ_DECODER KZ_PLAY_DecInitEx(int32_t width, int32_t height, int32_t format);
/**
 * Decodes one compressed video frame (the payload of a "00dc" chunk, which
 * starts with its own length word), with the deblocking filter.
 * @param decoder  from KZ_PLAY_DecInit() or KZ_PLAY_DecInitEx(), not yet freed
 * @param frame    the compressed frame; the buffer must hold at least the
 *                 length its first word gives
 * @param output   height rows at the decoder's row length
 * @return the frame's length field (in bytes). A refused frame (a bad
 *         frame word) writes nothing and returns the result of the last frame
 *         accepted, 0 when none was.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_DecFrame(KZ_DECODER decoder, const uint8_t* frame, uint8_t* output);
/**
 * KZ_PLAY_DecFrame() for a frame that starts 16 bytes into buffer.
 * @param decoder  the decoder
 * @param buffer   16 bytes (ignored), then the compressed frame; the buffer
 *                 must hold at least those 16 bytes plus the length the
 *                 frame's first word gives
 * @param output   height rows at the decoder's row length
 * @param flags    0: with the deblocking filter, as KZ_PLAY_DecFrame()
 * @return as KZ_PLAY_DecFrame().
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_DecFrameEx(KZ_DECODER decoder, const uint8_t* buffer, uint8_t* output, int32_t flags);
/**
 * Frees a standalone decoder.
 * @param decoder  the decoder; not used afterwards
 */
KZ_API void KZ_PLAY_DecFree(KZ_DECODER decoder);

/* ---- Colour, display and snapshots -------------------------------------------- */

/**
 * Sets brightness, contrast, saturation and hue of a display region; 64 is
 * unchanged for each. Applied to pictures shown from then on, after the
 * callbacks have seen them; only region 0 changes pixels, the others are
 * stored and reported.
 * @param port        port reference
 * @param brightness  0..127: adds 2 * (brightness - 64) to the luma
 * @param contrast    0..128: luma and colour gain of about contrast / 64
 * @param saturation  0..128: colour gain of about saturation / 64
 * @param hue         0..127
 * @param region      0..3; other values store nothing
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetVideoColor(KZ_PORT port, int32_t brightness, int32_t contrast, int32_t saturation,
                                     int32_t hue, int32_t region);
/**
 * Reports the colour setting of a display region. Brightness and hue read
 * back exactly; contrast and saturation as 64 + 64 / (64 / (value - 64)),
 * so 96 reads back as 96 but 100 as 128.
 * @param port        port reference
 * @param brightness  receives the brightness
 * @param contrast    receives the contrast
 * @param saturation  receives the saturation
 * @param hue         receives the hue
 * @param region      0..3; other values leave the outputs alone
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_GetVideoColor(KZ_PORT port, int32_t* brightness, int32_t* contrast, int32_t* saturation,
                                     int32_t* hue, int32_t region);
/**
 * Shows part of the port's picture in a further window. Region 0 is the
 * window of KZ_PLAY_Play().
 * @param port    port reference
 * @param region  0..3
 * @param source  the part of the picture, in picture pixels; null: the whole picture
 * @param window  the window
 * @param enable  1 show, 0 stop showing
 * @return 1 set; 0 for a region of 4 or more or a port that does not resolve.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetDisplayRegion(KZ_PORT port, int32_t region, const KZ_RECT* source, KZ_HWND window,
                                        int32_t enable);
/**
 * Accepted for compatibility; there is no overlay presentation.
 * @param port      port reference
 * @param overlay   ignored
 * @param colorKey  ignored
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetOverlayMode(KZ_PORT port, int32_t overlay, uint32_t colorKey);
/**
 * Always off.
 * @param port  port reference
 * @return 0.
 */
KZ_API int32_t KZ_PLAY_GetOverlayMode(KZ_PORT port);
/**
 * No colour key is used.
 * @param port  port reference
 * @return 0.
 */
KZ_API uint32_t KZ_PLAY_GetColorKey(KZ_PORT port);
/**
 * No effect.
 * @param a  ignored
 * @param b  ignored
 * @param c  ignored
 * @param d  ignored
 * @param e  ignored
 * @return 1.
 */
KZ_API KZ_BOOL KZ_PLAY_SetWindowEdge(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
/**
 * No effect: the window follows its size on every picture.
 * @param port  port reference
 * @param a     ignored
 * @param b     ignored
 * @param c     ignored
 * @param d     ignored
 * @return 1 for a port that resolves; 0 otherwise.
 */
KZ_API KZ_BOOL KZ_PLAY_UpdateDisplay(KZ_PORT port, int32_t a, int32_t b, int32_t c, int32_t d);
/**
 * No effect.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 */
KZ_API KZ_BOOL KZ_PLAY_GetAudioType(KZ_PORT port);
/**
 * Second name of KZ_PLAY_GetAudioType(): the same function, no effect.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 */
KZ_API KZ_BOOL KZ_PLAY_RefreshPlay(KZ_PORT port);
/**
 * No effect.
 * @param port  port reference
 * @return 0.
 */
KZ_API KZ_BOOL KZ_PLAY_RealtimeRefreshPlay(KZ_PORT port);
/**
 * Saves the picture the port showed last as a 24-bit BMP file.
 * @param port      port reference
 * @param fileName  the file to write, at most 127 characters
 * @return 1 written; 0 when the port does not play, has shown no picture
 *         yet, the name is empty or too long, or the file cannot be written.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SnapShot(KZ_PORT port, const char* fileName);
/**
 * Writes a picture the application holds (one from a callback, say) as a
 * BMP file.
 * @param port      port reference, whose error code records a failure
 * @param buffer    the picture, rows top first
 * @param size      ignored
 * @param width     width in pixels
 * @param height    height in rows
 * @param type      258 packed YUY2 (written as 24-bit), 516 RGB32, 1026 RGB
 *                  5-6-5; other types write an empty file
 * @param fileName  the file to write
 * @return 1 written (an unknown type too, as an empty file); 0 for an empty
 *         name, a file that cannot be created, a null buffer or a size out of
 *         range (the file is left empty), or a failed write.
 *
 * Error codes: 2 (#KZ_ERR_CANNOT_OPEN's number) for an empty file name,
 * #KZ_ERR_BMP_NOT_CREATED when the file cannot be created.
 */
KZ_API KZ_BOOL KZ_PLAY_ConvertToBMPFile(KZ_PORT port, const uint8_t* buffer, int32_t size, int32_t width,
                                        int32_t height, int32_t type, const char* fileName);

/* ---- Global window display (no port) ------------------------------------------- */

/**
 * A display of its own, without a port, for packed YUY2 pictures of one size
 * (pictures of the standalone decoder, say), shown in up to 16 windows.
 *
 * A display is used by one thread at a time. Without a display server (or
 * DirectDraw) the context still exists and shows nothing.
 *
 * @param width   picture width
 * @param height  picture height
 * @return the display, or null when memory ran out.
 *
 * Error code: none set.
 */
KZ_API KZ_DISPLAY KZ_PLAY_InitDirectDraw(int32_t width, int32_t height);
/**
 * Adds a window to the display, or changes the part of the picture an added
 * window shows.
 * @param display  the display
 * @param window   the window
 * @param left     first column of the part shown
 * @param top      first row of the part shown
 * @param width    columns of the part shown
 * @param height   rows of the part shown
 * @return 1; 0 when all 16 places are taken.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_AddWindow(KZ_DISPLAY display, KZ_HWND window, int32_t left, int32_t top, int32_t width,
                                 int32_t height);
/**
 * Removes a window from the display.
 * @param display  the display
 * @param window   the window
 * @return 1; 0 when the window was not added.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_DelWindow(KZ_DISPLAY display, KZ_HWND window);
/**
 * Shows a picture in one window, stretched to its client area.
 * @param display  the display
 * @param window   the window (need not have been added)
 * @param picture  packed YUY2, 2 * width bytes per row
 * @param width    picture width
 * @param height   picture rows
 * @return 1, also when nothing could be shown.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_ShowPicture(KZ_DISPLAY display, KZ_HWND window, const uint8_t* picture, int32_t width,
                                   int32_t height);
/**
 * Shows a picture in every added window, each its part.
 * @param display  the display
 * @param picture  packed YUY2, 2 * width bytes per row
 * @param width    picture width
 * @param height   picture rows
 * @return 1; 0 when showing in an added window failed (with a display
 *         server; without one nothing is shown and the result is 1).
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_ShowPictureEx(KZ_DISPLAY display, const uint8_t* picture, int32_t width, int32_t height);
/**
 * Restores the display's screen surface after it was lost (Windows).
 * @param display  the display
 * @return 0 when nothing was lost (or restored fine); the system's code otherwise.
 *
 * Error code: none set.
 */
KZ_API int32_t KZ_PLAY_RestoreSurface(KZ_DISPLAY display);
/**
 * Frees a display.
 * @param display  the display; not used afterwards
 */
KZ_API void KZ_PLAY_ReleaseDDraw(KZ_DISPLAY display);
/**
 * No effect.
 * @param ignored  ignored
 * @return 1.
 */
KZ_API KZ_BOOL KZ_PLAY_InitDDraw(int32_t ignored);
/**
 * No effect.
 * @return 1.
 */
KZ_API KZ_BOOL KZ_PLAY_RealeseDDraw(void);
/**
 * Second name of KZ_PLAY_RealeseDDraw(): the same function, no effect.
 * @return 1.
 */
KZ_API KZ_BOOL KZ_PLAY_GetCaps(void);

/* ---- Sound ------------------------------------------------------------------ */

/**
 * Starts the port's sound (A-law or G.722, as recorded). Sound plays only at
 * normal speed; each block also reaches the decode callback before it plays.
 * Without a sound device the blocks still reach the callback.
 * @param port  port reference
 * @return 1 started (or already on); 0 when the port does not play.
 *
 * Error code: none set.
 *
 * Threads: the decode callback's sound blocks run on the sound thread
 * started here.
 */
KZ_API KZ_BOOL KZ_PLAY_OpenSound(KZ_PORT port);
/**
 * Second name of KZ_PLAY_OpenSound(): the same function.
 * @param port  port reference
 * @return as KZ_PLAY_OpenSound().
 */
KZ_API KZ_BOOL KZ_PLAY_PlaySound(KZ_PORT port);
/**
 * Stops the port's sound.
 * @param port  port reference
 * @return 1 for a port that resolves; 0 otherwise.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_CloseSound(KZ_PORT port);
/**
 * Sets the sound volume of both channels.
 * @param port    port reference
 * @param volume  0..0xFFFF (higher bits are ignored)
 * @return 1 set; 0 when the sound is off.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_SetVolume(KZ_PORT port, uint32_t volume);
/**
 * The sound volume.
 * @param port  port reference
 * @return 0..0xFFFF; 0 when the sound is off.
 *
 * Error code: none set.
 */
KZ_API uint16_t KZ_PLAY_GetVolume(KZ_PORT port);
/**
 * An A-law player of its own, without a port: one 1,024-byte block on the
 * sound device. Used by one thread at a time.
 * @return the player, or null when the sound device cannot be opened.
 *
 * Error code: none set.
 */
KZ_API KZ_WAVE KZ_PLAY_WaveOpen(void);
/**
 * Plays A-law bytes (8000 Hz, mono) in chunks of at most 1,024 bytes. A
 * chunk that finds the block still playing is dropped, so the caller paces
 * itself: about 1,024 bytes per 128 ms.
 * @param wave    the player
 * @param data    the bytes
 * @param length  how many; less than 1 plays nothing
 * @return 1; 0 for a null player.
 *
 * Error code: none set.
 */
KZ_API KZ_BOOL KZ_PLAY_WaveWrite(KZ_WAVE wave, const uint8_t* data, int32_t length);
/**
 * Stops what plays and hands the block back.
 * @param wave  the player
 * @return 1; 0 for a null player.
 */
KZ_API KZ_BOOL KZ_PLAY_WaveReset(KZ_WAVE wave);
/**
 * Stops and frees the player.
 * @param wave  the player; not used afterwards
 * @return 1; 0 for a null player.
 */
KZ_API KZ_BOOL KZ_PLAY_WaveClose(KZ_WAVE wave);
/**
 * Sets the player's volume on both channels.
 * @param wave    the player
 * @param volume  0..0xFFFF (higher bits are ignored)
 * @return the sound device's result code, 0 on success.
 */
KZ_API int32_t KZ_PLAY_WaveSetVolume(KZ_WAVE wave, uint32_t volume);
/**
 * The player's volume (left channel).
 * @param wave    the player
 * @param volume  receives the volume, when not null
 * @return the volume, 0..0xFFFF.
 */
KZ_API uint32_t KZ_PLAY_WaveGetVolume(KZ_WAVE wave, uint32_t* volume);

/* ---- Calls kept for compatibility; they do nothing ------------------------------ */

/**
 * No effect.
 * @param port     port reference
 * @param ignored  ignored
 * @return 1 for a port that resolves; 0 otherwise.
 */
KZ_API KZ_BOOL KZ_PLAY_SetFilePos(KZ_PORT port, int32_t ignored);
/**
 * No effect.
 * @param ignored  ignored
 * @return 20.
 */
KZ_API int32_t KZ_PLAY_GetDisplayBuf(int32_t ignored);
/**
 * No effect.
 * @param port     port reference
 * @param ignored  ignored
 * @return 25 for a port that resolves; 0 otherwise.
 */
KZ_API int32_t KZ_PLAY_SetDisplayRate(KZ_PORT port, int32_t ignored);
/**
 * No effect.
 * @param port  port reference
 * @return 64 for a port that resolves; 0 otherwise.
 */
KZ_API int32_t KZ_PLAY_GetFileHeadLength(KZ_PORT port);
/**
 * Accepts a drawing function that is never called.
 * @param port      port reference
 * @param callback  ignored
 * @param user      ignored
 * @return 1 for a port that resolves; 0 otherwise.
 */
KZ_API KZ_BOOL KZ_PLAY_RigisterDrawFun(KZ_PORT port, KZ_DrawCallback callback, KZ_USER user);
/**
 * No effect.
 * @param port     port reference
 * @param ignored  ignored
 * @return 0.
 */
KZ_API int32_t KZ_PLAY_GetPicQuality(KZ_PORT port, int32_t ignored);
/**
 * Second name of KZ_PLAY_GetPicQuality(): the same function, no effect.
 * @param port     port reference
 * @param ignored  ignored
 * @return 0.
 */
KZ_API int32_t KZ_PLAY_SetPicQuality(KZ_PORT port, int32_t ignored);
/**
 * No effect.
 * @param a  ignored
 * @param b  ignored
 * @return 1.
 */
KZ_API int32_t KZ_PLAY_GetBufferValue(int32_t a, int32_t b);
/**
 * Second name of KZ_PLAY_GetBufferValue(): the same function, no effect.
 * @param a  ignored
 * @param b  ignored
 * @return 1.
 */
KZ_API int32_t KZ_PLAY_SetDisplayBuf(int32_t a, int32_t b);
/**
 * No effect: the library's threads keep their priorities.
 * @param a  ignored
 * @param b  ignored
 */
KZ_API void KZ_PLAY_SetSDKThreadPriority(int32_t a, int32_t b);
/**
 * No effect.
 * @param a  ignored
 * @param b  ignored
 * @param c  ignored
 * @param d  ignored
 * @return 1.
 */
KZ_API int32_t KZ_PLAY_ShowKeyFrame(int32_t a, int32_t b, int32_t c, int32_t d);
/**
 * No effect.
 * @param a  ignored
 * @param b  ignored
 * @param c  ignored
 * @return 1.
 */
KZ_API int32_t KZ_PLAY_ShowKeyFrameEx(int32_t a, int32_t b, int32_t c);

/**
 * @defgroup kz_pull Pull API: packets and pictures without a player
 *
 * Reads a recording packet by packet and decodes the packets on the
 * caller's thread, with no play thread, no timers and no port: open, read
 * the next packet until #KZ_ERR_END, seek to a key frame, decode, close.
 * It reads through the same readers as the player's ports, so it sees the
 * same frames, and a picture decoded with #KZ_DECODE_PLAYER is the picture
 * the player shows for that frame.
 *
 * Typical use:
 * @code
 * KZ_DEMUXER dmx; KZ_DEMUX_DECODER dec; KZ_PACKET pkt; KZ_PICTURE pic;
 * if (KZ_DEMUX_Open("rec.kz", &dmx) != KZ_ERR_NONE) return;
 * KZ_DEMUX_INFO info; KZ_DEMUX_GetInfo(dmx, &info);
 * KZ_DEMUX_DecoderOpen(info.family, KZ_DECODE_PLAYER, &dec);
 * while (KZ_DEMUX_Read(dmx, &pkt) == KZ_ERR_NONE)
 *   if (pkt.kind == KZ_PACKET_VIDEO && KZ_DEMUX_DecodeVideo(dec, &pkt, KZ_PIXEL_I420, &pic) == KZ_ERR_NONE)
 *     use(pic.planes[0], pic.strides[0]);
 * KZ_DEMUX_DecoderClose(dec); KZ_DEMUX_Close(dmx);
 * @endcode
 *
 * Threads: a demuxer or a decoder is used by one thread at a time; separate
 * handles are independent, so key-frame groups can be decoded on several
 * threads at once, each with its own decoder. Results are #KZ_ERROR codes
 * (#KZ_ERR_NONE on success); KZ_ErrorText() names them.
 * @{
 */

/** @name Recording families (KZ_PLAY_GetProductID() and KZ_DEMUX_INFO::family) */
/** @{ */
#define KZ_FAMILY_NONE 0x0000      /**< nothing recognised */
#define KZ_FAMILY_PALOR 0x1501     /**< "PALORQFR" files and PALOR streams; A-law sound */
#define KZ_FAMILY_QFR 0x1801       /**< QFR files and streams with A-law sound */
#define KZ_FAMILY_QFR_G722 0x1802  /**< QFR recordings with G.722 sound */
#define KZ_FAMILY_R520 0x6001      /**< R520 files: a frame table, then the frames; no sound */
/** @} */

/** @name Sound codecs */
/** @{ */
#define KZ_SOUND_NONE 0  /**< the family carries no sound */
#define KZ_SOUND_ALAW 1  /**< G.711 A-law, 8000 samples a second */
#define KZ_SOUND_G722 2  /**< G.722 at 48 kbit/s, four codewords in three bytes; 16000 samples a second */
/** @} */

/** A demuxer: one open recording or pushed stream. */
typedef struct KZ_DEMUXER_OBJECT* KZ_DEMUXER;
/** A packet decoder: pictures and sound of one recording family. */
typedef struct KZ_DEMUX_DECODER_OBJECT* KZ_DEMUX_DECODER;

/**
 * Reads input for KZ_DEMUX_OpenCallbacks(): copies up to size bytes from
 * offset of the input into buffer.
 * @return the bytes copied (fewer only at the end of the input), or -1 on
 *         a read error.
 */
typedef int32_t(KZ_CALLBACK* KZ_ReadAtCallback)(KZ_USER user, uint64_t offset, uint8_t* buffer, uint32_t size);

/** What a packet holds. */
typedef enum KZ_PACKET_KIND {
  KZ_PACKET_VIDEO = 1,  /**< one compressed video frame */
  KZ_PACKET_SOUND = 2,  /**< one sound chunk */
  KZ_PACKET_DAMAGE = 3  /**< bytes that hold no chunk the reader accepts */
} KZ_PACKET_KIND;

/** Why bytes were skipped (KZ_PACKET::damageCause). */
typedef enum KZ_DAMAGE_CAUSE {
  KZ_DAMAGE_JUNK = 1,       /**< bytes without a chunk id */
  KZ_DAMAGE_BAD_CHUNK = 2,  /**< a chunk id whose header or length is impossible */
  KZ_DAMAGE_TRUNCATED = 3   /**< a chunk cut short by the end of the input */
} KZ_DAMAGE_CAUSE;

/**
 * One packet from KZ_DEMUX_Read(). Its data stays valid until the next
 * read, seek or close of its demuxer; copy it (data and size) to keep it.
 */
typedef struct KZ_PACKET {
  int32_t kind;          /**< a #KZ_PACKET_KIND */
  int32_t key;           /**< video: 1 for a key frame */
  const uint8_t* data;   /**< video: the chunk as recorded, header then frame; sound: the sound bytes;
                              damage: NULL */
  uint32_t size;         /**< bytes at data */
  uint32_t payloadOffset; /**< video: where the compressed frame starts in data */
  uint64_t offset;       /**< byte offset in the input of the chunk, or of the damaged range */
  uint32_t inputBytes;   /**< bytes the chunk or the damaged range takes in the input */
  uint32_t frameNumber;  /**< video: counted from the first key frame; sound and damage: of the frame before */
  uint32_t timeMs;       /**< video: play time from the first key frame; sound and damage: of the frame before */
  int32_t width;         /**< video: picture width in pixels */
  int32_t height;        /**< video: picture height in rows */
  int32_t soundCodec;    /**< sound: a KZ_SOUND_ code */
  int32_t damageCause;   /**< damage: a #KZ_DAMAGE_CAUSE */
  int32_t hasWallClock;  /**< 1 when wallClock holds the recorder's clock for this frame */
  KZ_SYSTEMTIME wallClock; /**< the recorder's local time, without a zone */
  uint32_t osdCount;     /**< video: on-screen-text items in the header */
} KZ_PACKET;

/** The figures of a recording (KZ_DEMUX_GetInfo()). */
typedef struct KZ_DEMUX_INFO {
  int32_t family;          /**< a KZ_FAMILY_ code */
  int32_t width;           /**< picture width in pixels (a stream: of the last frame read; 0 before) */
  int32_t height;          /**< picture height in rows (a stream: of the last frame read; 0 before) */
  int32_t soundCodec;      /**< a KZ_SOUND_ code: what the family carries */
  uint32_t frameRateNum;   /**< frames a second as a fraction (0/0 when too short to tell): numerator */
  uint32_t frameRateDen;   /**< denominator of the frame rate */
  uint32_t durationMs;     /**< the duration the player reports (KZ_PLAY_GetFileTimeMilliSec()), from the
                                file's figures; a packet's own timeMs is the play time of its frame */
  uint32_t frameSpan;      /**< last frame number less the first (KZ_PLAY_GetFileTotalFrames()) */
  uint32_t frameCount;     /**< frames that play; 0 until the index is scanned */
  uint32_t soundChunks;    /**< sound chunks; 0 until the index is scanned */
  uint32_t damagedRanges;  /**< damaged ranges; 0 until the index is scanned */
  uint32_t keyFrames;      /**< entries of the index; 0 until it is scanned or imported */
  int32_t indexed;         /**< 1 once KZ_DEMUX_ScanIndex() ran (0 for an imported table) */
  int32_t hasWallClock;    /**< 1 when the recording carries the recorder's clock */
  uint64_t inputSize;      /**< bytes of the input (0 for pushed input) */
  KZ_SYSTEMTIME wallClockStart; /**< the recorder's clock at the first key frame */
  KZ_SYSTEMTIME wallClockEnd;   /**< the recorder's clock at the last frame */
} KZ_DEMUX_INFO;

/** One key frame of the index (KZ_DEMUX_GetKeyFrames()). */
typedef struct KZ_KEY_FRAME {
  uint64_t offset;         /**< byte offset of its chunk in the input */
  uint32_t frameNumber;    /**< counted from the first key frame */
  uint32_t timeMs;         /**< play time from the first key frame */
  int32_t hasWallClock;    /**< 1 when wallClock is known (not for imported tables) */
  KZ_SYSTEMTIME wallClock; /**< the recorder's clock at the key frame */
} KZ_KEY_FRAME;

/** @name Decoder options (KZ_DEMUX_DecoderOpen()) */
/** @{ */
#define KZ_DECODE_EXPAND_RANGE 1  /**< studio range to full range, as the player shows pictures */
#define KZ_DECODE_OSD 2           /**< draw the recorder's on-screen text */
#define KZ_DECODE_POST_FILTER 4   /**< the decoder's deblocking post-filter (the player plays without it) */
#define KZ_DECODE_PLAYER 3        /**< the picture the player shows: expanded, with its text */
/** @} */

/** Picture layouts (KZ_DEMUX_DecodeVideo(), KZ_DEMUX_ConvertPicture()). */
typedef enum KZ_PIXEL_FORMAT {
  KZ_PIXEL_YUY2 = 1,   /**< packed 4:2:2, bytes Y0 Cb Y1 Cr; rows of 2 x width bytes */
  KZ_PIXEL_I420 = 2,   /**< planar 4:2:0: Y, then Cb, then Cr, chroma (width+1)/2 x (height+1)/2 */
  KZ_PIXEL_RGB24 = 3,  /**< bytes R G B */
  KZ_PIXEL_BGR24 = 4,  /**< bytes B G R */
  KZ_PIXEL_RGB32 = 5,  /**< bytes B G R 255, a 32-bit 0xFFRRGGBB on little-endian machines */
  KZ_PIXEL_GRAY = 6    /**< the luma plane alone */
} KZ_PIXEL_FORMAT;

/**
 * A decoded picture. The planes belong to the decoder and stay valid until
 * its next decode or close. Rows are tight: strides are the row lengths.
 */
typedef struct KZ_PICTURE {
  int32_t width;          /**< pixels */
  int32_t height;         /**< rows */
  int32_t format;         /**< a #KZ_PIXEL_FORMAT */
  uint8_t* planes[3];     /**< plane 0; for I420 also Cb and Cr; else NULL */
  int32_t strides[3];     /**< bytes per row of each plane */
  uint32_t bytes;         /**< bytes of all planes, which lie one after the other */
  uint32_t frameNumber;   /**< frame number of the packet it came from */
  uint32_t timeMs;        /**< play time of that packet */
  int32_t key;            /**< 1 for a key frame */
} KZ_PICTURE;

/** Decoded sound (KZ_DEMUX_DecodeSound()), valid until the decoder's next call. */
typedef struct KZ_SOUND_BLOCK {
  const int16_t* samples;  /**< 16-bit mono PCM in host byte order */
  uint32_t count;          /**< samples */
  uint32_t sampleRate;     /**< 8000 (A-law) or 16000 (G.722) */
} KZ_SOUND_BLOCK;

/**
 * Opens a recording file for reading. The family is found from the file's
 * content, as KZ_PLAY_OpenFile() finds it.
 * @param path   the file name (any length)
 * @param out    receives the demuxer; NULL on failure
 * @return #KZ_ERR_NONE; #KZ_ERR_CANNOT_OPEN, #KZ_ERR_NOT_RECORDING or a
 *         reader's open code (#KZ_ERR_BAD_FILE, #KZ_ERR_NO_KEY_FRAME, ...).
 */
KZ_API int32_t KZ_DEMUX_Open(const char* path, KZ_DEMUXER* out);
/**
 * Opens a recording that the application reads for the library: a file of
 * its own, a network source, GStreamer's pull mode. Nothing is copied.
 * @param read   called on the caller's thread inside the library's calls
 * @param user   handed to read unchanged
 * @param size   bytes of the input
 * @param out    receives the demuxer; NULL on failure
 * @return as KZ_DEMUX_Open(); #KZ_ERR_READ when read failed.
 */
KZ_API int32_t KZ_DEMUX_OpenCallbacks(KZ_ReadAtCallback read, KZ_USER user, uint64_t size, KZ_DEMUXER* out);
/**
 * Opens pushed input: a live stream, given its stream header (the one
 * KZ_PLAY_OpenStream() takes). Push its bytes with KZ_DEMUX_Push() in blocks
 * of any size; KZ_DEMUX_Read() returns what is complete.
 *
 * With no header (header NULL, length 0) the input is a recording file's
 * bytes pushed from its first byte, of any family, and read as they come:
 * a file that starts with no stream header (the 0x1802 and R520 families)
 * as well as one that does. Its family is told once the first 51200 bytes
 * (or all of a shorter file) have come, and its first key frame found;
 * until then KZ_DEMUX_Read() returns #KZ_ERR_AGAIN, and then, for input
 * that cannot be read, the open's error (#KZ_ERR_NOT_RECORDING, ...) on
 * every call. Its packets carry the offsets and numbers that reading the
 * file gives. KZ_DEMUX_GetInfo() tells no duration, size or last clock.
 * @param header  the stream header, or NULL for a pushed file
 * @param length  its bytes (0 with NULL)
 * @param out     receives the demuxer; NULL on failure
 * @return #KZ_ERR_NONE, #KZ_ERR_NOT_RECORDING or #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_OpenStream(const uint8_t* header, uint32_t length, KZ_DEMUXER* out);
/**
 * Adds bytes to pushed input. They are kept until KZ_DEMUX_Read() takes
 * them, so read after each push to bound the memory held.
 * @param demuxer  from KZ_DEMUX_OpenStream()
 * @param data     the bytes (copied)
 * @param length   their count; 0 does nothing
 * @return #KZ_ERR_NONE, #KZ_ERR_ARGUMENT (also for a demuxer that reads a file), #KZ_ERR_NO_MEMORY.
 */
KZ_API int32_t KZ_DEMUX_Push(KZ_DEMUXER demuxer, const uint8_t* data, uint32_t length);
/**
 * Says that pushed input has ended: KZ_DEMUX_Read() then returns what is
 * left and #KZ_ERR_END instead of #KZ_ERR_AGAIN.
 * @param demuxer  from KZ_DEMUX_OpenStream()
 * @return #KZ_ERR_NONE or #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_EndInput(KZ_DEMUXER demuxer);
/**
 * The recording's figures.
 * @param demuxer  an open demuxer
 * @param info     receives them
 * @return #KZ_ERR_NONE or #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_GetInfo(KZ_DEMUXER demuxer, KZ_DEMUX_INFO* info);
/**
 * The next packet, in input order: video frames, sound chunks, and damage
 * records for bytes that hold no chunk. The end comes as #KZ_ERR_END once
 * the input is through; a chunk cut short by the end is reported as damage
 * (#KZ_DAMAGE_TRUNCATED) before it.
 * @param demuxer  an open demuxer
 * @param packet   receives the packet (valid until the next read, seek or close)
 * @return #KZ_ERR_NONE with a packet; #KZ_ERR_END; #KZ_ERR_AGAIN (pushed
 *         input: push more); #KZ_ERR_READ; #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_Read(KZ_DEMUXER demuxer, KZ_PACKET* packet);
/**
 * Builds the key-frame index by reading the whole input once without
 * decoding (about the speed of reading the file), and learns the frame
 * count, the sound chunks, the damaged ranges and the clock at the last
 * frame. The read position is kept. Does nothing when already scanned.
 * @param demuxer  a demuxer that reads a file or callbacks
 * @return #KZ_ERR_NONE, #KZ_ERR_NOT_SEEKABLE, #KZ_ERR_READ, #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_ScanIndex(KZ_DEMUXER demuxer);
/**
 * Imports a saved key-frame table (the one KZ_PLAY_GetIndexInfo() gives), in
 * place of a scan. Entries must be in input order.
 * @param demuxer  a demuxer that reads a file or callbacks
 * @param entries  the table: offsets, frame numbers and times from the first key frame
 * @param count    entries
 * @return #KZ_ERR_NONE, #KZ_ERR_NOT_SEEKABLE, #KZ_ERR_ARGUMENT (an empty or unordered table).
 */
KZ_API int32_t KZ_DEMUX_SetIndex(KZ_DEMUXER demuxer, const KeyFrameEntry* entries, uint32_t count);
/**
 * Copies the key-frame index; scans first when there is none.
 * @param demuxer   a demuxer that reads a file or callbacks
 * @param entries   receives up to capacity entries; may be NULL with capacity 0
 * @param capacity  room at entries
 * @param count     receives the number of entries of the whole index
 * @return #KZ_ERR_NONE, or what KZ_DEMUX_ScanIndex() returns.
 */
KZ_API int32_t KZ_DEMUX_GetKeyFrames(KZ_DEMUXER demuxer, KZ_KEY_FRAME* entries, uint32_t capacity, uint32_t* count);
/**
 * Moves the read position to the key frame at or before a frame number;
 * the next read returns that key frame. Scans the index first when there
 * is none.
 * @param demuxer  a demuxer that reads a file or callbacks
 * @param frame    frame number from the first key frame
 * @param landed   receives the key frame (may be NULL)
 * @return #KZ_ERR_NONE, #KZ_ERR_NOT_SEEKABLE, #KZ_ERR_READ, #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_SeekFrame(KZ_DEMUXER demuxer, uint32_t frame, KZ_KEY_FRAME* landed);
/**
 * As KZ_DEMUX_SeekFrame(), to the key frame at or before a play time.
 * @param demuxer  a demuxer that reads a file or callbacks
 * @param timeMs   play time from the first key frame
 * @param landed   receives the key frame (may be NULL)
 * @return as KZ_DEMUX_SeekFrame().
 */
KZ_API int32_t KZ_DEMUX_SeekTime(KZ_DEMUXER demuxer, uint32_t timeMs, KZ_KEY_FRAME* landed);
/**
 * As KZ_DEMUX_SeekFrame(), to the last key frame whose recorder clock is at
 * or before a wall-clock time (a scanned index is needed: an imported
 * table has no clock, so this scans).
 * @param demuxer  a demuxer that reads a file or callbacks
 * @param time     the recorder's local time
 * @param landed   receives the key frame (may be NULL)
 * @return as KZ_DEMUX_SeekFrame(); #KZ_ERR_NO_TARGET before the first key
 *         frame or for a recording without a clock.
 */
KZ_API int32_t KZ_DEMUX_SeekWallClock(KZ_DEMUXER demuxer, const KZ_SYSTEMTIME* time, KZ_KEY_FRAME* landed);
/**
 * Closes a demuxer. NULL is ignored.
 * @param demuxer  the demuxer; not used afterwards
 */
KZ_API void KZ_DEMUX_Close(KZ_DEMUXER demuxer);

/**
 * Makes a packet decoder for a family's pictures and sound.
 * @param family   KZ_DEMUX_INFO::family
 * @param options  KZ_DECODE_ flags; #KZ_DECODE_PLAYER for the player's pictures
 * @param out      receives the decoder; NULL on failure
 * @return #KZ_ERR_NONE, #KZ_ERR_ARGUMENT (an unknown family), #KZ_ERR_NO_MEMORY.
 */
KZ_API int32_t KZ_DEMUX_DecoderOpen(int32_t family, uint32_t options, KZ_DEMUX_DECODER* out);
/**
 * Decodes a video packet. Pictures depend on the ones before: decode a
 * key-frame group from its key frame on, in order. A frame is read only
 * within packet->size bytes: one whose length word claims more is refused.
 * @param decoder  from KZ_DEMUX_DecoderOpen()
 * @param packet   a #KZ_PACKET_VIDEO packet (or a copy of its fields and bytes)
 * @param format   a #KZ_PIXEL_FORMAT
 * @param picture  receives the picture (valid until the decoder's next call)
 * @return #KZ_ERR_NONE; #KZ_ERR_FRAME_LENGTH, #KZ_ERR_UNDECODABLE,
 *         #KZ_ERR_FORMAT, #KZ_ERR_NO_MEMORY, #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_DecodeVideo(KZ_DEMUX_DECODER decoder, const KZ_PACKET* packet, int32_t format,
                                   KZ_PICTURE* picture);
/**
 * Decodes a sound packet to 16-bit PCM through the library's A-law and
 * G.722 decoders (G.722 keeps its state from packet to packet).
 * @param decoder  from KZ_DEMUX_DecoderOpen()
 * @param packet   a #KZ_PACKET_SOUND packet
 * @param sound    receives the samples (valid until the decoder's next call)
 * @return #KZ_ERR_NONE, #KZ_ERR_NO_SOUND, #KZ_ERR_ARGUMENT.
 */
KZ_API int32_t KZ_DEMUX_DecodeSound(KZ_DEMUX_DECODER decoder, const KZ_PACKET* packet, KZ_SOUND_BLOCK* sound);
/**
 * Forgets the pictures and sound state, for a decoder that goes on after a
 * seek. The next video packet must be a key frame.
 * @param decoder  from KZ_DEMUX_DecoderOpen()
 */
KZ_API void KZ_DEMUX_DecoderReset(KZ_DEMUX_DECODER decoder);
/**
 * Closes a decoder. NULL is ignored.
 * @param decoder  the decoder; not used afterwards
 */
KZ_API void KZ_DEMUX_DecoderClose(KZ_DEMUX_DECODER decoder);
/**
 * Converts a packed YUY2 picture (rows of 2 x width bytes) into another
 * layout with the library's colour code, the one the decoder uses.
 * @param yuy2      the picture
 * @param width     pixels (even)
 * @param height    rows
 * @param format    a #KZ_PIXEL_FORMAT
 * @param out       receives KZ_DEMUX_PictureBytes() bytes, planes one after the other
 * @param capacity  bytes at out
 * @return #KZ_ERR_NONE, #KZ_ERR_FORMAT, #KZ_ERR_ARGUMENT (too small, or a bad size).
 */
KZ_API int32_t KZ_DEMUX_ConvertPicture(const uint8_t* yuy2, int32_t width, int32_t height, int32_t format,
                                      uint8_t* out, uint32_t capacity);
/**
 * Bytes of a picture in a layout.
 * @param format  a #KZ_PIXEL_FORMAT
 * @param width   pixels
 * @param height  rows
 * @return the bytes; 0 for an unknown format or a size outside 1..4080.
 */
KZ_API uint32_t KZ_DEMUX_PictureBytes(int32_t format, int32_t width, int32_t height);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* KZPLAYSDK_H */
