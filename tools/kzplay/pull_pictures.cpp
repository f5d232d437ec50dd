#include "pull_pictures.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace kzplay {
namespace {

// Decodes a video packet into what needs asks for. One layout is decoded
// straight into; two come from the packed picture through the library's
// conversion, the same code the decoder's own layouts use.
int32_t Decode(PullWorker& w, const KZ_PACKET& p, const PictureNeeds& needs, PulledPicture* out) {
  KZ_PICTURE pic{};
  const bool both = needs.i420 && needs.rgb;
  const int32_t format = both ? KZ_PIXEL_YUY2 : needs.i420 ? KZ_PIXEL_I420 : needs.rgb ? KZ_PIXEL_RGB24 : KZ_PIXEL_YUY2;
  if (const int32_t rc = KZ_DEMUX_DecodeVideo(w.decoder, &p, format, &pic)) return rc;
  if (!out) return KZ_ERR_NONE;
  out->frameNumber = p.frameNumber;
  out->timeMs = p.timeMs;
  out->key = p.key != 0;
  out->width = pic.width;
  out->height = pic.height;
  if (!both) {
    (needs.i420 ? out->i420 : out->rgb) = pic.planes[0];
    (needs.i420 ? out->i420Bytes : out->rgbBytes) = pic.bytes;
    return KZ_ERR_NONE;
  }
  const int32_t width = pic.width & ~1;  // packed rows hold whole pixel pairs
  out->width = width;
  w.i420.resize(KZ_DEMUX_PictureBytes(KZ_PIXEL_I420, width, pic.height));
  w.rgb.resize(KZ_DEMUX_PictureBytes(KZ_PIXEL_RGB24, width, pic.height));
  if (width != pic.width || w.i420.empty() || w.rgb.empty()) return KZ_ERR_UNDECODABLE;
  if (const int32_t rc = KZ_DEMUX_ConvertPicture(pic.planes[0], width, pic.height, KZ_PIXEL_I420, w.i420.data(),
                                                static_cast<uint32_t>(w.i420.size())))
    return rc;
  if (const int32_t rc = KZ_DEMUX_ConvertPicture(pic.planes[0], width, pic.height, KZ_PIXEL_RGB24, w.rgb.data(),
                                                static_cast<uint32_t>(w.rgb.size())))
    return rc;
  out->i420 = w.i420.data(), out->i420Bytes = w.i420.size();
  out->rgb = w.rgb.data(), out->rgbBytes = w.rgb.size();
  return KZ_ERR_NONE;
}

// One key-frame group's pictures in the range, from its key frame on.
struct Group {
  std::vector<PulledPicture> pictures;
  RangeOutcome outcome;
  bool done = false;
};

// Hands the group's pictures in the range to emit as they are decoded;
// emit returns false to stop.
void DecodeGroup(PullWorker& w, const PullRecording& rec, size_t g, const RangeRequest& request, RangeOutcome* outcome,
                 const std::function<bool(PulledPicture&)>& emit) {
  const std::vector<KZ_KEY_FRAME>& keys = rec.keys();
  const uint32_t end = g + 1 < keys.size() ? keys[g + 1].frameNumber : 0xFFFFFFFFu;
  if (const int32_t rc = KZ_DEMUX_SeekFrame(w.demuxer, keys[g].frameNumber, nullptr)) {
    outcome->readError = rc;
    return;
  }
  KZ_DEMUX_DecoderReset(w.decoder);
  for (bool first = true;;) {
    KZ_PACKET p;
    const int32_t rc = KZ_DEMUX_Read(w.demuxer, &p);
    if (rc == KZ_ERR_END) break;
    if (rc != KZ_ERR_NONE) {
      outcome->readError = rc;
      break;
    }
    if (p.kind != KZ_PACKET_VIDEO) continue;
    if ((!first && p.frameNumber >= end) || p.timeMs > request.toMs) break;
    first = false;
    const bool wanted = p.timeMs >= request.fromMs && (!request.keysOnly || p.key);
    PulledPicture picture;
    ++outcome->decoded;
    // Frames before the range are decoded for the ones after them only:
    // packed, with no conversion.
    if (Decode(w, p, wanted ? request.needs : PictureNeeds{}, wanted ? &picture : nullptr) != KZ_ERR_NONE)
      ++outcome->undecodable;
    else if (wanted && !emit(picture))
      break;
    // Key frames alone: nothing predicted is decoded.
    if (request.keysOnly) break;
  }
}

void Add(RangeOutcome* total, const RangeOutcome& part) {
  total->decoded += part.decoded;
  total->undecodable += part.undecodable;
  if (!total->readError) total->readError = part.readError;
}

}  // namespace

void PulledPicture::Keep(std::vector<uint8_t>&& spare) {
  if (!storage_.empty() && (i420 == storage_.data() || rgb == storage_.data() + i420Bytes)) return;
  std::vector<uint8_t> kept = std::move(spare);
  kept.resize(i420Bytes + rgbBytes);
  if (i420Bytes) std::memcpy(kept.data(), i420, i420Bytes);
  if (rgbBytes) std::memcpy(kept.data() + i420Bytes, rgb, rgbBytes);
  storage_ = std::move(kept);
  if (i420) i420 = storage_.data();
  if (rgb) rgb = storage_.data() + i420Bytes;
}

RgbImage RgbPicture(const PulledPicture& p) {
  RgbImage image;
  image.width = p.width;
  image.height = p.height;
  image.rgb.assign(p.rgb, p.rgb + p.rgbBytes);
  return image;
}

unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

bool ParallelFor(const PullRecording& rec, size_t count, unsigned threads,
                 const std::function<void(PullWorker&, size_t)>& fn) {
  threads = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, count)));
  if (threads == 1) {
    PullWorker w;
    if (!w.Open(rec, false)) return false;
    for (size_t i = 0; i < count; ++i) fn(w, i);
    return true;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      PullWorker w;
      if (!w.Open(rec, true)) {
        failed.store(true);
        return;
      }
      for (size_t i; (i = next.fetch_add(1)) < count;) fn(w, i);
    });
  for (std::thread& t : pool) t.join();
  return !failed.load() || next.load() >= count;
}

RangeOutcome DecodeRange(const PullRecording& rec, const RangeRequest& request,
                         const std::function<bool(const PulledPicture&)>& sink) {
  RangeOutcome total;
  if (rec.keys().empty() || request.toMs < request.fromMs) return total;
  const size_t first = rec.GroupAt(request.fromMs), groups = rec.GroupAt(request.toMs) + 1 - first;
  std::vector<Group> slots(groups);
  // Groups decoded ahead of the one being written are bounded, so that a
  // slow output never makes the whole range pile up in memory.
  const unsigned threads = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(request.threads, groups)));
  const size_t window = threads == 1 ? 1 : 2 * size_t{threads};
  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0, written = 0;
  bool stop = false;
  unsigned alive = threads;  // workers that opened (and have not ended)
  // Picture buffers written out come back for the next groups: big
  // pictures are not allocated (and faulted in) anew for every frame.
  std::vector<std::vector<uint8_t>> spares;
  auto take = [&](size_t* g) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return stop || next >= groups || next < written + window; });
    if (stop || next >= groups) return false;
    *g = next++;
    return true;
  };
  auto work = [&](PullWorker& w) {
    for (size_t g; take(&g);) {
      Group done;
      DecodeGroup(w, rec, first + g, request, &done.outcome, [&](PulledPicture& p) {
        std::vector<uint8_t> spare;
        {
          std::lock_guard<std::mutex> hold(lock);
          if (!spares.empty()) spare = std::move(spares.back()), spares.pop_back();
        }
        p.Keep(std::move(spare));
        done.pictures.push_back(std::move(p));
        return true;
      });
      std::lock_guard<std::mutex> hold(lock);
      slots[g] = std::move(done);
      slots[g].done = true;
      changed.notify_all();
    }
  };
  // Writes each group as soon as it and every group before it are decoded.
  auto hand = [&](size_t g) {
    Group group;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return slots[g].done || alive == 0; });
      if (!slots[g].done) {  // no worker could open the recording
        total.readError = KZ_ERR_CANNOT_OPEN;
        return false;
      }
      group = std::move(slots[g]);
    }
    Add(&total, group.outcome);
    bool go = true;
    for (const PulledPicture& p : group.pictures) {
      if (!(go = sink(p))) break;
      ++total.delivered;
    }
    std::lock_guard<std::mutex> hold(lock);
    for (PulledPicture& p : group.pictures) spares.push_back(p.TakeStorage());
    written = g + 1;
    stop = stop || !go;
    changed.notify_all();
    return go;
  };
  if (threads == 1) {
    // One thread: each picture goes to the sink straight from the decoder.
    PullWorker w;
    if (!w.Open(rec, false)) {
      total.readError = KZ_ERR_CANNOT_OPEN;
      return total;
    }
    bool go = true;
    for (size_t g = 0; g < groups && go; ++g) {
      RangeOutcome part;
      DecodeGroup(w, rec, first + g, request, &part, [&](PulledPicture& p) {
        if ((go = sink(p))) ++total.delivered;
        return go;
      });
      Add(&total, part);
    }
    return total;
  }
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      PullWorker w;
      if (w.Open(rec, true)) work(w);
      std::lock_guard<std::mutex> hold(lock);
      --alive;
      changed.notify_all();
    });
  for (size_t g = 0; g < groups; ++g)
    if (!hand(g)) break;
  {
    std::lock_guard<std::mutex> hold(lock);
    stop = true;
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  return total;
}

bool DecodePictureAt(PullWorker& w, const PullRecording& rec, uint32_t timeMs, uint32_t limitMs,
                     const PictureNeeds& needs, PulledPicture* out, uint32_t* decoded) {
  if (rec.keys().empty() || KZ_DEMUX_SeekFrame(w.demuxer, rec.keys()[rec.GroupAt(timeMs)].frameNumber, nullptr))
    return false;
  KZ_DEMUX_DecoderReset(w.decoder);
  for (;;) {
    KZ_PACKET p;
    if (KZ_DEMUX_Read(w.demuxer, &p) != KZ_ERR_NONE) return false;
    if (p.kind != KZ_PACKET_VIDEO) continue;
    if (p.timeMs > limitMs) return false;
    const bool wanted = p.timeMs >= timeMs;
    ++*decoded;
    if (Decode(w, p, wanted ? needs : PictureNeeds{}, wanted ? out : nullptr) == KZ_ERR_NONE && wanted) {
      out->Keep();
      return true;
    }
  }
}

}  // namespace kzplay
