#include "recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "commands.h"
#include "input_file.h"

namespace kzplay {
namespace {

std::atomic<int32_t> g_indexDone{0};
void KZ_CALLBACK OnIndex(int32_t, KZ_USER) { g_indexDone.store(1); }

uint64_t FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<uint64_t>(std::max<std::streamoff>(0, file.tellg())) : 0;
}

// A poll that took longer than this: the whole process was stopped (a
// loaded machine, a suspended VM), and that time is no one's waiting.
constexpr uint32_t kProcessStoppedMs = 500;

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Recording::~Recording() {
  Close();
  RemoveStandardInputCopy(stdinCopy_);
}

bool Recording::Open(const std::string& name) {
  Close();
  failure_ = kExitUnreadable;
  std::string path = name;
  if (name == "-") {
    if (stdinCopy_.empty() && !CopyStandardInput(&stdinCopy_, &error_)) return false;
    path = stdinCopy_;
  }
  if (!FileReadable(path, &error_)) return false;
  g_indexDone.store(0);
  // The index callback is taken from the port at open; set it on every port
  // the open may land on.
  for (int p = 0; p < 128; ++p) KZ_PLAY_SetIndexInfoCallBack(p, OnIndex, 0);
  int32_t handle = KZ_PLAY_OpenFileEx(path.c_str());
  if (!handle) {
    error_ = WhyNotOpened(path, &failure_);
    return false;
  }
  failure_ = 0;
  port_ = handle;
  path_ = path;
  open_ = true;
  return true;
}

void Recording::Close() {
  if (!open_) return;
  KZ_PLAY_Stop(port_);
  KZ_PLAY_CloseFile(port_);
  open_ = false;
}

RecordingInfo Recording::Info(uint32_t timeoutMs) {
  RecordingInfo info;
  info.family = KZ_PLAY_GetProductID(port_);
  KZ_PLAY_GetPictureSize(port_, &info.width, &info.height);
  // R520 recorders write one picture size only, and the file does not say it.
  if (info.family == KZ_FAMILY_R520 && info.width == 0) info.width = 352, info.height = 288;
  info.durationMs = KZ_PLAY_GetFileTimeMilliSec(port_);
  info.frames = KZ_PLAY_GetFileTotalFrames(port_);
  info.hasStartTime = KZ_PLAY_GetFileStartTime(port_, &info.start) && info.start.wYear != 0;
  // The key-frame lookups answer once the background index is complete; the
  // scan reads the whole file, so a long one takes a while.
  uint64_t size = FileSize(path_);
  timeoutMs += static_cast<uint32_t>(std::min<uint64_t>(size / 10000, 600000));
  // Only time this process ran counts: a host that stops it must not make
  // the index look missing.
  uint32_t waited = 0, tick = NowMs();
  KeyFrameEntry entry{};
  while (!KZ_PLAY_GetNextKeyFramePos(port_, 0, 1, &entry)) {
    if (waited > timeoutMs) return info;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint32_t now = NowMs(), step = now - tick;
    tick = now;
    if (step <= kProcessStoppedMs) waited += step;
  }
  info.indexReady = true;
  for (;;) {
    if (!info.keyFrames.empty() && entry.frameNumber <= info.keyFrames.back().frameNumber) break;
    info.keyFrames.push_back(entry);
    if (!KZ_PLAY_GetNextKeyFramePos(port_, entry.frameNumber + 1, 1, &entry)) break;
  }
  return info;
}

}  // namespace kzplay
