#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/message_box_log.h"

namespace kz::platform {

void DebugOutput(const char* text) {
  static const bool enabled = std::getenv("KZPLAY_DEBUG") != nullptr;
  if (enabled && text) std::fprintf(stderr, "%s\n", text);
}

namespace {
std::string Gb2312ToUtf8(const char* text) {
  std::string out;
  if (!text) return out;
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  size_t inLeft = std::strlen(text);
  std::string buffer(inLeft * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  char* outPtr = &buffer[0];
  size_t outLeft = buffer.size();
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    iconv_close(cd);
    return text;
  }
  iconv_close(cd);
  buffer.resize(buffer.size() - outLeft);
  return buffer;
}
}  // namespace

void ShowMessageBox(const char* text, const char* caption, uint32_t flags) {
  if (ReportMessageBoxInstead(text, caption, flags)) return;
  std::string t = Gb2312ToUtf8(text);
  std::string c = Gb2312ToUtf8(caption);
  std::fprintf(stderr, "KZPlaySDK: %s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
}

}  // namespace kz::platform
