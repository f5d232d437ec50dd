// Pushed bytes held until the reader has taken them: a window onto the
// input that starts where the reader no longer needs anything and ends at
// the last byte pushed. As a ByteSource it lets a family that reads its
// input itself read a pushed file in order, as far as it has arrived.
#pragma once
#include <cstdint>
#include <vector>

#include "formats/chunk_file.h"

namespace kz {

class PushedInput final : public ByteSource {
public:
  // False when the bytes cannot be held.
  bool Append(const uint8_t* data, uint32_t length);
  // Forgets the bytes before offset (those already taken).
  void DropBefore(uint64_t offset);
  uint64_t Begin() const { return begin_; }
  uint64_t End() const { return begin_ + (held_.size() - dropped_); }
  // The held bytes from offset on, contiguous: null when offset is not held.
  const uint8_t* At(uint64_t offset) const;

  // Reads of bytes already forgotten fail; reads past the end are short.
  int64_t ReadAt(uint64_t offset, void* dst, uint32_t n) override;
  uint64_t Size() const override { return End(); }

private:
  std::vector<uint8_t> held_;
  size_t dropped_ = 0;  // leading bytes of held_ already forgotten
  uint64_t begin_ = 0;  // input offset of held_[dropped_]
};

}  // namespace kz
