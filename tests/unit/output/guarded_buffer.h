// Memory whose last byte is followed by a page that may not be touched, so
// that a read or write one byte past the end stops the test at once: the
// neighbours of an object in ordinary memory are readable, often zero, and
// an over-read into them goes unseen even by a sanitizer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kz::test {

class GuardedBuffer {
public:
  explicit GuardedBuffer(size_t bytes);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // The first byte; data() + size() is the first byte of the guard page.
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool valid() const { return data_ != nullptr; }

  // An object of type T placed so that it ends where the guard page starts
  // (the buffer holds at least sizeof(T) bytes).
  template <typename T>
  T* AtEnd() const {
    return reinterpret_cast<T*>(data_ + size_ - sizeof(T));
  }

private:
  void* mapping_ = nullptr;
  size_t mappingBytes_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kz::test
