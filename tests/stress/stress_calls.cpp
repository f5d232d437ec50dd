// The random calls: every kind of port export, on a port number or on a
// handle an Ex open returned, with arguments good, bad and extreme.
#include <chrono>
#include <cstring>

#include "stress.h"

namespace stress {
namespace {

Shared* g_shared = nullptr;

// Callbacks that call back into the library, as applications do.
void KZ_CALLBACK OnDecode(int32_t port, uint8_t* data, int32_t bytes, FrameInfo* info, int32_t, int32_t) {
  g_shared->callbacks.fetch_add(1, std::memory_order_relaxed);
  if (data && bytes > 0 && info && info->type != KZ_FRAME_AUDIO) (void)KZ_PLAY_GetPlayTime(port);
}
void KZ_CALLBACK OnDisplay(int32_t port, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  g_shared->callbacks.fetch_add(1, std::memory_order_relaxed);
  (void)KZ_PLAY_GetCurrFrameNum(port);
}
void KZ_CALLBACK OnFrame(int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t) {
  g_shared->callbacks.fetch_add(1, std::memory_order_relaxed);
}
void KZ_CALLBACK OnLowWater(int32_t port, uint32_t, int32_t, int32_t) {
  g_shared->callbacks.fetch_add(1, std::memory_order_relaxed);
  KZ_PLAY_ResetSourceBufFlag(port);
}
void KZ_CALLBACK OnIndex(int32_t, int32_t) { g_shared->callbacks.fetch_add(1, std::memory_order_relaxed); }

// A port reference: mostly numbers, sometimes a live or stale handle, or junk.
KZ_PORT PickPort(Shared& s, std::mt19937& rng) {
  const uint32_t r = rng() % 100;
  if (r < 75) return static_cast<KZ_PORT>(rng() % kPorts);
  if (r < 95) return s.handles[rng() % kHandleSlots].load();
  const KZ_PORT junk[] = {-1, 128, 129, 0x7FFFFFFF, static_cast<KZ_PORT>(0x80000000u)};
  return junk[rng() % 5];
}

void KeepHandle(Shared& s, std::mt19937& rng, int32_t handle) {
  if (handle != 0 && handle != -1) s.handles[rng() % kHandleSlots].store(handle);
}

class Call {
public:
  Call(Activity& a, const char* name) : a_(a) {
    a_.call.store(name);
    a_.sinceMs.store(NowMs());
  }
  ~Call() {
    a_.sinceMs.store(0);
    a_.calls.fetch_add(1, std::memory_order_relaxed);
  }

private:
  Activity& a_;
};

}  // namespace

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void InstallCallbacks(Shared* shared) { g_shared = shared; }

void RandomCall(Shared& s, Activity& a, std::mt19937& rng) {
  const Material& m = s.material;
  const KZ_PORT port = PickPort(s, rng);
  const size_t file = rng() % m.files.size();
  const size_t stream = rng() % m.streamHeaders.size();
  uint32_t position = 0, size = 0, kind = 0;
  KeyFrameEntry entry{};
  switch (rng() % 34) {
    case 0: { Call c(a, "OpenFile"); KZ_PLAY_OpenFile(static_cast<int32_t>(rng() % kPorts), m.files[file].c_str()); break; }
    case 1: { Call c(a, "OpenFileEx"); KeepHandle(s, rng, KZ_PLAY_OpenFileEx(m.files[file].c_str())); break; }
    case 2: { Call c(a, "CloseFile"); KZ_PLAY_CloseFile(port); break; }
    case 3: { Call c(a, "Play"); KZ_PLAY_Play(port, 0); break; }
    case 4: { Call c(a, "Pause"); KZ_PLAY_Pause(port); break; }
    case 5: { Call c(a, "Stop"); KZ_PLAY_Stop(port); break; }
    case 6: { Call c(a, "Fast/Slow"); if (rng() % 2) KZ_PLAY_Fast(port); else KZ_PLAY_Slow(port); break; }
    case 7: {
      Call c(a, "SetPlaySpeed");
      const int32_t speeds[] = {1, 2, 4, 8, 16, 0, -3, 1024, 0x7FFFFFFF};
      KZ_PLAY_SetPlaySpeed(port, speeds[rng() % 9], static_cast<int32_t>(rng() % 2));
      break;
    }
    case 8: { Call c(a, "SetPlayTime"); KZ_PLAY_SetPlayTime(port, rng() % 2400); break; }
    case 9: { Call c(a, "SetPlayPos"); KZ_PLAY_SetPlayPos(port, static_cast<float>(rng() % 1100) / 1000.0f); break; }
    case 10: { Call c(a, "SetCurrentFrameNum"); KZ_PLAY_SetCurrentFrameNum(port, rng() % 70); break; }
    case 11: { Call c(a, "OneByOne"); KZ_PLAY_OneByOne(port); break; }
    case 12: { Call c(a, "OneByOneBack"); KZ_PLAY_OneByOneBack(port); break; }
    case 13: { Call c(a, "GetKeyFramePosJD"); KZ_PLAY_GetKeyFramePosJD(port, rng() % 200000, &position, &size); break; }
    case 14: {
      Call c(a, "GetNextFramePosJD");
      for (int i = 0; i < 8 && KZ_PLAY_GetNextFramePosJD(port, &position, &size, &kind); ++i) {
      }
      break;
    }
    case 15: {
      Call c(a, "GetIndexInfo");
      uint32_t bytes = 0;
      if (KZ_PLAY_GetIndexInfo(port, nullptr, &bytes) && bytes > 0 && bytes < (1u << 20)) {
        std::vector<KeyFrameEntry> copy(bytes / sizeof(KeyFrameEntry) + 1);
        KZ_PLAY_GetIndexInfo(port, copy.data(), &bytes);
      }
      break;
    }
    case 16: {
      Call c(a, "SetIndexInfo");
      const std::vector<KeyFrameEntry>& index = m.indexes[file];
      KZ_PLAY_SetIndexInfo(port, index.data(), static_cast<uint32_t>(index.size()));
      break;
    }
    case 17: {
      Call c(a, "SetDecCallBack");
      if (rng() % 2) KZ_PLAY_SetDecCallBack(port, rng() % 3 ? OnDecode : nullptr, static_cast<int32_t>(rng() % 2));
      else KZ_PLAY_SetDecCallBackEx(port, OnDecode, 1, 2, static_cast<int32_t>(rng() % 2));
      break;
    }
    case 18: { Call c(a, "SetDisplayCallBack"); KZ_PLAY_SetDisplayCallBack(port, rng() % 3 ? OnDisplay : nullptr); break; }
    case 19: { Call c(a, "SetSnapShotCallBack"); KZ_PLAY_SetSnapShotCallBack(port, rng() % 3 ? OnFrame : nullptr); break; }
    case 20: {
      Call c(a, "OpenStream");
      const std::vector<uint8_t>& h = m.streamHeaders[stream];
      KZ_PLAY_OpenStream(static_cast<int32_t>(rng() % kPorts), h.data(), static_cast<uint32_t>(h.size()), 0);
      break;
    }
    case 21: {
      Call c(a, "OpenStreamEx");
      const std::vector<uint8_t>& h = m.streamHeaders[stream];
      KeepHandle(s, rng, KZ_PLAY_OpenStreamEx(rng() % 8 ? h.data() : nullptr, static_cast<uint32_t>(h.size()), 0));
      break;
    }
    case 22:
    case 23: {
      Call c(a, "InputData");
      const std::vector<uint8_t>& d = m.streamData[stream];
      const size_t n = 1 + rng() % 16384;
      const size_t from = rng() % 3 ? rng() % (d.size() - (n < d.size() ? n : d.size() - 1)) : 0;
      const size_t take = from + n <= d.size() ? n : d.size() - from;
      KZ_PLAY_InputData(port, d.data() + from, static_cast<uint32_t>(take), 0);
      break;
    }
    case 24: { Call c(a, "CloseStream"); KZ_PLAY_CloseStream(port); break; }
    case 25: { Call c(a, "ResetSourceBuffer"); KZ_PLAY_ResetSourceBuffer(port); break; }
    case 26: {
      Call c(a, "SetStreamOpenMode/SetEndlessStream");
      KZ_PLAY_SetStreamOpenMode(port, static_cast<int32_t>(1 + rng() % 2));
      KZ_PLAY_SetEndlessStream(port, static_cast<int32_t>(rng() % 2));
      break;
    }
    case 27: {
      Call c(a, "SetSourceBufferCB");
      KZ_PLAY_SetSourceBufferCB(port, 65536 + rng() % 65536, OnLowWater, 0, 0);
      break;
    }
    case 28: { Call c(a, "SetIndexInfoCallBack"); KZ_PLAY_SetIndexInfoCallBack(port, OnIndex, 7); break; }
    case 29: {
      Call c(a, "GetKeyFramePos");
      KZ_PLAY_GetKeyFramePos(port, rng() % 2400, static_cast<int32_t>(rng() % 2), &entry);
      KZ_PLAY_GetNextKeyFramePos(port, rng() % 70, static_cast<int32_t>(rng() % 2), &entry);
      break;
    }
    case 30: {
      Call c(a, "queries");
      int32_t w = 0, h = 0;
      KZ_SYSTEMTIME t{};
      (void)KZ_PLAY_GetPlayPos(port);
      (void)KZ_PLAY_GetPlayTime(port);
      (void)KZ_PLAY_GetCurrFrameNum(port);
      (void)KZ_PLAY_GetFileTotalFrames(port);
      (void)KZ_PLAY_GetFileTimeMilliSec(port);
      (void)KZ_PLAY_GetAverageBPS(port);
      (void)KZ_PLAY_GetDynamicBPS(port);
      (void)KZ_PLAY_GetCurrFrameRate(port);
      (void)KZ_PLAY_GetSourceBufferRemain(port);
      (void)KZ_PLAY_GetProductID(port);
      (void)KZ_PLAY_GetLastError(port);
      KZ_PLAY_GetPictureSize(port, &w, &h);
      KZ_PLAY_GetFileStartTime(port, &t);
      break;
    }
    case 31: { Call c(a, "PlayEx"); KZ_PLAY_PlayEx(port, 0); break; }
    case 32: {
      Call c(a, "SetPlaySpeed huge");
      KZ_PLAY_SetPlaySpeed(port, 0x7FFFFFFF, 0);
      break;
    }
    default: {
      Call c(a, "SetFileEndMsg/SetVolume");
      KZ_PLAY_SetFileEndMsg(port, 0, 0x0400 + 1);
      KZ_PLAY_SetVolume(port, rng() & 0xFFFF);
      break;
    }
  }
}

}  // namespace stress
