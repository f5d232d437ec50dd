#include "guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace kz::test {

GuardedBuffer::GuardedBuffer(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t usable = (bytes + page - 1) / page * page;
  mappingBytes_ = usable + page;
  void* m = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  mapping_ = m;
  uint8_t* base = static_cast<uint8_t*>(m);
  if (mprotect(base + usable, page, PROT_NONE) != 0) return;
  data_ = base + usable - bytes;
  size_ = bytes;
}

GuardedBuffer::~GuardedBuffer() {
  if (mapping_) munmap(mapping_, mappingBytes_);
}

}  // namespace kz::test
