// Stream feeder: pushes a recording into a reader (or the stream export) in
// blocks of chosen or random sizes, as a live source or the file feed would,
// offering a refused block again until it is taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kz::rec {

// Takes one block; true when it was taken, false when refused (try later).
using PushFn = std::function<bool(const uint8_t* data, uint32_t length)>;

struct FeedPlan {
  uint32_t minBlock = 32768;  // equal bounds: fixed-size blocks
  uint32_t maxBlock = 32768;
  uint32_t seed = 1;
  std::vector<uint32_t> sizes;  // when not empty, these block sizes in turn (cycled)
};

class StreamFeeder {
public:
  StreamFeeder(const uint8_t* data, size_t length, const FeedPlan& plan);

  enum class Step { Taken, Refused, Done };
  // Offers the next block (the same one again after a refusal).
  Step Offer(const PushFn& push);

  bool Done() const { return pos_ >= length_; }
  size_t Position() const { return pos_; }
  uint64_t Blocks() const { return blocks_; }
  uint64_t Refusals() const { return refusals_; }

private:
  uint32_t NextSize();
  const uint8_t* data_;
  size_t length_;
  FeedPlan plan_;
  size_t pos_ = 0;
  uint32_t pending_ = 0;  // size of the block offered and refused, 0 when none
  uint32_t rng_;
  size_t sizeIndex_ = 0;
  uint64_t blocks_ = 0, refusals_ = 0;
};

// Pushes everything. After each refusal onRefused(attempt) runs (consume
// frames, sleep); after each taken block afterBlock runs, when set. Gives up
// (false) after maxAttempts refusals of one block in a row.
bool FeedAll(const uint8_t* data, size_t length, const FeedPlan& plan, const PushFn& push,
             const std::function<void(uint32_t attempt)>& onRefused, const std::function<void()>& afterBlock = {},
             uint32_t maxAttempts = 100000);

}  // namespace kz::rec
