// The pacing arithmetic: the rate a speed factor gives, and where flat-out
// play begins.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/pacing.h"

namespace {

struct RateCase {
  int32_t factor, fastMode;
  double rate;
  bool flatOut;
};

class PacingRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(PacingRate, OfTheFactor) {
  const RateCase& c = GetParam();
  EXPECT_DOUBLE_EQ(kz::player::Rate(c.factor, c.fastMode), c.rate);
  EXPECT_EQ(kz::player::FlatOut(c.factor, c.fastMode), c.flatOut);
}

// Slow factors pace as asked however large; fast ones past the ladder play
// flat out; factors below 1 play at normal speed.
INSTANTIATE_TEST_SUITE_P(Factors, PacingRate,
                         ::testing::Values(RateCase{1, 0, 1.0, false}, RateCase{0, 1, 1.0, false},
                                           RateCase{-5, 0, 1.0, false}, RateCase{16, 1, 16.0, false},
                                           RateCase{17, 1, 17.0, true}, RateCase{4096, 1, 4096.0, true},
                                           RateCase{16, 0, 1.0 / 16, false}, RateCase{1024, 0, 1.0 / 1024, false},
                                           RateCase{4096, 0, 1.0 / 4096, false},
                                           RateCase{1 << 20, 0, 1.0 / (1 << 20), false}));

}  // namespace
