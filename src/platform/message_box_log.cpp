#include "platform/message_box_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/debug.h"

namespace kz::platform {
namespace {
std::atomic<MessageBoxObserver> g_observer{nullptr};
}

void SetMessageBoxObserver(MessageBoxObserver observer) { g_observer.store(observer); }

bool ReportMessageBoxInstead(const char* text, const char* caption, uint32_t flags) {
  if (MessageBoxObserver observer = g_observer.load()) {
    observer(text, caption, flags);
    return true;
  }
  const char* path = std::getenv("KZPLAY_MESSAGEBOX_LOG");
  if (!path || !*path) return false;
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%u\t%s\t%s\n", static_cast<unsigned>(flags), caption ? caption : "", text ? text : "");
    std::fclose(f);
  }
  return true;
}

}  // namespace kz::platform
