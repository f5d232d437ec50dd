// The part of ShowMessageBox shared by both backends: the test observer and
// the KZPLAY_MESSAGEBOX_LOG file. Returns true when the call was reported and
// the box must not be shown.
#pragma once
#include <cstdint>

namespace kz::platform {
bool ReportMessageBoxInstead(const char* text, const char* caption, uint32_t flags);
}
