#include <windows.h>

#include <new>

#include "platform/lock.h"

namespace kz::platform {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "storage too small");

static CRITICAL_SECTION* C(unsigned char* s) { return reinterpret_cast<CRITICAL_SECTION*>(s); }

CriticalSection::CriticalSection() { InitializeCriticalSection(C(storage_)); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(C(storage_)); }
void CriticalSection::Enter() { EnterCriticalSection(C(storage_)); }
bool CriticalSection::TryEnter() { return TryEnterCriticalSection(C(storage_)) != 0; }
void CriticalSection::Leave() { LeaveCriticalSection(C(storage_)); }

}  // namespace kz::platform
