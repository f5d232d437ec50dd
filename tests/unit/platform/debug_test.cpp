#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/debug.h"

namespace kz::platform {
namespace {

std::string g_text, g_caption;
uint32_t g_flags;

void Observe(const char* text, const char* caption, uint32_t flags) {
  g_text = text;
  g_caption = caption;
  g_flags = flags;
}

TEST(MessageBox, AnObserverReceivesTheCallInsteadOfAModalBox) {
  SetMessageBoxObserver(Observe);
  ShowMessageBox("\xCD\xA8\xB5\xC0", "", 0x40);
  SetMessageBoxObserver(nullptr);
  EXPECT_EQ(g_text, "\xCD\xA8\xB5\xC0");
  EXPECT_EQ(g_caption, "");
  EXPECT_EQ(g_flags, 0x40u);
}

TEST(MessageBox, WithoutObserverTheTextGoesToStderrAsUtf8) {
  ::testing::internal::CaptureStderr();
  ShowMessageBox("\xCD\xA8\xB5\xC0\xBA\xC5\xB4\xED\xCE\xF3!", "", 0x40);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\xE9\x80\x9A\xE9\x81\x93\xE5\x8F\xB7\xE9\x94\x99\xE8\xAF\xAF!"), std::string::npos) << err;
}

TEST(DebugOutput, IsQuietWithoutTheSwitch) {
  ::testing::internal::CaptureStderr();
  DebugOutput("frame size error!");
  std::string err = ::testing::internal::GetCapturedStderr();
  if (!std::getenv("KZPLAY_DEBUG")) {
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace kz::platform
