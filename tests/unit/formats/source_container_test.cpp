/*
 * Checks that a source container picks the recording family from bytes alone, given as a file or
 * as a stream header. A builder turns a case name into file contents, a table pairs that name with
 * the expected format, and a parameterized test writes the bytes to a temporary file and runs
 * detection on it. Stream headers have a table of their own. The last test runs several detections
 * on one container, to see the decoder and the audio player follow the current format.
 */
#include "container/source_container.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

Bytes QfrChunk(uint32_t frameNumber) {
  test::QfrFrameDesc s;
  s.frameNumber = frameNumber;
  s.payload = test::VideoPayload(8, false, 1);
  return test::QfrVideoChunk(s);
}

// The kind strings must match those in the DetectFile table below. An unknown kind falls through
// every branch and yields an empty buffer, so a misspelt name would still build a file.
Bytes Build(const std::string& kind) {
  Bytes b;
  if (kind == "palor") {
    b = test::PalorHeader(64, 1, 352, 288, 0, false);
    test::Append(b, test::PalorVideoChunk(1, test::VideoPayload(8, false, 1), false));
  } else if (kind == "qfrMagic" || kind == "qfrMagicAndMarker") {
    test::AppendText(b, "KZTMQFR ");
    // Zero padding brings the header to 64 bytes, so the marker or the first chunk starts at
    // offset 64.
    b.resize(64, 0);
    if (kind == "qfrMagicAndMarker") test::AppendText(b, "VorPdaxe");
    test::Append(b, QfrChunk(1));
  } else if (kind == "indexTableQfr" || kind == "r520" || kind == "r520Short") {
    b = {0x00, 0x80, 0x00, 0xC0};
    // The first chunk or payload starts right after 32768 bytes. The short variant has only two
    // zero bytes there, 32770 in all, and is still expected to be R520.
    b.resize(kind == "r520Short" ? 32770 : 32768, 0);
    if (kind == "indexTableQfr") test::Append(b, QfrChunk(1));
    if (kind == "r520") test::Append(b, test::VideoPayload(64, false, 1));
  } else if (kind == "raw" || kind == "rawAfterJunk") {
    if (kind == "rawAfterJunk") b = Bytes(1000, 0x5A);
    test::Append(b, QfrChunk(1));
    test::Append(b, QfrChunk(2));
  } else if (kind == "marker") {
    b = Bytes(40, 0x11);
    test::AppendText(b, "VorPdaxe");
    // Whatever follows, the marker came first.
    test::Append(b, test::PalorVideoChunk(1, test::VideoPayload(8, false, 1), false));
  } else if (kind == "headerlessPalor" || kind == "headerlessPalor30") {
    Bytes chunk = test::PalorVideoChunk(1, test::VideoPayload(8, false, 1), false);
    // This one byte is all that separates the two headerless kinds: with 30 the file is expected
    // to be raw QFR, without it no format is found.
    if (kind == "headerlessPalor30") chunk[4] = 30;
    b = Bytes(10, 0x22);
    test::Append(b, chunk);
    test::Append(b, Bytes(60, 0));
  } else if (kind == "nothing") {
    b = test::Pattern(5000, 3);
  } else if (kind == "tooShort") {
    // One byte less than the 64-byte header built above.
    b = Bytes(63, 0);
  }
  return b;
}

struct DetectCase {
  const char* kind;
  uint32_t format;
};
class DetectFileTable : public testing::TestWithParam<DetectCase> {};
TEST_P(DetectFileTable, ChoosesTheFamily) {
  test::TempFile file(Build(GetParam().kind), "detect");
  SourceContainer c;
  StreamReader* r = c.DetectFile(file.Path());
  EXPECT_EQ(c.GetFormatType(), GetParam().format);
  // Format 0 stands for "not recognised", and then no reader may be handed out.
  EXPECT_EQ(r != nullptr, GetParam().format != 0);
  if (r != nullptr) {
    EXPECT_STREQ(r->Path(), file.Path());
    // The raw pointer returned and the shared one must be the same reader, not two readers of one
    // file.
    EXPECT_EQ(c.SharedReader().get(), r);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, DetectFileTable,
                         testing::Values(DetectCase{"palor", kFormatPalor}, DetectCase{"qfrMagic", kFormatQfr},
                                         DetectCase{"qfrMagicAndMarker", kFormatQfr},
                                         DetectCase{"indexTableQfr", kFormatQfrRaw}, DetectCase{"r520", kFormatR520},
                                         DetectCase{"r520Short", kFormatR520}, DetectCase{"raw", kFormatQfrRaw},
                                         DetectCase{"rawAfterJunk", kFormatQfrRaw},
                                         DetectCase{"marker", kFormatQfrRaw},
                                         DetectCase{"headerlessPalor", kFormatNone},
                                         DetectCase{"headerlessPalor30", kFormatQfrRaw},
                                         DetectCase{"nothing", kFormatNone}, DetectCase{"tooShort", kFormatNone}),
                         [](const testing::TestParamInfo<DetectCase>& i) { return std::string(i.param.kind); });

TEST(DetectFile, MissingFilesAndLongPathsAreRefused) {
  SourceContainer c;
  EXPECT_EQ(c.DetectFile("/nonexistent/recording"), nullptr);
  EXPECT_EQ(c.DetectFile(nullptr), nullptr);
  test::TempFile file(Build("qfrMagic"), "detectlong");
  // Each "/." put before an absolute path still names the same file, so the length alone is what
  // gets this path refused.
  std::string longPath = file.Path();
  while (longPath.size() < 300) longPath.insert(0, "/.");
  EXPECT_EQ(c.DetectFile(longPath.c_str()), nullptr);
  // None of the three refusals may leave a format behind.
  EXPECT_EQ(c.GetFormatType(), kFormatNone);
}

struct StreamCase {
  const char* header;
  uint32_t length;
  uint32_t format;
};
class DetectStreamTable : public testing::TestWithParam<StreamCase> {};
TEST_P(DetectStreamTable, ChoosesTheFamily) {
  SourceContainer c;
  StreamReader* r = c.DetectStream(reinterpret_cast<const uint8_t*>(GetParam().header), GetParam().length);
  EXPECT_EQ(c.GetFormatType(), GetParam().format);
  EXPECT_EQ(r != nullptr, GetParam().format != 0);
  // Only these two families are expected to bring an audio player; R520 and unrecognised headers
  // give null.
  const bool audio = GetParam().format == kFormatPalor || GetParam().format == kFormatQfr;
  EXPECT_EQ(c.AudioPlayerFor() != nullptr, audio);
  EXPECT_EQ(c.AudioPlayerFor(), c.SharedAudioPlayer().get());
}
// Seven bytes of "KZTMQFR" are too few to be recognised. "VorPdaxe" selects raw QFR inside a file,
// but as a stream header it selects nothing.
INSTANTIATE_TEST_SUITE_P(Table, DetectStreamTable,
                         testing::Values(StreamCase{"PALORQFR........", 16, kFormatPalor},
                                         StreamCase{"KZTMQFR ........", 16, kFormatQfr},
                                         StreamCase{"KZTMR520", 8, kFormatR520},
                                         StreamCase{"KZTMQFR", 7, kFormatNone},
                                         StreamCase{"VorPdaxe", 8, kFormatNone},
                                         StreamCase{"00dc0000", 8, kFormatNone}));

TEST(SourceContainer, DecoderAndAudioFollowTheFormat) {
  SourceContainer c;
  EXPECT_EQ(c.VideoDecoderFor(), nullptr);
  EXPECT_EQ(c.AudioPlayerFor(), nullptr);
  c.DetectStream(reinterpret_cast<const uint8_t*>("KZTMR520"), 8);
  EXPECT_EQ(c.AudioPlayerFor(), nullptr);  // the family has no sound
  VideoDecoderAdapter* adapter = c.VideoDecoderFor();
  ASSERT_NE(adapter, nullptr);
  // An unrecognised header clears the format found before, so the decoder is withheld again
  // although the adapter was handed out earlier.
  c.DetectStream(reinterpret_cast<const uint8_t*>("XXXXXXXX"), 8);
  EXPECT_EQ(c.VideoDecoderFor(), nullptr);
  c.DetectStream(reinterpret_cast<const uint8_t*>("PALORQFR"), 8);
  EXPECT_EQ(c.VideoDecoderFor(), adapter);  // one adapter for every family
  test::TempFile raw(Build("raw"), "detectaudio");
  ASSERT_NE(c.DetectFile(raw.Path()), nullptr);
  test::TempFile qfr(Build("qfrMagic"), "detectaudio2");
  // Taken while the raw file is the current source, because the next DetectFile changes which
  // player is returned. The pointers are only compared here, never dereferenced.
  AudioPlayer* g722 = c.AudioPlayerFor();
  ASSERT_NE(c.DetectFile(qfr.Path()), nullptr);
  AudioPlayer* alaw = c.AudioPlayerFor();
  ASSERT_NE(g722, nullptr);
  ASSERT_NE(alaw, nullptr);
  EXPECT_NE(g722, alaw);
}

}  // namespace
}  // namespace kz
