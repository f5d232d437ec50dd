// A snapshot of a port that plays a recording: the last shown picture, with
// its on-screen text, written whole through KZ_PLAY_SnapShot and read back by
// Pillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "KZPlaySDK.h"
#include "platform/thread.h"
#include "recording_writer.h"
#include "test_tools.h"

namespace kz {
namespace {

TEST(SnapshotPlayback, PlayingPortSavesItsLastPictureWithText) {
  rec::RecordingOptions options = rec::DefaultOptions(rec::Kind::Qfr1801File);
  options.frameCount = 250;  // ten seconds: still playing when the snapshot is taken
  options.width = 352;
  options.height = 288;
  options.osd = rec::kOsdDate;
  rec::Recording recording;
  std::string error;
  ASSERT_TRUE(rec::WriteRecording(options, &recording, &error)) << error;
  ASSERT_FALSE(recording.frames.empty());
  ASSERT_FALSE(recording.frames[0].items.empty());
  const rec::OsdItemTruth item = recording.frames[0].items[0];
  ASSERT_EQ(item.background, 1);  // the picture darkened to a quarter around the date

  const std::string dir = test::ScratchDir();
  const std::string file = dir + "/rec.qfr";
  ASSERT_TRUE(rec::SaveFile(file, recording.bytes));
  const KZ_PORT port = 121;
  const std::string shot = dir + "/shot.bmp";
  EXPECT_EQ(KZ_PLAY_SnapShot(port, shot.c_str()), 0);  // nothing open
  ASSERT_EQ(KZ_PLAY_OpenFile(port, file.c_str()), 1);
  EXPECT_EQ(KZ_PLAY_SnapShot(port, shot.c_str()), 0);  // not playing
  ASSERT_EQ(KZ_PLAY_Play(port, 0), 1);
  int saved = 0;
  for (int i = 0; i < 500 && saved == 0; ++i) {
    saved = KZ_PLAY_SnapShot(port, shot.c_str());
    if (saved == 0) platform::SleepMs(10);
  }
  KZ_PLAY_Stop(port);
  KZ_PLAY_CloseFile(port);
  ASSERT_EQ(saved, 1) << "no picture was shown";
  EXPECT_EQ(test::ReadFileBytes(shot).size(), 304182u);

  test::PillowImage img = test::ReadWithPillow(shot);
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.width, 352);
  ASSERT_EQ(img.height, 288);
  // Inside the date box: the picture darkened to a quarter, and white text;
  // the picture right of the box is neither.
  auto luma = [&img](int x, int y) {
    const uint8_t* p = &img.rgb[3 * (y * 352 + x)];
    return (p[0] + p[1] + p[2]) / 3;
  };
  const int outside = luma(std::min(item.x + item.boxWidth + 4, 351), item.y + 1);
  int dark = 0, white = 0;
  for (int y = item.y; y < item.y + item.boxHeight && y < 288; ++y)
    for (int x = item.x; x < item.x + item.boxWidth && x < 352; ++x) {
      if (luma(x, y) <= outside / 4 + 8) ++dark;
      if (luma(x, y) >= 250) ++white;
    }
  EXPECT_LT(outside, 240);
  EXPECT_GT(dark, item.boxWidth * item.boxHeight / 2);
  EXPECT_GT(white, 0);
}

}  // namespace
}  // namespace kz
