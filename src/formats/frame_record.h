// One demultiplexed video frame, whatever the recording family, and the small
// fixed ring in which a reader queues them for the player.
#pragma once
#include <atomic>
#include <cstdint>

#include "formats/frame_header.h"
#include "platform/lock.h"

namespace kz {

// The parsed header in front (a plain copy of FrameHeader), then where the
// frame lies. Fields a family does not carry are 0.
struct FrameRecord : FrameHeader {
  uint8_t* payload = nullptr;   // payloadLength readable bytes, reader memory
  uint8_t* picture = nullptr;   // output picture, set by the player
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t nextOffset = 0;      // stream-buffer offset just past the frame
};

// 20 slots, at most 18 queued; one producer, one consumer.
class FrameRing {
public:
  static constexpr uint32_t kSlots = 20;
  static constexpr uint32_t kMaxQueued = 18;

  FrameRing();
  ~FrameRing();
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;

  // Copies the record into the next slot; false (dropped) when 18 are queued.
  bool Push(const FrameRecord& record);
  // Zeroes the oldest slot and forgets it; nothing when empty.
  void Pop();
  // Records queued (no lock).
  uint32_t Count() const;
  // The slot the next Push fills; free while fewer than 20 are queued.
  uint32_t NextSlot() const { return writeIndex_.load(); }
  // Slot (readIndex + i) mod 20; the caller checks Count first.
  FrameRecord* Peek(uint32_t i);
  // Forgets every record; only while no other thread uses the ring.
  void Reset();

private:
  FrameRecord slots_[kSlots];
  std::atomic<uint32_t> writeIndex_{0};
  std::atomic<uint32_t> readIndex_{0};
  platform::CriticalSection lock_;
};

}  // namespace kz
