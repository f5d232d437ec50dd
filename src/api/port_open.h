// Table updates of the open and close exports.
#pragma once
#include <cstdint>
#include <functional>

#include "api/port_table.h"

namespace kz::api {

// The Ex opens: walks the free entries in order and tries open on each port;
// the first that succeeds becomes handle-only. Returns its handle, or failure.
// An entry being tried is claimed, so two Ex opens never try the same port.
int32_t OpenOnFreePort(const std::function<bool(PlayerPort&)>& open, int32_t failure);

// After an open by number: the port answers to its number and its handle.
void TakeByNumber(int index);
// Opens port index by number and, when open succeeds, takes the entry; 1 or 0.
int32_t TakeByNumber(int index, const std::function<bool(PlayerPort&)>& open);

// After a close: an entry with a handle becomes free again (handleOnly stays
// until the next open by number clears it).
void FreeAfterClose(int index);
// Resolves reference, closes the port and frees its entry; 0 when the
// reference names no port.
int32_t CloseAndFree(int32_t reference, const std::function<void(PlayerPort&)>& close);

}  // namespace kz::api
