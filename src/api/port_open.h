// Table updates of the open and close exports.
#pragma once
#include <cstdint>
#include <functional>

#include "api/port_table.h"

namespace kz::api {

// The Ex opens: walks the free entries in order and tries open on each port;
// the first that succeeds becomes handle-only. Returns its handle, or failure.
int32_t OpenOnFreePort(const std::function<bool(PlayerPort&)>& open, int32_t failure);

// After an open by number: the port answers to its number and its handle.
void TakeByNumber(int index);

// After a close: an entry with a handle becomes free again (handleOnly stays
// until the next open by number clears it).
void FreeAfterClose(int index);

}  // namespace kz::api
