// The readers' open results are the codes the public header names: an
// application reads them through KZ_PLAY_GetLastError and KZ_ErrorText.
#include <gtest/gtest.h>

#include <string>

#include "KZPlaySDK.h"
#include "formats/palor_reader.h"
#include "formats/qfr_reader.h"
#include "formats/r520_reader.h"
#include "formats/stream_reader.h"

namespace kz {
namespace {

static_assert(kOpenOk == KZ_ERR_NONE, "open result 0");
static_assert(kOpenNoPath == KZ_ERR_NO_PATH, "open result 1");
static_assert(kOpenCannotOpen == KZ_ERR_CANNOT_OPEN, "open result 2");
static_assert(kOpenFirstRead == KZ_ERR_FIRST_READ, "open result 3");
static_assert(kOpenBadFile == KZ_ERR_BAD_FILE, "open result 4");
static_assert(kOpenEndSeek == KZ_ERR_END_SEEK, "open result 5");
static_assert(kOpenNoFrame == KZ_ERR_NO_KEY_FRAME, "open result 15");
static_assert(kOpenFirstAfterLast == KZ_ERR_FIRST_AFTER_LAST, "open result 108");

template <typename Reader>
int32_t OpenMissing() {
  Reader reader;
  EXPECT_TRUE(reader.SetPath("/nonexistent/kz-error-codes.rec"));
  return reader.OpenFile();
}

TEST(ErrorCodes, EveryFamilyReportsAMissingFileAsCannotOpen) {
  EXPECT_EQ(OpenMissing<QfrReader>(), KZ_ERR_CANNOT_OPEN);
  EXPECT_EQ(OpenMissing<PalorReader>(), KZ_ERR_CANNOT_OPEN);
  EXPECT_EQ(OpenMissing<R520Reader>(), KZ_ERR_CANNOT_OPEN);
  EXPECT_NE(std::string(KZ_ErrorText(KZ_ERR_CANNOT_OPEN)), KZ_ErrorText(-1));
}

}  // namespace
}  // namespace kz
