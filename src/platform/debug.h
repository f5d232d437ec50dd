// Diagnostics of the library: debugger output and the one message box.
#pragma once
#include <cstdint>

namespace kz::platform {

// OutputDebugStringA on Windows; on Linux stderr when KZPLAY_DEBUG is set.
void DebugOutput(const char* text);

// Shows a message box with no owner (MessageBoxA on Windows; on Linux the
// text converted from GB2312 to UTF-8 on stderr). Automated runs must not
// block on a modal box: when an observer is installed, or the environment
// variable KZPLAY_MESSAGEBOX_LOG names a file, the box is not shown and the
// call is reported there instead (the log gets "flags<TAB>caption<TAB>text\n"
// with text and caption as the raw bytes given).
void ShowMessageBox(const char* text, const char* caption, uint32_t flags);

using MessageBoxObserver = void (*)(const char* text, const char* caption, uint32_t flags);
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace kz::platform
