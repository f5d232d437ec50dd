// Encoding on several threads: each group of pictures (an I picture and the
// P pictures up to the next) is a task for an encoder of its own. A P picture
// refers only to pictures of its own group and nothing else carries over an
// I picture, so the frames are the bytes one encoder writes for the whole
// run; the MPEG-4 stream's times and headers follow the groups' positions
// (EncoderSettings::firstPictureNumber).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "encoder.h"

namespace kz {
namespace enc {

struct CodedGroup {
  bool ok = true;                              // false: a picture could not be encoded
  std::vector<EncodedFrame> frames;            // up to the picture that failed
  std::vector<std::vector<uint8_t>> recon;     // per picture, when asked for (coded size, planar)
  EncoderStats stats;
};

class GroupEncoder {
 public:
  // settings.intraPeriod pictures make a group; settings.intraRefresh must be
  // 0 (its cursor runs across groups).
  GroupEncoder(const EncoderSettings& settings, int threads, bool keepRecon);
  ~GroupEncoder();
  GroupEncoder(const GroupEncoder&) = delete;
  GroupEncoder& operator=(const GroupEncoder&) = delete;

  // Queues the next group: `count` pictures of width x height, 4:2:0 with
  // tightly packed planes (chroma rounded up), one after another.
  void Submit(std::vector<uint8_t> pictures, int count);
  // The oldest group not yet taken, waiting until it is coded; false when
  // every submitted group was taken.
  bool Next(CodedGroup* out);
  size_t Pending() const;

 private:
  struct Task {
    uint64_t firstPicture = 0;
    int count = 0;
    std::vector<uint8_t> pictures;
    bool done = false;
    CodedGroup result;
  };
  void Work();
  void Code(Task& task) const;

  EncoderSettings settings_;
  bool keepRecon_;
  uint64_t submitted_ = 0;  // pictures
  mutable std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<std::shared_ptr<Task>> order_;   // every task not yet taken, in order
  std::deque<std::shared_ptr<Task>> waiting_; // tasks no worker has started
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace enc
}  // namespace kz
