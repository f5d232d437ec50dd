#include <windows.h>

#include "platform/debug.h"
#include "platform/message_box_log.h"

namespace kz::platform {

void DebugOutput(const char* text) {
  if (text) OutputDebugStringA(text);
}

void ShowMessageBox(const char* text, const char* caption, uint32_t flags) {
  if (ReportMessageBoxInstead(text, caption, flags)) return;
  MessageBoxA(nullptr, text, caption, flags);
}

}  // namespace kz::platform
