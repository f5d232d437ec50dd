#include "recording.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "commands.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kzplay {
namespace {

std::atomic<int32_t> g_indexDone{0};
void KZ_CALLBACK OnIndex(int32_t, KZ_USER) { g_indexDone.store(1); }

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct PicturePump {
  std::function<bool(const Picture&)> sink;
  std::atomic<uint32_t> delivered{0};
  std::atomic<uint32_t> lastMs{0};
  std::atomic<int32_t> stop{0};
  KZ_PORT port = 0;
};
PicturePump* g_pump = nullptr;
std::mutex g_pumpLock;

void KZ_CALLBACK OnDecoded(int32_t, uint8_t* data, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  std::lock_guard<std::mutex> lock(g_pumpLock);
  PicturePump* pump = g_pump;
  if (!pump || !info || info->type != KZ_FRAME_YUY2 || pump->stop.load()) return;
  Picture p{data, info->width, info->height, static_cast<uint32_t>(info->stamp),
            KZ_PLAY_GetPlayedFrames(pump->port)};
  if (!pump->sink(p)) pump->stop.store(1);
  pump->delivered.fetch_add(1);
  pump->lastMs.store(NowMs());
}

std::mutex g_soundLock;
SoundBlocks* g_sound = nullptr;

void KZ_CALLBACK OnSound(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  std::lock_guard<std::mutex> lock(g_soundLock);
  if (g_sound && info && info->type == KZ_FRAME_AUDIO && data && bytes > 0) g_sound->emplace_back(data, data + bytes);
}

}  // namespace

const char* FamilyName(int32_t family) {
  switch (family) {
    case 0x1501: return "PALOR";
    case 0x1801: return "QFR";
    case 0x1802: return "QFR (index table)";
    case 0x6001: return "R520";
    default: return "unknown";
  }
}

const char* AudioKind(int32_t family) {
  switch (family) {
    case 0x1501:
    case 0x1801: return "A-law";
    case 0x1802: return "G.722";
    default: return "none";
  }
}

Recording::~Recording() { Close(); }

bool Recording::Open(const std::string& path) {
  Close();
  g_indexDone.store(0);
  // The index callback is taken from the port at open; set it on every port
  // the open may land on.
  for (int p = 0; p < 128; ++p) KZ_PLAY_SetIndexInfoCallBack(p, OnIndex, 0);
  int32_t handle = KZ_PLAY_OpenFileEx(path.c_str());
  if (!handle) {
    error_ = "not a recording this library reads";
    return false;
  }
  port_ = handle;
  path_ = path;
  open_ = true;
  return true;
}

void Recording::Close() {
  if (!open_) return;
  KZ_PLAY_SetDecCallBack(port_, nullptr, 0);
  KZ_PLAY_Stop(port_);
  KZ_PLAY_CloseFile(port_);
  open_ = false;
}

RecordingInfo Recording::Info(uint32_t timeoutMs) {
  RecordingInfo info;
  info.family = KZ_PLAY_GetProductID(port_);
  KZ_PLAY_GetPictureSize(port_, &info.width, &info.height);
  info.durationMs = KZ_PLAY_GetFileTimeMilliSec(port_);
  info.frames = KZ_PLAY_GetFileTotalFrames(port_);
  info.hasStartTime = KZ_PLAY_GetFileStartTime(port_, &info.start) && info.start.wYear != 0;
  // The key-frame lookups answer once the background index is complete.
  uint32_t start = NowMs();
  KeyFrameEntry entry{};
  while (!KZ_PLAY_GetNextKeyFramePos(port_, 0, 1, &entry)) {
    if (NowMs() - start > timeoutMs) return info;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  info.indexReady = true;
  for (;;) {
    if (!info.keyFrames.empty() && entry.frameNumber <= info.keyFrames.back().frameNumber) break;
    info.keyFrames.push_back(entry);
    if (!KZ_PLAY_GetNextKeyFramePos(port_, entry.frameNumber + 1, 1, &entry)) break;
  }
  return info;
}

SoundBlocks Recording::CaptureSound(const std::function<void(uint32_t)>& onProgress) {
  SoundBlocks sound;
  {
    std::lock_guard<std::mutex> lock(g_soundLock);
    g_sound = &sound;
  }
  uint32_t duration = KZ_PLAY_GetFileTimeMilliSec(port_);
  KZ_PLAY_SetDecCallBack(port_, OnSound, 0);
  KZ_PLAY_Play(port_, 0);
  // Sound flows only at normal speed; without a sound card the blocks still
  // reach the callback.
  if (KZ_PLAY_OpenSound(port_)) {
    uint32_t last = NowMs(), lastTime = 0;
    while (!duration || KZ_PLAY_GetPlayTime(port_) < duration) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      uint32_t t = KZ_PLAY_GetPlayTime(port_);
      if (t != lastTime) lastTime = t, last = NowMs();
      if (NowMs() - last > 3000) break;
      onProgress(t);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    KZ_PLAY_CloseSound(port_);
  }
  KZ_PLAY_SetDecCallBack(port_, nullptr, 0);
  KZ_PLAY_Stop(port_);
  std::lock_guard<std::mutex> lock(g_soundLock);
  g_sound = nullptr;
  return sound;
}

ChunkWalk Recording::WalkChunks() {
  ChunkWalk walk;
  constexpr uint32_t kUnset = 0xFFFFFFFF;
  uint32_t position = kUnset, size = 0, kind = 0;
  // Families without chunk ids answer 1 and leave the outputs alone.
  if (!KZ_PLAY_GetKeyFramePosJD(port_, 0, &position, &size) || position == kUnset) return walk;
  walk.supported = true;
  uint64_t fileSize = 0;
  std::ifstream file(path_, std::ios::binary | std::ios::ate);
  if (file) fileSize = static_cast<uint64_t>(std::max<std::streamoff>(0, file.tellg()));
  uint64_t lastStart = position, expected = uint64_t{position} + size;
  walk.chunks = 1;
  for (;;) {
    position = kUnset;
    if (!KZ_PLAY_GetNextFramePosJD(port_, &position, &size, &kind) || position == kUnset || position < expected) break;
    if (position > expected) walk.damaged.push_back({expected, position - expected, false});
    lastStart = position;
    expected = uint64_t{position} + size;
    ++walk.chunks;
  }
  if (fileSize == 0) return walk;
  if (expected > fileSize) walk.damaged.push_back({lastStart, fileSize - lastStart, true});
  else if (expected < fileSize) walk.damaged.push_back({expected, fileSize - expected, false});
  return walk;
}

uint32_t Recording::ForEachPicture(const std::function<bool(const Picture&)>& onPicture, uint32_t idleTimeoutMs) {
  PicturePump pump;
  pump.sink = onPicture;
  pump.port = port_;
  pump.lastMs.store(NowMs());
  {
    std::lock_guard<std::mutex> lock(g_pumpLock);
    g_pump = &pump;
  }
  uint32_t duration = KZ_PLAY_GetFileTimeMilliSec(port_);
  KZ_PLAY_SetDecCallBack(port_, OnDecoded, 0);
  KZ_PLAY_Play(port_, 0);
  // No frame is skipped to catch up, so a high speed factor decodes every
  // frame as fast as the machine allows.
  KZ_PLAY_SetPlaySpeed(port_, 1024, 0);
  while (!pump.stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (NowMs() - pump.lastMs.load() > idleTimeoutMs) break;
    // At its end the player pauses with the play time set to the duration.
    if (duration && KZ_PLAY_GetPlayTime(port_) >= duration) break;
  }
  KZ_PLAY_SetDecCallBack(port_, nullptr, 0);
  KZ_PLAY_Stop(port_);
  {
    std::lock_guard<std::mutex> lock(g_pumpLock);
    g_pump = nullptr;
  }
  return pump.delivered.load();
}

int OpenTheRecording(const Options& options, const char* command, Recording* rec) {
  if (options.positional.size() != 1) {
    std::fprintf(stderr, "kzplay %s: give one FILE\n", command);
    return kExitUsage;
  }
  const std::string& path = options.positional[0];
  if (!rec->Open(path)) {
    std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), rec->error().c_str());
    return kExitUnreadable;
  }
  return kExitOk;
}

}  // namespace kzplay
