#include "group_encoder.h"

#include <cstring>
#include <utility>

namespace kz {
namespace enc {

GroupEncoder::GroupEncoder(const EncoderSettings& settings, int threads, bool keepRecon)
    : settings_(settings), keepRecon_(keepRecon) {
  if (threads < 1) threads = 1;
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

GroupEncoder::~GroupEncoder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();  // a worker ends after its current group
}

void GroupEncoder::Submit(std::vector<uint8_t> pictures, int count) {
  auto task = std::make_shared<Task>();
  task->firstPicture = submitted_;
  task->count = count;
  task->pictures = std::move(pictures);
  submitted_ += static_cast<uint64_t>(count);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(task);
    waiting_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool GroupEncoder::Next(CodedGroup* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (order_.empty()) return false;
  std::shared_ptr<Task> task = order_.front();
  finished_.wait(lock, [&] { return task->done; });
  order_.pop_front();
  *out = std::move(task->result);
  return true;
}

size_t GroupEncoder::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

void GroupEncoder::Work() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, nothing left to start
      task = waiting_.front();
      waiting_.pop_front();
    }
    Code(*task);  // only this worker touches the task until done is set
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task->done = true;
    }
    finished_.notify_all();
  }
}

void GroupEncoder::Code(Task& task) const {
  EncoderSettings s = settings_;
  s.firstPictureNumber = task.firstPicture;
  Encoder encoder(s);
  const size_t luma = static_cast<size_t>(s.width) * s.height;
  const size_t chroma = static_cast<size_t>((s.width + 1) / 2) * ((s.height + 1) / 2);
  CodedGroup& r = task.result;
  r.frames.resize(static_cast<size_t>(task.count));
  for (int i = 0; i < task.count && r.ok; ++i) {
    const uint8_t* base = task.pictures.data() + static_cast<size_t>(i) * (luma + 2 * chroma);
    InputPicture p;
    p.y = base;
    p.u = base + luma;
    p.v = base + luma + chroma;
    p.yStride = static_cast<int>(s.width);
    p.uStride = p.vStride = static_cast<int>((s.width + 1) / 2);
    r.ok = encoder.Encode(p, &r.frames[static_cast<size_t>(i)]);
    if (!r.ok) r.frames.resize(static_cast<size_t>(i));  // the frames before it stand
    if (!r.ok || !keepRecon_) continue;
    std::vector<uint8_t> planes;
    for (int plane = 0; plane < 3; ++plane) {
      const size_t w = encoder.CodedWidth() >> (plane ? 1 : 0);
      const size_t h = encoder.CodedHeight() >> (plane ? 1 : 0);
      const uint8_t* src = encoder.ReconstructedPlane(plane);
      for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = src + static_cast<ptrdiff_t>(y) * encoder.ReconstructedStride(plane);
        planes.insert(planes.end(), row, row + w);
      }
    }
    r.recon.push_back(std::move(planes));
  }
  r.stats = encoder.Stats();
  task.pictures.clear();
  task.pictures.shrink_to_fit();
}

}  // namespace enc
}  // namespace kz
