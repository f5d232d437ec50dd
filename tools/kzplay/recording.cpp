#include "recording.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "chunk_header.h"
#include "commands.h"
#include "output_file.h"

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

struct PicturePump {
  std::function<bool(const Picture&)> sink;
  std::atomic<uint32_t> delivered{0};
  std::atomic<uint32_t> lastFrame{0xFFFFFFFF};
  std::atomic<uint32_t> lastMs{0};
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> handing{0};  // a picture is with the sink (which may wait on a slow reader)
  bool armed = true;  // under g_pumpLock
  KZ_PORT port = 0;
};
PicturePump* g_pump = nullptr;
std::mutex g_pumpLock;

void KZ_CALLBACK OnDecoded(int32_t, uint8_t* data, int32_t, FrameInfo* info, KZ_USER, KZ_USER) {
  std::lock_guard<std::mutex> lock(g_pumpLock);
  PicturePump* pump = g_pump;
  if (!pump || !pump->armed || !info || info->type != KZ_FRAME_YUY2 || pump->stop.load()) return;
  Picture p{data, info->width, info->height, static_cast<uint32_t>(info->stamp),
            KZ_PLAY_GetPlayedFrames(pump->port)};
  pump->handing.store(1);
  if (!pump->sink(p)) pump->stop.store(1);
  pump->handing.store(0);
  pump->delivered.fetch_add(1);
  pump->lastFrame.store(p.frameNumber);
  pump->lastMs.store(NowMs());
}

const char* FamilyNameOf(int32_t family);

// Recorders write files of up to 3 GB; a copy of standard input stops
// beyond that bound instead of filling the disk with an endless pipe.
constexpr uint64_t kMaxStandardInput = uint64_t{4} << 30;

bool CopyStandardInput(std::string* copy, std::string* why) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  // Several kzplays may read their standard input at once.
  std::random_device random;
  std::string name;
  for (int attempt = 0; attempt < 100 && (name.empty() || std::filesystem::exists(name, ec)); ++attempt)
    name = (dir / ("kzplay-stdin-" + std::to_string(random()) + std::to_string(random()) + ".kz")).string();
  std::FILE* in = std::freopen(nullptr, "rb", stdin);
  if (!in) in = stdin;
  // Registered before it exists, so that a signal during the copy removes it.
  RegisterTemporary(name);
  *copy = name;
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) {
    *why = std::string("standard input: cannot keep it in ") + name + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  size_t n;
  uint64_t total = 0;
  bool ok = true;
  errno = 0;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    total += n;
    if (total > kMaxStandardInput) {
      std::fclose(out);
      *why = "standard input holds more than 4 GiB, more than any recording; give the file by name";
      return false;
    }
    ok = std::fwrite(buffer.data(), 1, n, out) == n;
  }
  const int code = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) *why = std::string("standard input: cannot keep it in ") + name + ": " + std::strerror(code ? code : errno);
  return ok;
}

// An R520 index holds each key frame's table word, not where it lies: the
// frames follow the 32,768-byte table one after another, each starting with
// its length word, and frame k (counted from 1; 0 is the table) is found by
// walking them.
void R520KeyOffsets(const std::string& path, std::vector<KeyFrameEntry>* keys) {
  if (keys->empty()) return;
  std::ifstream file(path, std::ios::binary);
  uint64_t at = 32768;
  uint32_t frame = 1;
  size_t k = 0;
  for (; k < keys->size() && (*keys)[k].frameNumber == 0; ++k) (*keys)[k].fileOffset = 0;
  while (file && k < keys->size()) {
    while (k < keys->size() && (*keys)[k].frameNumber < frame) ++k;
    if (k < keys->size() && (*keys)[k].frameNumber == frame) (*keys)[k].fileOffset = static_cast<uint32_t>(at);
    uint8_t word[2];
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(reinterpret_cast<char*>(word), 2)) break;
    uint32_t size = (word[0] | word[1] << 8) & 0xFFFC;
    if (size < 4) break;
    at += size;
    ++frame;
  }
}

// What cat would say of a file it cannot read, or that it is empty.
bool FileReadable(const std::string& path, std::string* why) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = std::strerror(errno ? errno : ENOENT);
    return false;
  }
  errno = 0;
  int c = std::fgetc(f);
  bool error = c == EOF && std::ferror(f);
  int code = errno;
  std::fclose(f);
  if (error) *why = std::strerror(code ? code : EIO);
  else if (c == EOF) *why = "empty file, not a recording";
  else return true;
  return false;
}

const char* OpenErrorText(int32_t code) {
  switch (code) {
    case 2: return "the reader cannot open it";
    case 3: return "its first bytes cannot be read";
    case 4: return "it is too short for its header, or its header is wrong";
    case 5: return "its end cannot be reached";
    case 15: return "no usable frame in it";
    case 108: return "its first frame comes after its last";
    default: return "the reader refuses it";
  }
}

// The open by handle leaves no port to ask (and a failed open keeps the
// family it detected on every port it tried); the same open on a port by
// number tells a file no reader recognises (error 0) from a damaged
// recording. kzplay has nothing else open while it opens its recording.
std::string WhyNotOpened(const std::string& path, int* exitCode) {
  *exitCode = kExitUnreadable;
  const int32_t port = 0;
  if (KZ_PLAY_OpenFile(port, path.c_str())) {
    KZ_PLAY_CloseFile(port);
    return "not a recording this library reads";
  }
  int32_t code = KZ_PLAY_GetLastError(port);
  if (code == 0) return "not a recording this library reads (no recorder family recognises its first bytes)";
  *exitCode = kExitDamaged;
  return std::string("a damaged ") + FamilyNameOf(KZ_PLAY_GetProductID(port)) + " recording: " + OpenErrorText(code) +
         " (library error " + std::to_string(code) + ")";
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

namespace {
const char* FamilyNameOf(int32_t family) { return FamilyName(family); }
}  // namespace

Rational FrameRate(const RecordingInfo& info) {
  if (!info.frames || !info.durationMs) return {};
  // PALOR recorders run at 25 or 30 frames a second, 40 or 33 ms apart.
  if (info.family == 0x1501) return {info.durationMs / info.frames == 33 ? 30u : 25u, 1};
  uint64_t num = uint64_t{info.frames} * 1000, den = info.durationMs;
  uint64_t a = num, b = den;
  while (b) a %= b, std::swap(a, b);
  return {static_cast<uint32_t>(num / a), static_cast<uint32_t>(den / a)};
}

std::string StartTimeIso(const RecordingInfo& info) {
  if (!info.hasStartTime) return "";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000Z", info.start.wYear, info.start.wMonth,
                info.start.wDay, info.start.wHour, info.start.wMinute, info.start.wSecond, info.start.wMilliseconds);
  return buffer;
}

Recording::~Recording() {
  Close();
  if (stdinCopy_.empty()) return;
  std::remove(stdinCopy_.c_str());
  UnregisterTemporary(stdinCopy_);
}

uint64_t Recording::FileSize() const { return kzplay::FileSize(path_); }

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
  KZ_PLAY_SetDecCallBack(port_, nullptr, 0);
  KZ_PLAY_Stop(port_);
  KZ_PLAY_CloseFile(port_);
  open_ = false;
}

RecordingInfo Recording::Info(uint32_t timeoutMs) {
  RecordingInfo info;
  info.family = KZ_PLAY_GetProductID(port_);
  KZ_PLAY_GetPictureSize(port_, &info.width, &info.height);
  // R520 recorders write one picture size only, and the file does not say it.
  if (info.family == 0x6001 && info.width == 0) info.width = 352, info.height = 288;
  info.durationMs = KZ_PLAY_GetFileTimeMilliSec(port_);
  info.frames = KZ_PLAY_GetFileTotalFrames(port_);
  info.hasStartTime = KZ_PLAY_GetFileStartTime(port_, &info.start) && info.start.wYear != 0;
  // The key-frame lookups answer once the background index is complete; the
  // scan reads the whole file, so a long one takes a while.
  uint64_t size = kzplay::FileSize(path_);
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
  if (info.family == 0x6001) R520KeyOffsets(path_, &info.keyFrames);
  return info;
}

ChunkWalk Recording::WalkChunks(const RecordingInfo& info, const std::function<void(uint64_t)>& onProgress) {
  ChunkWalk walk;
  constexpr uint32_t kUnset = 0xFFFFFFFF;
  uint32_t position = kUnset, size = 0, kind = 1;
  // Families without chunk ids answer 1 and leave the outputs alone.
  if (!KZ_PLAY_GetKeyFramePosJD(port_, 0, &position, &size) || position == kUnset) return walk;
  walk.supported = true;
  walk.fileSize = kzplay::FileSize(path_);
  // The video headers are read one by one: no read-ahead to throw away.
  std::ifstream file;
  file.rdbuf()->pubsetbuf(nullptr, 0);
  file.open(path_, std::ios::binary);
  // PALOR frames are evenly spaced; their times follow from the numbers.
  const uint32_t frameMs = info.frames ? info.durationMs / info.frames : 40;
  bool haveFirst = false;
  uint32_t firstNumber = 0, firstTime = 0, lastNumber = 0, lastTime = 0;
  uint64_t lastStart = position, expected = uint64_t{position} + size;
  for (;;) {
    if (kind == 1) {
      ++walk.videoChunks;
      uint8_t head[kVideoMarkBytes] = {};
      VideoMark mark;
      file.clear();
      file.seekg(static_cast<std::streamoff>(position));
      file.read(reinterpret_cast<char*>(head), sizeof head);
      if (ReadVideoMark(info.family, head, static_cast<size_t>(file.gcount()), &mark)) {
        if (!haveFirst) firstNumber = mark.frameNumber, firstTime = mark.timeStamp, haveFirst = true;
        uint32_t number = mark.frameNumber - firstNumber;
        if (walk.videoChunks > 1 && number > lastNumber + 1) walk.gaps.push_back({lastNumber, number});
        lastNumber = number;
        lastTime = info.family == 0x1501 ? number * frameMs : mark.timeStamp - firstTime;
      }
    } else if (kind == 2) {
      walk.sound.push_back({position, size, lastTime});
    }
    ++walk.chunks;
    if (walk.chunks % 256 == 0) onProgress(expected);
    position = kUnset;
    if (!KZ_PLAY_GetNextFramePosJD(port_, &position, &size, &kind) || position == kUnset || position < expected) break;
    if (position > expected) walk.damaged.push_back({expected, position - expected, false});
    lastStart = position;
    expected = uint64_t{position} + size;
  }
  onProgress(walk.fileSize);
  if (walk.fileSize == 0) return walk;
  if (expected > walk.fileSize) walk.damaged.push_back({lastStart, walk.fileSize - lastStart, true});
  else if (expected < walk.fileSize) walk.damaged.push_back({expected, walk.fileSize - expected, false});
  return walk;
}

bool Recording::ReadSound(const ChunkWalk& walk, int32_t family, const TimeRange& range, SoundBlocks* blocks) {
  std::ifstream file(path_, std::ios::binary);
  if (!file) return false;
  const size_t header = AudioChunkHeaderBytes(family);
  // The readers cut a longer chunk at 2,048 bytes of sound.
  constexpr size_t kMaxSound = 2048;
  for (const SoundChunk& c : walk.sound) {
    if (!range.Holds(c.timeMs) || c.size <= header) continue;
    if (c.offset + c.size > walk.fileSize) break;  // cut off by the end of the file
    std::vector<uint8_t> block(std::min<size_t>(c.size - header, kMaxSound));
    file.seekg(static_cast<std::streamoff>(c.offset + header));
    if (!file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()))) return false;
    blocks->push_back(std::move(block));
  }
  return true;
}

uint32_t Recording::ForEachPicture(const RecordingInfo& info, const TimeRange& range,
                                   const std::function<bool(const Picture&)>& onPicture, uint32_t idleTimeoutMs) {
  PicturePump pump;
  pump.port = port_;
  pump.sink = [&](const Picture& p) {
    if (p.playTimeMs > range.toMs) return false;
    if (range.Holds(p.playTimeMs) && !onPicture(p)) return false;
    // The last frame of the file: nothing follows.
    return !(info.frames && p.frameNumber >= info.frames);
  };
  pump.lastMs.store(NowMs());
  // The key frame at or before the range (the library's lookup has no
  // answer after the last key frame).
  KeyFrameEntry key{};
  for (const KeyFrameEntry& k : info.keyFrames)
    if (k.timeStamp <= range.fromMs) key = k;
  bool seek = range.fromMs > 0 && info.indexReady && key.frameNumber > 0;
  // With a seek, what the player shows before it is not wanted (and is
  // numbered by a seek in progress).
  {
    std::lock_guard<std::mutex> lock(g_pumpLock);
    pump.armed = !seek;
    g_pump = &pump;
  }
  KZ_PLAY_SetDecCallBack(port_, OnDecoded, 0);
  KZ_PLAY_Play(port_, 0);
  KZ_PLAY_Pause(port_);
  if (seek) {
    // The seek lands on the frame before the key frame, so that the key
    // frame is the first picture handed out.
    KZ_PLAY_SetCurrentFrameNum(port_, key.frameNumber - 1);
    std::lock_guard<std::mutex> lock(g_pumpLock);
    pump.armed = true;
  }
  KZ_PLAY_Play(port_, 0);
  // No frame is skipped to catch up, so a high speed factor decodes every
  // frame as fast as the machine allows.
  KZ_PLAY_SetPlaySpeed(port_, 1024, 0);
  pump.lastMs.store(NowMs());
  const uint32_t duration = info.durationMs;
  // Quiet time counts only while this process runs and no picture is being
  // written: a host that stops the process (a loaded machine, a suspended
  // VM) or a reader of the output that pauses must not end the export
  // early. Any frame the player takes counts as progress too.
  constexpr uint32_t kStalledMs = 30000;
  uint32_t tick = NowMs(), played = KZ_PLAY_GetPlayedFrames(port_);
  stalled_ = false;
  while (!pump.stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint32_t now = NowMs(), nowPlayed = KZ_PLAY_GetPlayedFrames(port_);
    if (now - tick > kProcessStoppedMs || nowPlayed != played || pump.handing.load()) pump.lastMs.store(now);
    tick = now;
    played = nowPlayed;
    // At its end the player pauses with the play time set to the duration;
    // it is done once the last frame it took has been handed out.
    const bool atEnd = !duration || KZ_PLAY_GetPlayTime(port_) >= duration;
    if (duration && atEnd && pump.delivered.load() && pump.lastFrame.load() == nowPlayed) break;
    // A picture handed out since now was read is no quiet time.
    const int32_t quiet = static_cast<int32_t>(now - pump.lastMs.load());
    // At the end, a last frame that never comes out is waited for briefly;
    // before it, only a player that has stopped moving ends the loop.
    if (quiet > static_cast<int32_t>(atEnd ? idleTimeoutMs : kStalledMs)) {
      stalled_ = !atEnd;
      break;
    }
  }
  KZ_PLAY_SetDecCallBack(port_, nullptr, 0);
  KZ_PLAY_Stop(port_);
  {
    std::lock_guard<std::mutex> lock(g_pumpLock);
    g_pump = nullptr;
  }
  return pump.delivered.load();
}

int OpenRecording(const std::string& path, Recording* rec) {
  if (rec->Open(path)) return kExitOk;
  std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), rec->error().c_str());
  return rec->failure();
}

int StallExit(const std::string& path) {
  std::fprintf(stderr, "kzplay: %s: the player stopped before the end; what was written is incomplete\n", path.c_str());
  return kExitDamaged;
}

int OpenTheRecording(const Options& options, const char* command, Recording* rec) {
  if (options.positional.size() != 1) {
    std::fprintf(stderr, "kzplay %s: give one FILE\n", command);
    return kExitUsage;
  }
  return OpenRecording(options.positional[0], rec);
}

}  // namespace kzplay
