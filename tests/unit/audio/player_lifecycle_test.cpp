// Open, start, stop, volume and decoding of the players on a fake device,
// and the feeding thread against a writer and concurrent stops.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

#include "audio/audio_player.h"
#include "audio/wave_player.h"
#include "fake_wave_out.h"
#include "platform/thread.h"

namespace kz {
namespace {

using test::FakeWaveLog;

AudioPlayerOptions Manual(const std::shared_ptr<FakeWaveLog>& log) {
  AudioPlayerOptions o;
  o.device = test::FakeWaveOutFactory(log);
  o.clock = [] { return 0u; };
  o.feedingThread = false;
  return o;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

TEST(AudioPlayer, DeviceThatDoesNotOpenLeavesThePlayerClosedAndSilent) {
  auto log = std::make_shared<FakeWaveLog>();
  log->failOpen = true;
  ALawPlayer player(Manual(log));
  player.StartOutput();
  EXPECT_FALSE(player.Opened());
  EXPECT_FALSE(player.Running());
  std::vector<uint8_t> data(1000, 0x55);
  player.WriteAudio(data.data(), 1000);
  EXPECT_EQ(player.WriteOffset(), 0u);
  player.FeedStep();
  EXPECT_EQ(log->WriteCount(), 0);
  EXPECT_EQ(player.GetVolume(), 0);
  // The next start after a stop tries again.
  player.StopOutput();
  log->failOpen = false;
  player.StartOutput();
  EXPECT_TRUE(player.Running());
  EXPECT_EQ(log->format, platform::WaveFormat::ALaw8);
}

TEST(AudioPlayer, FailedPrepareReleasesWhatTheOpenMade) {
  auto log = std::make_shared<FakeWaveLog>();
  log->failPrepareAt = 7;
  ALawPlayer player(Manual(log));
  EXPECT_EQ(player.OpenDevice(), 0);
  EXPECT_FALSE(player.Opened());
  EXPECT_EQ(log->prepares, 7);
  EXPECT_EQ(log->unprepares, 7);
  EXPECT_EQ(log->closes, 1);
}

TEST(AudioPlayer, StartResetsOnceAndStopClosesEverything) {
  auto log = std::make_shared<FakeWaveLog>();
  G722Player player(Manual(log));
  player.StartOutput();
  player.StartOutput();  // already running: nothing
  EXPECT_EQ(log->opens, 1);
  EXPECT_EQ(log->resets, 1);
  EXPECT_EQ(log->prepares, 20);
  EXPECT_EQ(log->format, platform::WaveFormat::Pcm16);
  player.StopOutput();
  EXPECT_FALSE(player.Opened());
  EXPECT_FALSE(player.Running());
  EXPECT_EQ(log->resets, 2);
  EXPECT_EQ(log->unprepares, 20);
  EXPECT_EQ(log->closes, 1);
  // Each start opens afresh.
  player.StartOutput();
  EXPECT_EQ(log->opens, 2);
  EXPECT_EQ(player.WriteOffset(), 0u);
  EXPECT_EQ(player.LastQueued(), -1);
}

TEST(AudioPlayer, VolumeGoesToBothChannelsAndComesBackFromTheLeft) {
  auto log = std::make_shared<FakeWaveLog>();
  ALawPlayer player(Manual(log));
  player.SetVolume(0x1234);  // no device yet: nothing
  EXPECT_TRUE(log->volumeCalls.empty());
  player.StartOutput();
  player.SetVolume(0x12345);
  ASSERT_EQ(log->volumeCalls.size(), 1u);
  EXPECT_EQ(log->volumeCalls[0], 0x23452345u);
  log->volume = 0xABCD1234u;
  EXPECT_EQ(player.GetVolume(), 0x1234);
}

TEST(AudioPlayer, QueuedBlocksCarryTheBytesWrittenAtTheirPlace) {
  auto log = std::make_shared<FakeWaveLog>();
  log->autoComplete = true;
  ALawPlayer player(Manual(log));
  player.StartOutput();
  // 1.5 passes over the ring in uneven writes, a step after each.
  std::vector<uint8_t> all = Pattern(12000, 7);
  size_t pos = 0;
  while (pos < all.size()) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(160 + pos % 371, all.size() - pos));
    player.WriteAudio(all.data() + pos, n);
    pos += n;
    player.FeedStep();
  }
  std::vector<int> writes = log->TakeWrites();
  std::vector<std::vector<uint8_t>> data = log->TakeWrittenData();
  ASSERT_EQ(writes.size(), data.size());
  // Block k of pass p holds stream bytes (20 p + k) * 400 onwards.
  int pass = 0;
  int previous = -1;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i] <= previous) ++pass;
    previous = writes[i];
    size_t start = static_cast<size_t>(pass * 20 + writes[i]) * 400;
    ASSERT_LE(start + 400, all.size());
    EXPECT_EQ(data[i], std::vector<uint8_t>(all.begin() + static_cast<long>(start), all.begin() + static_cast<long>(start) + 400))
        << "write " << i << " block " << writes[i];
  }
  EXPECT_EQ(writes.size(), 30u);  // every block filled, none skipped
}

TEST(AudioPlayer, WritesLongerThanTheRingKeepItsSize) {
  auto log = std::make_shared<FakeWaveLog>();
  ALawPlayer player(Manual(log));
  player.StartOutput();
  std::vector<uint8_t> big(9000, 1);
  player.WriteAudio(big.data(), 100);
  player.WriteAudio(big.data(), 9000);  // 8,000 stored, wrapping to where it began
  EXPECT_EQ(player.WriteOffset(), 100u);
}

// G.722: the decoded samples reach the ring, at most 3,072 input bytes per
// write are decoded, and the decoder state runs on across stop and start.
TEST(G722Player, DecodesIntoTheRingWithOneStateForItsLife) {
  std::vector<uint8_t> g722 = Pattern(3072 + 3 + 150 + 150, 99);
  const uint8_t* first = g722.data();            // 3,072 bytes + one group too many
  const uint8_t* second = first + 3075;           // 150 bytes: 800 bytes of samples
  const uint8_t* third = second + 150;

  // What one state gives for the first 3,072 bytes, then the rest.
  G722State ref;
  std::vector<int16_t> skip(8192), secondPcm(400), thirdPcm(400);
  G722Decode(ref, skip.data(), first, 3072);
  G722Decode(ref, secondPcm.data(), second, 150);
  G722Decode(ref, thirdPcm.data(), third, 150);
  auto bytesOf = [](const std::vector<int16_t>& pcm, size_t from) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data()) + from;
    return std::vector<uint8_t>(p, p + 400);
  };

  auto log = std::make_shared<FakeWaveLog>();
  log->autoComplete = true;
  G722Player player(Manual(log));
  player.StartOutput();
  player.WriteAudio(first, 3075);  // 16,384 bytes decoded, 8,000 stored
  EXPECT_EQ(player.WriteOffset(), 0u);
  player.WriteAudio(second, 150);
  EXPECT_EQ(player.WriteOffset(), 800u);
  player.FeedStep();
  auto data = log->TakeWrittenData();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0], bytesOf(secondPcm, 0));
  EXPECT_EQ(data[1], bytesOf(secondPcm, 400));

  player.StopOutput();
  player.WriteAudio(third, 150);  // not running: ignored, the state untouched
  player.StartOutput();
  player.WriteAudio(third, 150);
  player.FeedStep();
  data = log->TakeWrittenData();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0], bytesOf(thirdPcm, 0));
  EXPECT_EQ(data[1], bytesOf(thirdPcm, 400));
}

// The feeding thread runs against a writer while the player is started and
// stopped over and over; sanitizers watch for races and freed memory.
TEST(AudioPlayer, FeedingThreadSurvivesStopsDuringWrites) {
  auto log = std::make_shared<FakeWaveLog>();
  log->autoComplete = true;
  AudioPlayerOptions o;
  o.device = test::FakeWaveOutFactory(log);
  auto player = std::make_unique<G722Player>(o);
  std::atomic<int32_t> writing{1};
  platform::Thread writer;
  G722Player* p = player.get();
  ASSERT_TRUE(writer.Start([&writing, p] {
    std::vector<uint8_t> chunk = Pattern(480, 5);
    while (writing.load()) {
      p->WriteAudio(chunk.data(), static_cast<uint32_t>(chunk.size()));
      platform::SleepMs(1);
    }
  }));
  for (int i = 0; i < 20; ++i) {
    player->StartOutput();
    platform::SleepMs(15);
    player->StopOutput();
  }
  player->StartOutput();
  for (int i = 0; i < 500 && log->WriteCount() == 0; ++i) platform::SleepMs(2);
  writing.store(0);
  EXPECT_TRUE(writer.StopWithin(5000));
  EXPECT_GT(log->WriteCount(), 0);
  player.reset();  // the destructor stops a running player
  EXPECT_EQ(log->opens, log->closes);
}

// The wave player's single 1,024-byte block.
TEST(WavePlayer, ChunksThatFindTheBlockPlayingAreDropped) {
  auto log = std::make_shared<FakeWaveLog>();
  WaveHandle* h = WaveOpen(test::FakeWaveOutFactory(log));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(log->format, platform::WaveFormat::ALaw8);
  std::vector<uint8_t> data = Pattern(3000, 3);
  EXPECT_EQ(WaveWrite(h, data.data(), 0), 1);
  EXPECT_EQ(WaveWrite(h, data.data(), -5), 1);
  EXPECT_EQ(log->WriteCount(), 0);
  EXPECT_EQ(WaveWrite(h, data.data(), 3000), 1);
  auto written = log->TakeWrittenData();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], std::vector<uint8_t>(data.begin(), data.begin() + 1024));
  // Once played, a short chunk plays just its own bytes.
  log->FinishAll();
  EXPECT_EQ(WaveWrite(h, data.data() + 2000, 100), 1);
  written = log->TakeWrittenData();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], std::vector<uint8_t>(data.begin() + 2000, data.begin() + 2100));
  // A reset hands the block back.
  EXPECT_EQ(WaveReset(h), 1);
  EXPECT_EQ(log->Queued(), 0u);
  EXPECT_EQ(WaveSetVolume(h, 0x18000), 0);
  EXPECT_EQ(log->volume, 0x80008000u);
  uint32_t out = 0;
  log->volume = 0x11112222u;
  EXPECT_EQ(WaveGetVolume(h, &out), 0x2222u);
  EXPECT_EQ(out, 0x2222u);
  EXPECT_EQ(WaveClose(h), 1);
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(log->unprepares, 1);
}

// The device reads a written block until it is done: writes meanwhile must
// leave its bytes and its length alone, and play nothing of their own.
TEST(WavePlayer, APlayingBlockKeepsItsBytes) {
  auto log = std::make_shared<FakeWaveLog>();
  WaveHandle* h = WaveOpen(test::FakeWaveOutFactory(log));
  ASSERT_NE(h, nullptr);
  const std::vector<uint8_t> first = Pattern(1024, 5);
  const std::vector<uint8_t> later = Pattern(3000, 11);
  EXPECT_EQ(WaveWrite(h, first.data(), 1024), 1);
  ASSERT_EQ(log->PlayingBytes(), std::vector<std::vector<uint8_t>>{first});
  for (int32_t length : {1, 100, 1024, 3000}) {
    EXPECT_EQ(WaveWrite(h, later.data(), length), 1);
    EXPECT_EQ(log->PlayingBytes(), std::vector<std::vector<uint8_t>>{first}) << "after a write of " << length;
  }
  EXPECT_EQ(log->WriteCount(), 1);
  // Once it has played, the next chunk takes the block.
  log->FinishAll();
  EXPECT_EQ(WaveWrite(h, later.data(), 100), 1);
  EXPECT_EQ(log->PlayingBytes(),
            std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(later.begin(), later.begin() + 100)});
  EXPECT_EQ(WaveClose(h), 1);
}

TEST(WavePlayer, NoDeviceNoHandle) {
  auto log = std::make_shared<FakeWaveLog>();
  log->failOpen = true;
  EXPECT_EQ(WaveOpen(test::FakeWaveOutFactory(log)), nullptr);
  log->failOpen = false;
  log->failPrepareAt = 0;
  EXPECT_EQ(WaveOpen(test::FakeWaveOutFactory(log)), nullptr);
  EXPECT_EQ(log->closes, 1);
  // A null handle is refused rather than followed.
  uint8_t byte = 0;
  EXPECT_EQ(WaveWrite(nullptr, &byte, 1), 0);
  EXPECT_EQ(WaveReset(nullptr), 0);
  EXPECT_EQ(WaveClose(nullptr), 0);
  EXPECT_NE(WaveSetVolume(nullptr, 1), 0);
  uint32_t out = 7;
  EXPECT_EQ(WaveGetVolume(nullptr, &out), 0u);
  EXPECT_EQ(out, 0u);
}

}  // namespace
}  // namespace kz
