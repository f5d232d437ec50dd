// Recordings of real-looking content: kzenc's frames of noisy testsrc2
// wrapped by the writer into every family and kind, with WAV sound, read
// back through the readers. The frames are checked against the file as the
// test splits it, the sound against the WAV through decoders other than the
// writer's encoders.
#include <gtest/gtest.h>

#include "container/source_container.h"
#include "content_support.h"
#include "platform/thread.h"

namespace kz::rt {
namespace {

using rec::Kind;

class FramesFileRoundTrip : public ::testing::TestWithParam<Kind> {
protected:
  void SetUp() override {
    const KzencFrames& k = TestsrcFrames();
    ASSERT_FALSE(k.path.empty()) << k.why;
    ASSERT_EQ(k.frames.size(), 30u) << "24 pictures and 6 fill frames";
    rec::RecordingOptions o = rec::DefaultOptions(GetParam());
    o.framesFile = k.path;
    o.frameCount = 0;
    std::string error;
    ASSERT_TRUE(rec::WriteRecording(o, &rec_, &error)) << error;
  }

  // Detects and opens (files) or takes the header (streams).
  StreamReader* Open() {
    if (!rec::IsStreamKind(rec_.kind)) {
      file_ = std::make_unique<TempFile>(rec_.bytes);
      return OpenRecordingFile(container_, file_->Path());
    }
    StreamReader* reader = container_.DetectStream(rec_.header.data(), static_cast<uint32_t>(rec_.header.size()));
    if (reader) reader->OpenStream(rec_.header.data(), static_cast<uint32_t>(rec_.header.size()));
    return reader;
  }

  rec::Recording rec_;
  std::unique_ptr<TempFile> file_;
  SourceContainer container_;
};

TEST_P(FramesFileRoundTrip, TheWriterWrapsEveryFrameWithItsKeyFlag) {
  const KzencFrames& k = TestsrcFrames();
  ASSERT_EQ(rec_.frames.size(), k.frames.size());
  for (size_t i = 0; i < k.frames.size(); ++i) {
    EXPECT_EQ(rec_.frames[i].payload, k.frames[i]) << "frame " << i;
    EXPECT_EQ(rec_.frames[i].key, KeyInFamily(k.frames[i], GetParam())) << "frame " << i;
  }
}

TEST_P(FramesFileRoundTrip, ReadersDeliverEveryFrameAndSoundChunk) {
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  const Kind kind = GetParam();
  Collected got;
  if (kind == Kind::R520File) {
    got = RunSelfReading(*reader);
  } else {
    rec::FeedPlan plan;
    got = RunFileMode(*reader, rec_.FeedData(), rec_.FeedSize(), plan);
  }
  ExpectDelivery(got, rec_.DeliveredFrames(), rec_.DeliveredAudio(), kind, true, kind != Kind::R520File);
  // Against kzenc's file itself: the same frames in order, the key flags as the family's reader sees them.
  const KzencFrames& k = TestsrcFrames();
  ASSERT_EQ(got.frames.size(), k.frames.size());
  for (size_t i = 0; i < k.frames.size(); ++i) {
    EXPECT_EQ(got.frames[i].payload, k.frames[i]) << "frame " << i;
    if (kind != Kind::R520File) {  // R520 keeps its key flags in the frame table: the index test
      EXPECT_EQ(got.frames[i].header.frameType == 0, KeyInFamily(k.frames[i], kind)) << "frame " << i;
    }
  }
}

TEST_P(FramesFileRoundTrip, TheKeyFrameIndexHoldsTheIPictures) {
  if (rec::IsStreamKind(GetParam())) GTEST_SKIP() << "streams have no index";
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  if (GetParam() != Kind::R520File) reader->StartIndexThread();
  for (int i = 0; i < 20000 && reader->index.ready.load() == 0; ++i) platform::SleepMs(1);
  ASSERT_NE(reader->index.ready.load(), 0u);
  const KeyFrameEntry* e = reader->index.Entries();
  const uint32_t count = reader->index.count.load();
  ASSERT_EQ(count, rec_.keyIndex.size());
  size_t keys = 0;
  for (const auto& f : TestsrcFrames().frames) keys += KeyInFamily(f, GetParam()) ? 1 : 0;
  // The R520 table's own entry comes first.
  EXPECT_EQ(count, keys + (GetParam() == Kind::R520File ? 1 : 0));
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(e[i].fileOffset, rec_.keyIndex[i].fileOffset) << i;
    EXPECT_EQ(e[i].frameNumber, rec_.keyIndex[i].frameNumber) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FramesFileRoundTrip,
                         ::testing::Values(Kind::Qfr1801File, Kind::Qfr1801Stream, Kind::Qfr1802IndexFile,
                                           Kind::Qfr1802RawFile, Kind::PalorFile, Kind::PalorStream, Kind::R520File),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           std::string n = rec::KindName(i.param);
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// WAV sound: A-law (0x1801, 0x1501) and G.722 (0x1802) chunks, as the
// readers deliver them, decode to the WAV's samples, then silence.
struct SoundCase {
  const char* name;
  Kind kind;
  rec::AudioCodec codec;
  double minSnrDb;  // against the source; G.722 at 48 kbit/s codes the difference coarser than A-law
};
std::ostream& operator<<(std::ostream& os, const SoundCase& c) { return os << c.name; }

class WavSoundRoundTrip : public ::testing::TestWithParam<SoundCase> {};

TEST_P(WavSoundRoundTrip, DeliveredChunksDecodeToTheWav) {
  const SoundCase& c = GetParam();
  const KzencFrames& k = TestsrcFrames();
  ASSERT_FALSE(k.path.empty()) << k.why;
  const uint32_t rate = c.codec == rec::AudioCodec::G722 ? 16000 : 8000;
  // 0.9 s of sound under 1.2 s of pictures: the rest is silence.
  const std::vector<int16_t> source = SpeechLike(rate, rate * 9 / 10);
  TempFile wav(std::vector<uint8_t>{}, "wav");
  ASSERT_TRUE(WriteWav(wav.Path(), rate, source));
  rec::RecordingOptions o = rec::DefaultOptions(c.kind);
  o.framesFile = k.path;
  o.frameCount = 0;
  o.soundWav = wav.Path();
  o.audioEvery = 1;
  o.audioBytes = c.codec == rec::AudioCodec::G722 ? 240 : 320;  // 40 ms a frame
  rec::Recording rec;
  std::string error;
  ASSERT_TRUE(rec::WriteRecording(o, &rec, &error)) << error;
  TempFile file(rec.bytes);
  SourceContainer container;
  StreamReader* reader = OpenRecordingFile(container, file.Path());
  ASSERT_NE(reader, nullptr);
  const Collected got = ReadRecordingFile(*reader, file.Path(), c.kind);
  ASSERT_EQ(got.audio.size(), rec.DeliveredAudio().size());
  std::vector<int16_t> ours, independent;
  ASSERT_TRUE(DecodeSound(c.codec, got.audio, &ours, &independent));
  ASSERT_GT(ours.size(), source.size() + 1000);
  int lag = -1;
  const double snr = SnrDb(source, independent, c.codec == rec::AudioCodec::G722 ? 64 : 0, &lag);
  EXPECT_GT(snr, c.minSnrDb) << "lag " << lag;
  // Our decoder agrees with spandsp's to its lowest bit (it halves the standard's level).
  ASSERT_EQ(ours.size(), independent.size());
  int largest = 0;
  for (size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs(ours[i] - independent[i]));
  EXPECT_LE(largest, 1);
  // After the WAV's end, silence (past the codec's delay).
  int loudest = 0;
  for (size_t i = source.size() + 200; i < independent.size(); ++i)
    loudest = std::max(loudest, std::abs(static_cast<int>(independent[i])));
  EXPECT_LT(loudest, 64);
}

INSTANTIATE_TEST_SUITE_P(Codecs, WavSoundRoundTrip,
                         ::testing::Values(SoundCase{"Qfr1801ALaw", Kind::Qfr1801File, rec::AudioCodec::ALaw, 30.0},
                                           SoundCase{"PalorALaw", Kind::PalorFile, rec::AudioCodec::ALaw, 30.0},
                                           SoundCase{"Qfr1802IndexG722", Kind::Qfr1802IndexFile,
                                                     rec::AudioCodec::G722, 20.0},
                                           SoundCase{"Qfr1802RawG722", Kind::Qfr1802RawFile, rec::AudioCodec::G722,
                                                     20.0}),
                         [](const ::testing::TestParamInfo<SoundCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kz::rt
