#include "stream_feeder.h"

#include <algorithm>

namespace kz::rec {

StreamFeeder::StreamFeeder(const uint8_t* data, size_t length, const FeedPlan& plan)
    : data_(data), length_(data ? length : 0), plan_(plan), rng_(plan.seed * 2654435761u + 1) {
  if (plan_.minBlock == 0) plan_.minBlock = 1;
  if (plan_.maxBlock < plan_.minBlock) plan_.maxBlock = plan_.minBlock;
}

uint32_t StreamFeeder::NextSize() {
  if (!plan_.sizes.empty()) {
    const uint32_t s = plan_.sizes[sizeIndex_++ % plan_.sizes.size()];
    return s ? s : 1;
  }
  if (plan_.minBlock == plan_.maxBlock) return plan_.minBlock;
  rng_ = rng_ * 1664525u + 1013904223u;
  return plan_.minBlock + (rng_ >> 8) % (plan_.maxBlock - plan_.minBlock + 1);
}

StreamFeeder::Step StreamFeeder::Offer(const PushFn& push) {
  if (Done()) return Step::Done;
  if (pending_ == 0) pending_ = static_cast<uint32_t>(std::min<size_t>(NextSize(), length_ - pos_));
  if (!push(data_ + pos_, pending_)) {
    ++refusals_;
    return Step::Refused;
  }
  pos_ += pending_;
  pending_ = 0;
  ++blocks_;
  return Step::Taken;
}

bool FeedAll(const uint8_t* data, size_t length, const FeedPlan& plan, const PushFn& push,
             const std::function<void(uint32_t)>& onRefused, const std::function<void()>& afterBlock,
             uint32_t maxAttempts) {
  StreamFeeder feeder(data, length, plan);
  uint32_t attempts = 0;
  for (;;) {
    switch (feeder.Offer(push)) {
      case StreamFeeder::Step::Done: return true;
      case StreamFeeder::Step::Taken:
        attempts = 0;
        if (afterBlock) afterBlock();
        break;
      case StreamFeeder::Step::Refused:
        if (++attempts > maxAttempts) return false;
        if (onRefused) onRefused(attempts);
        break;
    }
  }
}

}  // namespace kz::rec
