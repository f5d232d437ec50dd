// The writer checked against independent references: spandsp for A-law and
// G.722, the C library's calendar for dates, and the fixed bytes of the fill
// frame. Plus the truth's own consistency over every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "recording_writer.h"

#if KZ_RECWRITER_TEST_SPANDSP
#include <spandsp.h>
#endif

namespace kz::rec {
namespace {

TEST(WriterFillFrame, WordFormBytesOfAnEightByteKeyFrame) {
  // Frame word 9 (marker, I picture, length 8), then quantiser 0 and grey
  // 0x80 as the second stream byte of the little-endian second word.
  const std::vector<uint8_t> expect = {0x09, 0, 0, 0, 0, 0, 0x80, 0};
  EXPECT_EQ(FillFrame(false, 0x80), expect);
  const std::vector<uint8_t> predicted = FillFrame(true, 0x10, 0x1000);
  ASSERT_EQ(predicted.size(), 0x1000u);
  EXPECT_EQ(predicted[0], 0x03);  // marker and predicted bit; length bits 2-7 are 0
  EXPECT_EQ(predicted[1], 0x10);  // length 0x1000 in bits 2-17
  EXPECT_EQ(predicted[6], 0x10);
}

#if KZ_RECWRITER_TEST_SPANDSP
TEST(WriterALaw, MatchesSpandspForEverySample) {
  for (int s = -32768; s <= 32767; ++s)
    ASSERT_EQ(LinearToALaw(static_cast<int16_t>(s)), linear_to_alaw(s)) << "sample " << s;
}

// The recorders' packing of four codewords into three bytes, unpacked to
// spandsp's one codeword a byte (low-band code in bits 3..0, high-band code
// in bits 5..4).
std::vector<uint8_t> UnpackForSpandsp(const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> cw;
  for (size_t i = 0; i + 3 <= packed.size(); i += 3) {
    const uint8_t b0 = packed[i], b1 = packed[i + 1], b2 = packed[i + 2];
    cw.push_back(static_cast<uint8_t>((b0 & 3) << 4 | ((b0 >> 2) & 15)));
    cw.push_back(static_cast<uint8_t>((b0 >> 6) << 4 | (b1 & 15)));
    cw.push_back(static_cast<uint8_t>(((b1 >> 4) & 3) << 4 | (b2 & 3) << 2 | b1 >> 6));
    cw.push_back(static_cast<uint8_t>(((b2 >> 2) & 3) << 4 | b2 >> 4));
  }
  return cw;
}

// The G.722 codewords of a 0x1802 recording decode, with spandsp at
// 48 kbit/s, to the writer's 440 Hz tone at 16000 samples a second.
TEST(WriterG722, CodewordsDecodeToTheTone) {
  RecordingOptions o = DefaultOptions(Kind::Qfr1802RawFile);
  o.audioEvery = 1;
  o.audioBytes = 300;
  Recording rec;
  ASSERT_TRUE(WriteRecording(o, &rec));
  std::vector<uint8_t> bytes;
  for (const AudioTruth& a : rec.audio) bytes.insert(bytes.end(), a.data.begin(), a.data.end());
  ASSERT_GT(bytes.size(), 3000u);
  const std::vector<uint8_t> codewords = UnpackForSpandsp(bytes);
  g722_decode_state_t* st = g722_decode_init(nullptr, 48000, 0);
  ASSERT_NE(st, nullptr);
  std::vector<int16_t> pcm(codewords.size() * 2);
  const int n = g722_decode(st, pcm.data(), codewords.data(), static_cast<int>(codewords.size()));
  g722_decode_free(st);
  ASSERT_GT(n, 2000);
  // Correlate with 440 Hz after the codec's start-up: nearly all energy there.
  double c = 0, s = 0, e = 0;
  for (int i = 400; i < n; ++i) {
    const double w = 2 * 3.14159265358979323846 * 440.0 * i / 16000.0;
    c += pcm[i] * std::cos(w);
    s += pcm[i] * std::sin(w);
    e += double(pcm[i]) * pcm[i];
  }
  const double m = n - 400;
  const double toneEnergy = 2 * (c * c + s * s) / m;
  EXPECT_GT(toneEnergy / e, 0.8);
}
#endif

TEST(WriterDates, AgreeWithTheCLibraryCalendar) {
  DateTime start;
  start.year = 2007;
  start.month = 2;
  start.day = 27;
  start.hour = 23;
  start.minute = 59;
  start.second = 58;
  start.millisecond = 900;
  for (uint64_t ms : {0ull, 1100ull, 86400000ull * 2, 86400000ull * 400 + 12345, 86400000ull * 3700}) {
    const DateTime d = AddMilliseconds(start, ms);
    // Whole days from the start's midnight, normalised at noon so that no
    // daylight-saving rule moves the day.
    const uint64_t msOfDay = ((start.hour * 60ull + start.minute) * 60 + start.second) * 1000 + start.millisecond;
    std::tm tm{};
    tm.tm_year = start.year - 1900;
    tm.tm_mon = start.month - 1;
    tm.tm_mday = start.day + static_cast<int>((msOfDay + ms) / 86400000u);
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    const uint64_t rest = (msOfDay + ms) % 86400000u;
    EXPECT_EQ(d.hour, rest / 3600000u) << ms;
    EXPECT_EQ(d.minute, rest / 60000u % 60) << ms;
    EXPECT_EQ(d.second, rest / 1000u % 60) << ms;
    EXPECT_EQ(d.year, tm.tm_year + 1900) << ms;
    EXPECT_EQ(d.month, tm.tm_mon + 1) << ms;
    EXPECT_EQ(d.day, tm.tm_mday) << ms;
    EXPECT_EQ(d.weekday, tm.tm_wday) << ms;
    EXPECT_EQ(d.millisecond, (start.millisecond + ms) % 1000) << ms;
  }
}

class WriterEveryKind : public ::testing::TestWithParam<Kind> {};

// Chunks tile the recording from the header area to the end, and nothing
// that looks like a chunk id or magic appears anywhere else.
TEST_P(WriterEveryKind, ChunksTileTheDataAndNoIdStraysIntoIt) {
  RecordingOptions o = DefaultOptions(GetParam());
  o.osd |= kOsdWide | kOsdOversize;
  o.frameNumberGaps = {{7, 3}, {20, 100}};
  Recording rec;
  std::string error;
  ASSERT_TRUE(WriteRecording(o, &rec, &error)) << error;
  EXPECT_EQ(rec.strayIds, 0u);
  uint64_t at = rec.headerAreaSize;
  for (const ChunkTruth& c : rec.chunks) {
    ASSERT_EQ(c.offset, at);
    at += c.size;
  }
  EXPECT_EQ(at, rec.bytes.size());
  for (const FrameTruth& f : rec.frames) {
    EXPECT_EQ(f.chunkSize, f.headerLength + f.payloadLength);
    // Every payload is a frame whose word carries its own length.
    const uint32_t h = f.payload[0] | f.payload[1] << 8 | f.payload[2] << 16 | uint32_t(f.payload[3]) << 24;
    EXPECT_EQ(h & 0x3FFFC, f.payloadLength);
    EXPECT_EQ((h >> 1) & 1, f.key ? 0u : 1u);
  }
  EXPECT_EQ(FormatTypeOf(GetParam()), rec.formatType);
}

TEST_P(WriterEveryKind, FrameNumberGapsShowInNumbersAndTimes) {
  RecordingOptions o = DefaultOptions(GetParam());
  o.frameNumberGaps = {{5, 10}};
  Recording rec;
  ASSERT_TRUE(WriteRecording(o, &rec));
  if (GetParam() == Kind::R520File) {
    EXPECT_EQ(rec.frames[5].frameNumber, 6u);  // this family counts frames
    return;
  }
  EXPECT_EQ(rec.frames[5].frameNumber, rec.frames[4].frameNumber + 11);
  EXPECT_EQ(rec.frames[5].timeStamp - rec.frames[4].timeStamp, 11 * rec.frameDuration);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriterEveryKind, ::testing::ValuesIn(AllKinds()),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           std::string n = KindName(i.param);
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(WriterOptions, RefusesWhatTheHeadersCannotCarry) {
  RecordingOptions o = DefaultOptions(Kind::Qfr1801File);
  Recording rec;
  o.width = 336;
  EXPECT_FALSE(WriteRecording(o, &rec));
  o = DefaultOptions(Kind::PalorStream);
  o.palorChunkHeader = 24;
  o.palorStreamHeaderLength = 60;
  EXPECT_FALSE(WriteRecording(o, &rec));
  o = DefaultOptions(Kind::R520File);
  o.frameCount = 8191;
  EXPECT_FALSE(WriteRecording(o, &rec));  // with the skip entry, one more than the table holds
  o.r520SkipEntry = false;
  o.payloadMin = o.payloadMax = 8;
  EXPECT_TRUE(WriteRecording(o, &rec));
}

}  // namespace
}  // namespace kz::rec
