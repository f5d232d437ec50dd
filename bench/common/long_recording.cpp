#include "long_recording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "recording_writer.h"

namespace bench {

namespace {
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
}  // namespace

namespace {

// Closes the file and describes it.
bool Finish(std::FILE* f, bool ok, const std::string& path, uint64_t written, uint32_t frames, uint32_t gop,
            LongFile* out, std::string* error) {
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    *error = "write failed: " + path;
    return false;
  }
  out->path = path;
  out->bytes = written;
  out->frames = frames;
  out->gop = gop;
  out->durationMs = (frames - 1) * 40;
  return true;
}

bool WriteLongQfr(const LongRecordingPlan& plan, const std::string& path, LongFile* out, std::string* error) {
  constexpr uint32_t kSegment = 1500;  // one minute
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + path;
    return false;
  }
  const uint32_t wantedFrames = plan.bytes ? 0xFFFFFFFFu : plan.minutes * 60u * 25u;
  uint64_t written = 0;
  uint32_t frames = 0;
  bool ok = true;
  for (uint32_t segment = 0; ok && frames < wantedFrames && (plan.bytes == 0 || written < plan.bytes); ++segment) {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::Qfr1801File);
    o.frameCount = std::min(kSegment, wantedFrames - frames);
    o.gop = plan.gop;
    o.width = plan.width;
    o.height = plan.height;
    o.audioEvery = 0;
    o.osd = kz::rec::kOsdDate;
    o.payloadMin = o.payloadMax = plan.frameBytes & ~3u;
    o.seed = segment + 1;
    o.firstFrameNumber = 1000 + frames;
    o.firstTimeStamp = 500000 + frames * 40;
    o.startDate = kz::rec::AddMilliseconds(kz::rec::DateTime{}, uint64_t{frames} * 40);
    o.tailAudio = false;
    kz::rec::Recording rec;
    if (!kz::rec::WriteRecording(o, &rec, error)) {
      std::fclose(f);
      return false;
    }
    const size_t from = segment == 0 ? 0 : rec.headerAreaSize;
    ok = std::fwrite(rec.bytes.data() + from, 1, rec.bytes.size() - from, f) == rec.bytes.size() - from;
    written += rec.bytes.size() - from;
    frames += o.frameCount;
  }
  return Finish(f, ok, path, written, frames, plan.gop, out, error);
}

}  // namespace

bool WriteLongRecording(const LongRecordingPlan& plan, const std::string& path, LongFile* out, std::string* error) {
  if (plan.qfr) return WriteLongQfr(plan, path, out, error);
  if (!kz::rec::HaveEncoder()) {
    *error = "the recording writer was built without the encoder";
    return false;
  }
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::PalorFile);
  o.frameCount = plan.gop;
  o.gop = plan.gop;
  o.width = plan.width;
  o.height = plan.height;
  o.encoded = true;
  o.audioEvery = 0;
  o.firstFrameNumber = 1000;
  kz::rec::Recording rec;
  if (!kz::rec::WriteRecording(o, &rec, error)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + path;
    return false;
  }
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  bool ok = std::fwrite(rec.bytes.data(), 1, rec.headerAreaSize, f) == rec.headerAreaSize;
  uint64_t written = rec.headerAreaSize;
  const uint64_t wanted = plan.bytes ? plan.bytes : 0;
  const uint32_t wantedFrames = plan.bytes ? 0xFFFFFFFFu : plan.minutes * 60u * 25u;
  std::vector<uint8_t> chunk;
  uint32_t frame = 0;
  while (ok && frame < wantedFrames && (wanted == 0 || written < wanted)) {
    for (uint32_t i = 0; i < plan.gop && ok; ++i, ++frame) {
      const kz::rec::FrameTruth& t = rec.frames[i];
      const uint32_t payload = std::max<uint32_t>(t.payloadLength, plan.frameBytes) & ~3u;
      chunk.assign(16 + payload, 0);
      std::memcpy(chunk.data(), rec.bytes.data() + t.offset, 16);
      PutLe32(chunk.data() + 8, o.firstFrameNumber + frame);
      PutLe32(chunk.data() + 12, payload);
      std::memcpy(chunk.data() + 16, t.payload.data(), t.payloadLength);
      ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
      written += chunk.size();
    }
  }
  // The writer's closing sound chunk, so that the last frame has a successor.
  const kz::rec::ChunkTruth& tail = rec.chunks.back();
  if (ok && tail.kind == kz::rec::ChunkKind::Audio) {
    ok = std::fwrite(rec.bytes.data() + tail.offset, 1, tail.size, f) == tail.size;
    written += tail.size;
  }
  return Finish(f, ok, path, written, frame, plan.gop, out, error);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  path_ = std::string(base && *base ? base : "/tmp") + "/kz_bench_" + std::to_string(std::rand()) + "_" +
          std::to_string(static_cast<long long>(NowMs()));
  std::filesystem::create_directories(path_);
}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace bench
