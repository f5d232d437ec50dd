// The version macros of the header against the library and the build: the
// library reports the same four numbers, the project's version is the same,
// and the SONAME's number is the binary interface version.
#include <gtest/gtest.h>

#include <string>

#include "KZPlaySDK.h"

namespace {

TEST(Version, MacrosMatchGetSdkVersion) {
  const uint32_t reported = static_cast<uint32_t>(KZ_PLAY_GetSdkVersion(0));
  EXPECT_EQ(reported, static_cast<uint32_t>(KZPLAYSDK_VERSION));
  EXPECT_EQ(reported, 85262624u);
  EXPECT_EQ(reported >> 24, static_cast<uint32_t>(KZPLAYSDK_VERSION_MAJOR));
  EXPECT_EQ((reported >> 16) & 0xFF, static_cast<uint32_t>(KZPLAYSDK_VERSION_MINOR));
  EXPECT_EQ((reported >> 8) & 0xFF, static_cast<uint32_t>(KZPLAYSDK_VERSION_PATCH));
  EXPECT_EQ(reported & 0xFF, static_cast<uint32_t>(KZPLAYSDK_VERSION_BUILD));
  // Every port answers alike; no port, no version.
  EXPECT_EQ(KZ_PLAY_GetSdkVersion(127), KZ_PLAY_GetSdkVersion(0));
  EXPECT_EQ(KZ_PLAY_GetSdkVersion(128), 0);
}

TEST(Version, MacrosMatchTheProjectVersion) {
  EXPECT_EQ(KZPLAYSDK_VERSION_MAJOR, KZ_TEST_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(KZPLAYSDK_VERSION_MINOR, KZ_TEST_PROJECT_VERSION_MINOR);
  EXPECT_EQ(KZPLAYSDK_VERSION_PATCH, KZ_TEST_PROJECT_VERSION_PATCH);
  EXPECT_EQ(KZPLAYSDK_VERSION_BUILD, KZ_TEST_PROJECT_VERSION_TWEAK);
#ifdef KZ_TEST_SOVERSION
  EXPECT_EQ(KZPLAYSDK_ABI_VERSION, KZ_TEST_SOVERSION) << "the SONAME's number";
#endif
}

TEST(Version, ErrorTextNamesEveryCode) {
  const int codes[] = {KZ_ERR_NONE,     KZ_ERR_NO_PATH,         KZ_ERR_CANNOT_OPEN,  KZ_ERR_FIRST_READ,
                       KZ_ERR_BAD_FILE, KZ_ERR_END_SEEK,        KZ_ERR_BMP_NOT_CREATED, KZ_ERR_NO_KEY_FRAME,
                       KZ_ERR_EMPTY_NAME, KZ_ERR_FIRST_AFTER_LAST};
  const std::string unknown = KZ_ErrorText(-1);
  EXPECT_EQ(unknown, "unknown error");
  for (int code : codes) EXPECT_NE(KZ_ErrorText(code), unknown) << code;
  // The code an open of "" leaves is the one the header names.
  EXPECT_EQ(KZ_PLAY_OpenFile(0, ""), 0);
  EXPECT_EQ(KZ_PLAY_GetLastError(0), KZ_ERR_EMPTY_NAME);
  EXPECT_EQ(std::string(KZ_ErrorText(KZ_PLAY_GetLastError(0))), "empty file name");
}

}  // namespace
