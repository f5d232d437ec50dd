// The port table's state machine, driven through its own operations with a
// stand-in for the player's open.
#include <gtest/gtest.h>

#include <vector>

#include "api/port_open.h"
#include "api/port_table.h"
#include "player_port_access.h"

namespace kz::api {
namespace {

class PortTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < kPortCount; ++i) PortTable()[i] = PortEntry{0, 1, 0};
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PortTableTest, PortsAreNumberedAtAttach) {
  for (int i = 0; i < kPortCount; ++i) EXPECT_EQ(Players()[i].portNumber, i);
}

TEST_F(PortTableTest, HandlesAreDistinctAndNeverPortNumbers) {
  std::vector<uint32_t> seen;
  for (int i = 0; i < kPortCount; ++i) {
    uint32_t h = HandleOf(i);
    EXPECT_GT(h, 128u);
    for (uint32_t s : seen) ASSERT_NE(s, h);
    seen.push_back(h);
  }
}

TEST_F(PortTableTest, ByNumberAnswersToNumberAndHandle) {
  TakeByNumber(7);
  EXPECT_EQ(ResolvePort(7), 7);
  EXPECT_EQ(ResolvePort(static_cast<int32_t>(HandleOf(7))), 7);
  FreeAfterClose(7);
  EXPECT_EQ(ResolvePort(7), 7) << "a number keeps resolving after close";
  EXPECT_EQ(ResolvePort(static_cast<int32_t>(HandleOf(7))), -1);
}

TEST_F(PortTableTest, ExOpenTriesEveryFreePortAndTakesTheFirstThatSucceeds) {
  TakeByNumber(0);
  std::vector<int> tried;
  int32_t h = OpenOnFreePort(
      [&](PlayerPort& p) {
        tried.push_back(p.portNumber);
        return p.portNumber == 3;
      },
      0);
  EXPECT_EQ(tried, (std::vector<int>{1, 2, 3})) << "port 0 is in use and skipped";
  EXPECT_EQ(h, static_cast<int32_t>(HandleOf(3)));
  EXPECT_EQ(kz::PlayerPortAccess::HandleValue(Players()[3]), HandleOf(3));
  EXPECT_EQ(kz::PlayerPortAccess::OpenedByHandle(Players()[3]), 1);
  EXPECT_EQ(ResolvePort(3), -1) << "handle-only";
  EXPECT_EQ(ResolvePort(h), 3);

  FreeAfterClose(3);
  EXPECT_EQ(ResolvePort(h), -1);
  EXPECT_EQ(ResolvePort(3), -1) << "still handle-only until opened by number again";
  EXPECT_EQ(PortTable()[3].isFree, 1u) << "free again for the Ex opens";
  TakeByNumber(3);
  EXPECT_EQ(ResolvePort(3), 3);
}

TEST_F(PortTableTest, ExOpenFailingEverywhereLeavesTheTableAlone) {
  int calls = 0;
  EXPECT_EQ(OpenOnFreePort([&](PlayerPort&) { return ++calls, false; }, -1), -1);
  EXPECT_EQ(calls, kPortCount);
  for (int i = 0; i < kPortCount; ++i) EXPECT_EQ(PortTable()[i].isFree, 1u);
  for (int i = 0; i < kPortCount; ++i) PortTable()[i].isFree = 0;
  EXPECT_EQ(OpenOnFreePort([](PlayerPort&) { return true; }, 0), 0) << "every port in use";
}

struct ResolveCase {
  int32_t reference;
  int expected;
};

class ResolveTest : public PortTableTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, Reference) {
  // Port 5 by handle, port 6 by number.
  PortTable()[5] = PortEntry{HandleOf(5), 0, 1};
  PortTable()[6] = PortEntry{HandleOf(6), 0, 0};
  EXPECT_EQ(ResolvePort(GetParam().reference), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(ResolveCase{0, 0}, ResolveCase{127, 127}, ResolveCase{128, -1}, ResolveCase{-1, -1},
                      ResolveCase{5, -1}, ResolveCase{static_cast<int32_t>(HandleOf(5)), 5}, ResolveCase{6, 6},
                      ResolveCase{static_cast<int32_t>(HandleOf(6)), 6},
                      ResolveCase{static_cast<int32_t>(HandleOf(9)), -1}, ResolveCase{INT32_MIN, -1}));

}  // namespace
}  // namespace kz::api
