"""The pull API's types and constants, mirroring include/KZPlaySDK.h field by field.

Only this module knows the C layouts; tests/test_abi.py compares every size
and offset with what the C compiler makes of the header."""
from __future__ import annotations

import ctypes

# Error codes (KZ_ERROR).
ERR_NONE = 0
ERR_CANNOT_OPEN = 2
ERR_FIRST_READ = 3
ERR_BAD_FILE = 4
ERR_END_SEEK = 5
ERR_NO_KEY_FRAME = 15
ERR_EMPTY_NAME = 101
ERR_FIRST_AFTER_LAST = 108
ERR_NOT_RECORDING = 200
ERR_ARGUMENT = 201
ERR_NO_MEMORY = 202
ERR_READ = 203
ERR_AGAIN = 204
ERR_END = 205
ERR_NOT_SEEKABLE = 206
ERR_NO_TARGET = 207
ERR_FRAME_LENGTH = 208
ERR_UNDECODABLE = 209
ERR_FORMAT = 210
ERR_NO_SOUND = 211

# Families (KZ_FAMILY_).
FAMILY_PALOR = 0x1501
FAMILY_QFR = 0x1801
FAMILY_QFR_G722 = 0x1802
FAMILY_R520 = 0x6001

# Sound codecs (KZ_SOUND_).
SOUND_NONE = 0
SOUND_ALAW = 1
SOUND_G722 = 2

# Packet kinds (KZ_PACKET_KIND) and damage causes (KZ_DAMAGE_CAUSE).
PACKET_VIDEO = 1
PACKET_SOUND = 2
PACKET_DAMAGE = 3
DAMAGE_JUNK = 1
DAMAGE_BAD_CHUNK = 2
DAMAGE_TRUNCATED = 3

# Decoder options (KZ_DECODE_).
DECODE_EXPAND_RANGE = 1
DECODE_OSD = 2
DECODE_POST_FILTER = 4

# Picture layouts (KZ_PIXEL_FORMAT).
PIXEL_YUY2 = 1
PIXEL_I420 = 2
PIXEL_RGB24 = 3
PIXEL_BGR24 = 4
PIXEL_RGB32 = 5
PIXEL_GRAY = 6

#: KZ_USER: pointer-wide.
USER = ctypes.c_ssize_t


class SystemTime(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint16) for name in
                ("wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond", "wMilliseconds")]


class KeyFrameEntry(ctypes.Structure):
    _fields_ = [("fileOffset", ctypes.c_uint32), ("frameNumber", ctypes.c_uint32), ("timeStamp", ctypes.c_uint32)]


class Packet(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int32),
        ("key", ctypes.c_int32),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("size", ctypes.c_uint32),
        ("payloadOffset", ctypes.c_uint32),
        ("offset", ctypes.c_uint64),
        ("inputBytes", ctypes.c_uint32),
        ("frameNumber", ctypes.c_uint32),
        ("timeMs", ctypes.c_uint32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("soundCodec", ctypes.c_int32),
        ("damageCause", ctypes.c_int32),
        ("hasWallClock", ctypes.c_int32),
        ("wallClock", SystemTime),
        ("osdCount", ctypes.c_uint32),
    ]


class DemuxInfo(ctypes.Structure):
    _fields_ = [
        ("family", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("soundCodec", ctypes.c_int32),
        ("frameRateNum", ctypes.c_uint32),
        ("frameRateDen", ctypes.c_uint32),
        ("durationMs", ctypes.c_uint32),
        ("frameSpan", ctypes.c_uint32),
        ("frameCount", ctypes.c_uint32),
        ("soundChunks", ctypes.c_uint32),
        ("damagedRanges", ctypes.c_uint32),
        ("keyFrames", ctypes.c_uint32),
        ("indexed", ctypes.c_int32),
        ("hasWallClock", ctypes.c_int32),
        ("inputSize", ctypes.c_uint64),
        ("wallClockStart", SystemTime),
        ("wallClockEnd", SystemTime),
    ]


class KeyFrame(ctypes.Structure):
    _fields_ = [
        ("offset", ctypes.c_uint64),
        ("frameNumber", ctypes.c_uint32),
        ("timeMs", ctypes.c_uint32),
        ("hasWallClock", ctypes.c_int32),
        ("wallClock", SystemTime),
    ]


class Picture(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("format", ctypes.c_int32),
        ("planes", ctypes.POINTER(ctypes.c_uint8) * 3),
        ("strides", ctypes.c_int32 * 3),
        ("bytes", ctypes.c_uint32),
        ("frameNumber", ctypes.c_uint32),
        ("timeMs", ctypes.c_uint32),
        ("key", ctypes.c_int32),
    ]


class SoundBlock(ctypes.Structure):
    _fields_ = [("samples", ctypes.POINTER(ctypes.c_int16)), ("count", ctypes.c_uint32),
                ("sampleRate", ctypes.c_uint32)]


#: KZ_ReadAtCallback: copies up to size bytes from offset into buffer; the count, or -1.
ReadAtCallback = ctypes.CFUNCTYPE(ctypes.c_int32, USER, ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint8),
                                  ctypes.c_uint32)

#: C name -> ctypes type, for the layout test.
STRUCTURES = {"KZ_SYSTEMTIME": SystemTime, "KeyFrameEntry": KeyFrameEntry, "KZ_PACKET": Packet,
              "KZ_DEMUX_INFO": DemuxInfo, "KZ_KEY_FRAME": KeyFrame, "KZ_PICTURE": Picture,
              "KZ_SOUND_BLOCK": SoundBlock}

_p = ctypes.c_void_p
_pp = ctypes.POINTER(ctypes.c_void_p)
_u8p = ctypes.POINTER(ctypes.c_uint8)
_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32

#: The pull API's functions: name -> (result, arguments). Handles are plain pointers.
PROTOTYPES = {
    "KZ_DEMUX_Open": (_i32, [ctypes.c_char_p, _pp]),
    "KZ_DEMUX_OpenCallbacks": (_i32, [ReadAtCallback, USER, ctypes.c_uint64, _pp]),
    "KZ_DEMUX_OpenStream": (_i32, [_u8p, _u32, _pp]),
    "KZ_DEMUX_Push": (_i32, [_p, _u8p, _u32]),
    "KZ_DEMUX_EndInput": (_i32, [_p]),
    "KZ_DEMUX_GetInfo": (_i32, [_p, ctypes.POINTER(DemuxInfo)]),
    "KZ_DEMUX_Read": (_i32, [_p, ctypes.POINTER(Packet)]),
    "KZ_DEMUX_ScanIndex": (_i32, [_p]),
    "KZ_DEMUX_SetIndex": (_i32, [_p, ctypes.POINTER(KeyFrameEntry), _u32]),
    "KZ_DEMUX_GetKeyFrames": (_i32, [_p, ctypes.POINTER(KeyFrame), _u32, ctypes.POINTER(_u32)]),
    "KZ_DEMUX_SeekFrame": (_i32, [_p, _u32, ctypes.POINTER(KeyFrame)]),
    "KZ_DEMUX_SeekTime": (_i32, [_p, _u32, ctypes.POINTER(KeyFrame)]),
    "KZ_DEMUX_SeekWallClock": (_i32, [_p, ctypes.POINTER(SystemTime), ctypes.POINTER(KeyFrame)]),
    "KZ_DEMUX_Close": (None, [_p]),
    "KZ_DEMUX_DecoderOpen": (_i32, [_i32, _u32, _pp]),
    "KZ_DEMUX_DecodeVideo": (_i32, [_p, ctypes.POINTER(Packet), _i32, ctypes.POINTER(Picture)]),
    "KZ_DEMUX_DecodeSound": (_i32, [_p, ctypes.POINTER(Packet), ctypes.POINTER(SoundBlock)]),
    "KZ_DEMUX_DecoderReset": (None, [_p]),
    "KZ_DEMUX_DecoderClose": (None, [_p]),
    "KZ_DEMUX_ConvertPicture": (_i32, [_p, _i32, _i32, _i32, _p, _u32]),
    "KZ_DEMUX_PictureBytes": (_u32, [_i32, _i32, _i32]),
}
