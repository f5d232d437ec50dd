// The common frame of a port export: resolve, reject, forward.
#pragma once
#include "KZPlaySDK.h"
#include "api/port_table.h"

namespace kz::api {

// Runs op and returns its result; fail when it throws: no C++ exception
// leaves an export (memory short for a table, say).
template <typename R, typename Op>
R Guarded(R fail, Op&& op) {
  try {
    return op();
  } catch (...) {
    return fail;
  }
}

// Calls op(port) for a reference that resolves; else returns fail.
template <typename R, typename Op>
R WithPort(int32_t reference, R fail, Op&& op) {
  return Guarded(fail, [&]() -> R {
    int index = ResolvePort(reference);
    if (index < 0 || index >= kPortCount) return fail;
    return op(Players()[index]);
  });
}

// 1 for a reference that resolves, else 0.
inline KZ_BOOL Valid(int32_t reference) {
  int index = ResolvePort(reference);
  return index >= 0 && index < kPortCount ? 1 : 0;
}

}  // namespace kz::api

// A second export name for the same function. The DLL gets its aliases from
// the module-definition file; the ELF library from the symbol alias here.
#ifdef _WIN32
#define KZ_EXPORT_ALIAS(alias, target)
#else
#define KZ_EXPORT_ALIAS(alias, target) \
  __asm__(".globl " #alias "\n.type " #alias ", @function\n.set " #alias ", " #target "\n");
#endif
