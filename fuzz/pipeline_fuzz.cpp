// The whole pipeline through the exports, with the decoder behind the readers:
// bytes as a file (or as a stream: header, then pushed data) -> open ->
// figures and index -> play a few frames -> seeks of each kind -> steps back
// and forth -> chunk and key-frame walks -> close.
// Two bytes steer: the first's bit 0 stream instead of file, bit 1 a paced
// stream, bits 2-3 the speed, bit 4 an index made of the input handed in,
// bit 5 planar pictures, bits 6-7 which seek; the second where it goes (in
// 256ths of the file). A seek that finds no frame waits for the feed, so each
// run makes one seek of one kind and the steps around it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "KZPlaySDK.h"
#include "scratch_file.h"

namespace {

constexpr KZ_PORT kPort = 5;
std::atomic<int> g_pictures{0};
volatile uint32_t g_sink;

void KZ_CALLBACK OnDecode(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, int32_t, int32_t) {
  if (data && bytes > 0 && info && info->type != KZ_FRAME_AUDIO) {
    g_sink = data[bytes - 1];  // the whole picture is there to read
    g_pictures.fetch_add(1);
  }
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to ms for done(), checking every millisecond.
template <typename F>
bool WaitUpTo(int ms, F done) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    SleepMs(1);
  }
  return done();
}

bool Open(const uint8_t* data, size_t size, bool stream, bool paced) {
  if (stream) {
    const uint32_t header = static_cast<uint32_t>(size < 64 ? size : 64);
    KZ_PLAY_SetStreamOpenMode(kPort, paced ? 2 : 1);
    if (!KZ_PLAY_OpenStream(kPort, data, header, 0)) return false;
    return true;
  }
  const std::string& path = fuzzing::ScratchPath("kz_pipeline_fuzz");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return KZ_PLAY_OpenFile(kPort, path.c_str()) == 1;
}

void Figures() {
  int32_t w = 0, h = 0;
  KZ_SYSTEMTIME t{};
  g_sink = KZ_PLAY_GetFileTotalFrames(kPort) + KZ_PLAY_GetFileTimeMilliSec(kPort) + KZ_PLAY_GetFileTime(kPort);
  g_sink = static_cast<uint32_t>(KZ_PLAY_GetProductID(kPort));
  KZ_PLAY_GetPictureSize(kPort, &w, &h);
  KZ_PLAY_GetFileStartTime(kPort, &t);
}

void Index(const uint8_t* data, size_t size, bool handIn) {
  KeyFrameEntry e{};
  WaitUpTo(30, [] {
    KeyFrameEntry k{};
    return KZ_PLAY_GetNextKeyFramePos(kPort, 0, 1, &k) == 1;
  });
  uint32_t bytes = 0;
  if (KZ_PLAY_GetIndexInfo(kPort, nullptr, &bytes) && bytes > 0 && bytes <= (1u << 20)) {
    std::string buffer(bytes + sizeof(KeyFrameEntry), '\0');
    KZ_PLAY_GetIndexInfo(kPort, reinterpret_cast<KeyFrameEntry*>(&buffer[0]), &bytes);
  }
  if (handIn && size >= 2 * sizeof(KeyFrameEntry)) {
    // Entries made of the input itself: offsets, numbers and times anywhere.
    const uint32_t count = static_cast<uint32_t>(size / sizeof(KeyFrameEntry) < 16 ? size / sizeof(KeyFrameEntry) : 16);
    KeyFrameEntry entries[16];
    std::memcpy(entries, data, count * sizeof(KeyFrameEntry));
    KZ_PLAY_SetIndexInfo(kPort, entries, count);
  }
  KZ_PLAY_GetKeyFramePos(kPort, 400, 0, &e);
  KZ_PLAY_GetNextKeyFramePos(kPort, 3, 1, &e);
}

void PushStream(const uint8_t* data, size_t size) {
  size_t at = size < 64 ? size : 64;
  for (int attempt = 0; at < size && attempt < 400; ++attempt) {
    const uint32_t n = static_cast<uint32_t>(size - at < 8192 ? size - at : 8192);
    if (KZ_PLAY_InputData(kPort, data + at, n, 0)) at += n;
    else SleepMs(1);
  }
}

void Seek(uint8_t kind, uint8_t where) {
  const uint32_t duration = KZ_PLAY_GetFileTimeMilliSec(kPort);
  const uint32_t frames = KZ_PLAY_GetFileTotalFrames(kPort);
  switch (kind) {
    case 0: KZ_PLAY_SetPlayTime(kPort, static_cast<uint32_t>(uint64_t{duration} * where / 256)); break;
    case 1: KZ_PLAY_SetPlayPos(kPort, static_cast<float>(where) / 256.0f); break;
    case 2: KZ_PLAY_SetCurrentFrameNum(kPort, static_cast<uint32_t>(uint64_t{frames} * where / 256)); break;
    default: KZ_PLAY_SetCurrentFrameNum(kPort, 0); break;  // then a step back at the first frame
  }
  KZ_PLAY_OneByOneBack(kPort);
  KZ_PLAY_OneByOne(kPort);
}

void Walks(uint8_t where) {
  uint32_t position = 0, size = 0, kind = 0;
  KZ_PLAY_GetKeyFramePosJD(kPort, where * 1021u, &position, &size);
  for (int i = 0; i < 16 && KZ_PLAY_GetNextFramePosJD(kPort, &position, &size, &kind); ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0x30000) return 0;
  const uint8_t control = data[0], where = data[1];
  data += 2;
  size -= 2;
  const bool stream = control & 1;
  g_pictures.store(0);
  if (!Open(data, size, stream, (control & 2) != 0)) {
    KZ_PLAY_SetStreamOpenMode(kPort, 0);
    return 0;
  }
  Figures();
  Index(data, size, (control & 0x10) != 0);
  KZ_PLAY_SetDecCallBack(kPort, OnDecode, (control >> 5) & 1);
  KZ_PLAY_Play(kPort, 0);
  const int32_t speeds[] = {1, 4, 16, 0x7FFFFFFF};
  KZ_PLAY_SetPlaySpeed(kPort, speeds[(control >> 2) & 3], 0);
  if (stream) PushStream(data, size);
  WaitUpTo(40, [] { return g_pictures.load() >= 3; });
  KZ_PLAY_Pause(kPort);
  Seek(static_cast<uint8_t>(control >> 6), where);
  Walks(where);
  KZ_PLAY_Play(kPort, 0);
  WaitUpTo(5, [] { return false; });
  KZ_PLAY_SetDecCallBack(kPort, nullptr, 0);
  if (stream) {
    KZ_PLAY_CloseStream(kPort);
    KZ_PLAY_SetStreamOpenMode(kPort, 0);
  } else {
    KZ_PLAY_CloseFile(kPort);
  }
  return 0;
}
