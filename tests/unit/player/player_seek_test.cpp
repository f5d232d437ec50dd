// Seeks land exactly: the picture after each seek equals the frame decoded
// directly from its key frame; failed seeks do not move.
#include <thread>

#include "engine_fixture.h"
#include "player_port_access.h"

namespace fake {
namespace {

// Fixture for seeking in a paused recording. OpenPaused opens and plays the file, then pauses it,
// so later changes of clock or picture come from the call under test. frames_ keeps the source
// frames, because Expected works out the right picture from them.
class Seeking : public EngineTest {
protected:
  // 100 frames, a key frame every 25 (at 0, 1000, 2000 and 3000 ms).
  void OpenPaused() {
    // Frames are 40 ms apart, so frame 25 is at 1000 ms and the last, frame 99, at 3960 ms. The
    // expected numbers in these tests rest on that.
    frames_ = Regular(100);
    path_ = File("seek.rec", frames_);
    ASSERT_EQ(port().OpenFile(path_.c_str()), 1);
    port().SetDisplayCallback(OnDisplay);
    port().Play(0);
    // Waiting for three pictures proves that playback really runs before the pause; the sleep
    // after Pause lets work already under way settle before a test reads the clock.
    ASSERT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 3; }, 20000));
    port().Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kz::PlayerPort& port() { return Port(0); }
  std::vector<Frame> frames_;
  std::string path_;
};

TEST_F(Seeking, EachSeekShowsTheExactFrame) {
  OpenPaused();
  kz::PlayerPort& p = port();

  ASSERT_EQ(p.SetPlayTime(1500), 1);  // key frame at or before: frame 25
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 25u);
  // The clock takes the time of the frame landed on, 25 * 40 = 1000, and not the requested 1500.
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playTimeMs, 1000u);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 25));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPaused, 1);

  // The position is a share of the last frame's time: 0.6 * 3960 = 2376, which lies between the
  // key frames at 2000 and 3000 ms.
  ASSERT_EQ(p.SetPlayPos(0.6f), 1);  // 2376 ms: key frame 50
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 50u);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 50));

  // A seek by number stops at the very frame, not at a key frame: 63 needs the frames from 50 on
  // decoded first.
  ASSERT_EQ(p.SetCurrentFrameNum(63), 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 63u);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 63));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).speedFactor, 1);

  // Emptying the recorder makes Count() == 1 mean the picture of this step alone. A forward step
  // is waited for, while seeks and backward steps are checked as soon as they return.
  RecorderOf(0).Clear();
  p.OneByOne();
  ASSERT_TRUE(WaitFor([] { return RecorderOf(0).Count() == 1; }, 20000));
  EXPECT_EQ(RecorderOf(0).shown[0].value, Expected(frames_, 64));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 64u);

  ASSERT_EQ(p.OneByOneBack(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 63u);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 63));
  ASSERT_EQ(p.OneByOneBack(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 62u);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 62));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPaused, 1);

  // Back across a key frame: decoded from the key frame before it.
  ASSERT_EQ(p.SetCurrentFrameNum(50), 1);
  // Frame 50 is itself a key frame, so 49 belongs to the group before it and needs frames 25 to 49
  // decoded.
  ASSERT_EQ(p.OneByOneBack(), 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 49u);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 49));

  // To the start: the first key frame itself.
  ASSERT_EQ(p.SetPlayTime(0), 1);
  EXPECT_EQ(ShownValue(p), Expected(frames_, 0));

  // Playback goes on from the new place.
  ASSERT_EQ(p.SetCurrentFrameNum(80), 1);
  // Frame 80 was already shown by the seek, so the first picture recorded after Play must be 81.
  RecorderOf(0).Clear();
  p.Play(0);
  ASSERT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 2; }, 20000));
  EXPECT_EQ(RecorderOf(0).shown[0].value, Expected(frames_, 81));
  EXPECT_EQ(RecorderOf(0).shown[1].value, Expected(frames_, 82));
}

TEST_F(Seeking, FailuresDoNotMove) {
  OpenPaused();
  kz::PlayerPort& p = port();
  // Frame 30 is no key frame, so a failed seek that slipped to key frame 25 would show up in the
  // checks below.
  ASSERT_EQ(p.SetCurrentFrameNum(30), 1);
  const uint8_t before = ShownValue(p);
  EXPECT_EQ(p.SetPlayTime(3100), 0);   // after the last key frame
  // 0.995 * 3960 is about 3940 ms, some 20 ms before the last frame.
  EXPECT_EQ(p.SetPlayPos(0.995f), 0);  // within 40 ms of the end
  EXPECT_EQ(p.SetPlayPos(1.5f), 0);
  EXPECT_EQ(p.SetPlayPos(-0.5f), 0);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 30u);
  EXPECT_EQ(ShownValue(p), before);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPaused, 1);
  // A seek that fails must not leave the busy mark set.
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).seekBusy, 0);
}

TEST_F(Seeking, IndexNotReadyFailsEverySeek) {
  // Has to be set before OpenPaused opens the file. Playing needs no index: OpenPaused still gets
  // its three pictures.
  options_.indexReady = false;
  OpenPaused();
  kz::PlayerPort& p = port();
  const uint32_t frame = kz::PlayerPortAccess::Clock(p).playFrameNo;
  EXPECT_EQ(p.SetPlayTime(1000), 0);
  EXPECT_EQ(p.SetCurrentFrameNum(10), 0);
  EXPECT_EQ(p.OneByOneBack(), 0);
  KeyFrameEntry e{};
  EXPECT_EQ(p.GetKeyFramePos(1000, 0, &e), 0);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, frame);
}

TEST_F(Seeking, SeeksNeedPlaying) {
  frames_ = Regular(50);
  path_ = File("seekclosed.rec", frames_);
  kz::PlayerPort& p = port();
  // Tried first with nothing open, then with a file open but not played; OpenPaused is not used
  // because it would start playback.
  EXPECT_EQ(p.SetPlayTime(0), 0);
  ASSERT_EQ(p.OpenFile(path_.c_str()), 1);
  EXPECT_EQ(p.SetPlayTime(0), 0);
  EXPECT_EQ(p.SetCurrentFrameNum(3), 0);
  EXPECT_EQ(p.OneByOneBack(), 0);
}

// One lookup with its expected answer in both directions. Frame 0 is a valid answer, so failure is
// marked by -1.
struct LookupCase {
  uint32_t value;
  int32_t mode;   // 1 frame numbers, else times
  int32_t prior;  // expected entry frame, -1 failure
  int32_t next;
};

class KeyFrameLookup : public Seeking, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(KeyFrameLookup, PriorAndNext) {
  OpenPaused();
  const LookupCase& c = GetParam();
  KeyFrameEntry e{};
  EXPECT_EQ(port().GetKeyFramePos(c.value, c.mode, &e), c.prior >= 0 ? 1 : 0);
  if (c.prior >= 0) {
    EXPECT_EQ(e.frameNumber, static_cast<uint32_t>(c.prior));
  }
  // Cleared so that the second check cannot pass on what the first lookup left behind.
  e = KeyFrameEntry{};
  EXPECT_EQ(port().GetNextKeyFramePos(c.value, c.mode, &e), c.next >= 0 ? 1 : 0);
  if (c.next >= 0) {
    EXPECT_EQ(e.frameNumber, static_cast<uint32_t>(c.next));
  }
}

// An exact hit such as 25 is its own answer both ways, and 1999 ms falls between 25 and 50. From
// the last key frame on the prior lookup fails, even on the exact hit 75, while the next lookup
// still finds 75 and fails only beyond it.
INSTANTIATE_TEST_SUITE_P(Index, KeyFrameLookup,
                         ::testing::Values(LookupCase{0, 1, 0, 0}, LookupCase{25, 1, 25, 25},
                                           LookupCase{26, 1, 25, 50}, LookupCase{74, 1, 50, 75},
                                           LookupCase{75, 1, -1, 75},  // the walk reaches the end
                                           LookupCase{99, 1, -1, -1}, LookupCase{1000, 0, 25, 25},
                                           LookupCase{1999, 0, 25, 50}, LookupCase{3000, 0, -1, 75}));

}  // namespace
}  // namespace fake
