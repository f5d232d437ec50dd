// The port-independent A-law wave player, through the exports only. It needs
// a sound device: natively an ALSA default PCM (a null device will do), under
// wine the same, reached through winmm.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KZPlaySDK.h"
#include "requirements.h"

namespace {

// Natively: the library built with ALSA, and a default PCM that opens (point
// ALSA_CONFIG_PATH at a configuration whose pcm.!default is { type null }).
// Under wine the asserts below require it.
#ifdef _WIN32
#define KZ_NEED_SOUND(wave)
#else
#define KZ_NEED_SOUND(wave) \
  KZ_NEED_PACKAGE((wave) != nullptr, "a sound device (ALSA's default PCM did not open)", "libasound2-dev")
#endif

TEST(ApiWave, OpenWriteResetVolumeClose) {
  KZ_WAVE w = KZ_PLAY_WaveOpen();
  KZ_NEED_SOUND(w);
  ASSERT_NE(w, nullptr) << "KZ_PLAY_WaveOpen failed; under wine ALSA's default PCM must be usable";

  std::vector<uint8_t> alaw(3000);
  for (size_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<uint8_t>(0xD5 ^ (i & 0x0F));
  EXPECT_EQ(KZ_PLAY_WaveWrite(w, alaw.data(), static_cast<int32_t>(alaw.size())), 1);
  EXPECT_EQ(KZ_PLAY_WaveWrite(w, alaw.data(), 0), 1);
  EXPECT_EQ(KZ_PLAY_WaveWrite(w, alaw.data(), -1), 1);
  EXPECT_EQ(KZ_PLAY_WaveReset(w), 1);
  EXPECT_EQ(KZ_PLAY_WaveWrite(w, alaw.data(), 160), 1);
  EXPECT_EQ(KZ_PLAY_WaveReset(w), 1);

  // The 16-bit volume goes to both channels and comes back from the left;
  // bits above 16 are ignored. winmm keeps the level as a fraction, so
  // Windows (and wine) may give back one less than was set.
#ifdef _WIN32
  const uint32_t slack = 1;
#else
  const uint32_t slack = 0;
#endif
  const struct {
    uint32_t set;
    uint32_t get;
  } volumes[] = {{0xFFFF, 0xFFFF}, {0x8000, 0x8000}, {0, 0}, {0x12345, 0x2345}, {0xFFFF, 0xFFFF}};
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.set);
    EXPECT_EQ(KZ_PLAY_WaveSetVolume(w, v.set), 0);
    uint32_t out = 0xDEADBEEF;
    uint32_t got = KZ_PLAY_WaveGetVolume(w, &out);
    EXPECT_EQ(got, out);
    EXPECT_LE(got, v.get);
    EXPECT_GE(got + slack, v.get);
  }
  EXPECT_EQ(KZ_PLAY_WaveClose(w), 1);
}

TEST(ApiWave, HandlesAreIndependent) {
  KZ_WAVE a = KZ_PLAY_WaveOpen();
  KZ_NEED_SOUND(a);
  ASSERT_NE(a, nullptr);
  KZ_WAVE b = KZ_PLAY_WaveOpen();
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  uint8_t silence[400];
  for (uint8_t& s : silence) s = 0xD5;
  EXPECT_EQ(KZ_PLAY_WaveWrite(a, silence, 400), 1);
  EXPECT_EQ(KZ_PLAY_WaveClose(a), 1);
  EXPECT_EQ(KZ_PLAY_WaveWrite(b, silence, 400), 1);
  EXPECT_EQ(KZ_PLAY_WaveClose(b), 1);
}

TEST(ApiWave, NullHandleIsRefused) {
  uint8_t byte = 0xD5;
  EXPECT_EQ(KZ_PLAY_WaveWrite(nullptr, &byte, 1), 0);
  EXPECT_EQ(KZ_PLAY_WaveReset(nullptr), 0);
  EXPECT_EQ(KZ_PLAY_WaveClose(nullptr), 0);
  EXPECT_NE(KZ_PLAY_WaveSetVolume(nullptr, 0x8000), 0);
  uint32_t out = 7;
  EXPECT_EQ(KZ_PLAY_WaveGetVolume(nullptr, &out), 0u);
  EXPECT_EQ(out, 0u);
}

}  // namespace
