#include <mutex>
#include <new>

#include "platform/lock.h"

namespace kz::platform {

static_assert(sizeof(std::recursive_mutex) <= 64, "storage too small");

static std::recursive_mutex& M(unsigned char* s) { return *std::launder(reinterpret_cast<std::recursive_mutex*>(s)); }

CriticalSection::CriticalSection() { new (storage_) std::recursive_mutex(); }
CriticalSection::~CriticalSection() { M(storage_).~recursive_mutex(); }
void CriticalSection::Enter() { M(storage_).lock(); }
bool CriticalSection::TryEnter() { return M(storage_).try_lock(); }
void CriticalSection::Leave() { M(storage_).unlock(); }

}  // namespace kz::platform
