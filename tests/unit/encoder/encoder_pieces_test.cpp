// The encoder's own pieces: code tables, escape forms, frame words, the
// inverse transform's DC cases, half-sample prediction, the Y4M reader, the
// length limit, and the kzenc tool.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "code_tables.h"
#include "coefficient_writer.h"
#include "decoder/video_decoder.h"
#include "encoder.h"
#include "frame_writer.h"
#include "gtest/gtest.h"
#include "plane.h"
#include "test_support.h"
#include "transform.h"
#include "y4m_reader.h"

namespace kz {
namespace enctest {
namespace {

using enc::Code;

std::string Bits(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string s;
  for (size_t i = from; i < from + count; ++i) s += ((bytes[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

std::string CodeBits(Code c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s += ((c.value >> i) & 1) ? '1' : '0';
  return s;
}

// A variable-length code set must be prefix-free; `complete` sets must also
// fill the code space (Kraft sum exactly 1).
void ExpectPrefixFree(const std::vector<Code>& codes, bool complete, const char* name) {
  double kraft = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_GT(codes[i].length, 0) << name << " entry " << i;
    kraft += 1.0 / static_cast<double>(1u << codes[i].length);
    for (size_t j = 0; j < codes.size(); ++j) {
      if (i == j) continue;
      const std::string a = CodeBits(codes[i]), b = CodeBits(codes[j]);
      const bool prefix = a.size() <= b.size() && b.compare(0, a.size(), a) == 0;
      EXPECT_FALSE(prefix) << name << ": " << a << " (entry " << i << ") is a prefix of " << b << " (entry " << j << ")";
    }
  }
  EXPECT_LE(kraft, 1.0) << name;
  if (complete) {
    EXPECT_DOUBLE_EQ(kraft, 1.0) << name;
  }
}

std::vector<Code> CoefficientCodes(enc::CoefTable table) {
  std::vector<Code> codes{enc::kCoefEscape};
  for (int last = 0; last < 2; ++last)
    for (int run = 0; run < 64; ++run)
      for (int level = 1; level < 28; ++level) {
        const Code c = enc::CoefCode(table, last, run, level);
        if (c.length) codes.push_back(Code{static_cast<uint8_t>(c.length + 1), static_cast<uint16_t>(c.value << 1)});
      }
  return codes;
}

TEST(EncCodeTables, EveryCodeSetIsPrefixFree) {
  std::vector<Code> cbpy, mv, luma, chroma, ownI, ownP, stdI, stdP;
  for (int v = 0; v < 16; ++v) cbpy.push_back(enc::CbpyCode(v));
  mv.push_back(enc::MotionCode(0));
  for (int m = 1; m <= 32; ++m)
    for (int sign = 0; sign < 2; ++sign) {
      const Code c = enc::MotionCode(m);
      mv.push_back(Code{static_cast<uint8_t>(c.length + 1), static_cast<uint16_t>((c.value << 1) | sign)});
    }
  for (int size = 0; size <= 8; ++size) {
    luma.push_back(enc::LumaDcSizeCode(size));
    chroma.push_back(enc::ChromaDcSizeCode(size));
  }
  for (int cbpc = 0; cbpc < 4; ++cbpc) {
    ownI.push_back(enc::OwnIntraPictureMcbpc(cbpc));
    ownP.push_back(enc::OwnPredictedMcbpc(false, cbpc));
    ownP.push_back(enc::OwnPredictedMcbpc(true, cbpc));
    stdI.push_back(enc::StdIntraVopMcbpc(cbpc));
    stdP.push_back(enc::StdPredictedVopMcbpc(false, cbpc));
    stdP.push_back(enc::StdPredictedVopMcbpc(true, cbpc));
  }
  ExpectPrefixFree(CoefficientCodes(enc::CoefTable::Intra), false, "intra coefficients");
  ExpectPrefixFree(CoefficientCodes(enc::CoefTable::Inter), false, "inter coefficients");
  ExpectPrefixFree(cbpy, false, "CBPY");
  ExpectPrefixFree(mv, false, "motion difference");
  ExpectPrefixFree(luma, false, "luma DC size");
  ExpectPrefixFree(chroma, false, "chroma DC size");
  ExpectPrefixFree(ownI, true, "own I MCBPC");
  ExpectPrefixFree(ownP, true, "own P MCBPC");
  ExpectPrefixFree(stdI, false, "standard I MCBPC");
  ExpectPrefixFree(stdP, false, "standard P MCBPC");
  // Both coefficient tables hold 102 events.
  EXPECT_EQ(CoefficientCodes(enc::CoefTable::Intra).size(), 103u);
  EXPECT_EQ(CoefficientCodes(enc::CoefTable::Inter).size(), 103u);
}

// One coefficient event through the block writer, as bits.
struct EscapeCase {
  const char* name;
  enc::CoefTable table;
  int run, level;  // a single event, so last = 1 unless a second follows
  bool second;     // a (0, 1) event follows, making the first last = 0
  const char* expected;
};

class EncEscapeForms : public testing::TestWithParam<EscapeCase> {};

TEST_P(EncEscapeForms, EventIsWrittenInTheExpectedForm) {
  const EscapeCase& c = GetParam();
  int16_t levels[64] = {};
  const int first = c.table == enc::CoefTable::Intra ? 1 : 0;
  levels[first + c.run] = static_cast<int16_t>(c.level);
  if (c.second) levels[first + c.run + 1] = 1;
  enc::BitWriter w;
  enc::EscapeCounts counts;
  enc::WriteCoefficients(w, c.table, levels, first, &counts);
  const std::string bits = Bits(w.Bytes(), 0, w.BitCount());
  EXPECT_EQ(bits.substr(0, std::strlen(c.expected)), c.expected) << bits;
}

// Expected bits from the escape rules: 0 + code of level - LMAX; 10 + code of
// run - (RMAX + 1); 11 + last, 6-bit run, marker, 12-bit level, marker.
INSTANTIATE_TEST_SUITE_P(
    Forms, EncEscapeForms,
    testing::Values(
        EscapeCase{"inter_regular_last", enc::CoefTable::Inter, 0, 1, false, "01110"},
        EscapeCase{"inter_regular_negative", enc::CoefTable::Inter, 1, -1, true, "1101"},
        EscapeCase{"inter_level_escape", enc::CoefTable::Inter, 0, 13, true, "0000011" "0" "10" "0"},
        EscapeCase{"inter_level_escape_last", enc::CoefTable::Inter, 0, -4, false, "0000011" "0" "0111" "1"},
        EscapeCase{"inter_run_escape", enc::CoefTable::Inter, 27, 1, true, "0000011" "10" "10" "0"},
        EscapeCase{"inter_run_escape_last", enc::CoefTable::Inter, 41, 1, false, "0000011" "10" "0111" "0"},
        EscapeCase{"inter_fixed", enc::CoefTable::Inter, 0, 40, true, "0000011" "11" "0" "000000" "1" "000000101000" "1"},
        EscapeCase{"inter_fixed_negative_last", enc::CoefTable::Inter, 5, -100, false,
                   "0000011" "11" "1" "000101" "1" "111110011100" "1"},
        EscapeCase{"intra_level_escape", enc::CoefTable::Intra, 0, 28, true, "0000011" "0" "10" "0"},
        EscapeCase{"intra_run_escape", enc::CoefTable::Intra, 15, 1, true, "0000011" "10" "10" "0"},
        EscapeCase{"intra_run_escape_long_level", enc::CoefTable::Intra, 3, 9, true, "0000011" "10" "000001010011" "0"},
        EscapeCase{"intra_fixed", enc::CoefTable::Intra, 2, 12, true, "0000011" "11" "0" "000010" "1" "000000001100" "1"}),
    [](const testing::TestParamInfo<EscapeCase>& p) { return std::string(p.param.name); });

TEST(EncFrameWords, FillFramesInBothForms) {
  EXPECT_EQ(enc::WriteFillFrame(0x80, true), (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0x80, 0}));
  EXPECT_EQ(enc::WriteFillFrame(0x80, false), (std::vector<uint8_t>{0, 0, 0, 9, 0, 0x80, 0, 0}));
}

TEST(EncFrameWords, CodedFrameWordAndMotionDifferences) {
  enc::PictureData pd;
  pd.predicted = true;
  pd.quantiser = 9;
  pd.mbCols = pd.mbRows = 1;
  enc::MacroblockData mb{};
  mb.kind = enc::MbKind::Inter;
  mb.mvX = 1;
  mb.mvY = -2;
  mb.mvdX = 1;
  mb.mvdY = -2;
  mb.cbp = 0;
  pd.mbs.push_back(mb);
  const std::vector<uint8_t> bytes = enc::WriteFrame(pd, false, nullptr);
  ASSERT_EQ(bytes.size(), 8u);
  const uint32_t h = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  EXPECT_EQ(h & 1u, 1u);              // marker
  EXPECT_EQ((h >> 1) & 1u, 1u);       // predicted
  EXPECT_EQ(h & 0x3FFFCu, 8u);        // length
  EXPECT_EQ((h >> 24) & 1u, 0u);      // marker
  // quantiser, COD 0, MCBPC inter 00 = 1, CBPY inter none = 11, +1 = 0100, -2 = 0111.
  EXPECT_EQ(Bits(bytes, 32, 5 + 1 + 1 + 2 + 4 + 4), "01001" "0" "1" "11" "0100" "0111");
  std::vector<uint8_t> word = enc::WriteFrame(pd, true, nullptr);
  enc::SwapWords(word);
  EXPECT_EQ(word, bytes);
  // Differences +3 and 0.
  pd.mbs[0].mvdX = 3;
  pd.mbs[0].mvdY = 0;
  EXPECT_EQ(Bits(enc::WriteFrame(pd, false, nullptr), 41, 6), "00100" "1");
}

TEST(EncTransform, DcOnlyBlocks) {
  for (const int dc : {1024, 8, -4, -1024, 3, 4, -5}) {
    int16_t c[64] = {};
    c[0] = static_cast<int16_t>(dc);
    int16_t out[64];
    enc::InverseDct(c, out);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], (dc + 4) >> 3) << "DC " << dc << " position " << i;
  }
}

TEST(EncTransform, ForwardThenInverseIsCloseToIdentity) {
  int16_t pixels[64];
  for (int i = 0; i < 64; ++i) pixels[i] = static_cast<int16_t>((i * 37 + (i >> 3) * 11) % 256 - 128);
  int32_t f[64];
  enc::ForwardDct(pixels, f);
  int16_t c[64], out[64];
  for (int i = 0; i < 64; ++i) c[i] = static_cast<int16_t>(f[i]);
  enc::InverseDct(c, out);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(out[i], pixels[i], 1) << i;
}

TEST(EncHalfSample, RoundsUpAndFollowsTheBorders) {
  const uint8_t row[2][3] = {{10, 11, 0}, {0, 0, 0}};
  uint8_t out = 0;
  enc::PredictBlock(&row[0][0], 3, 1, 0, 1, &out, 1);
  EXPECT_EQ(out, 11);
  EXPECT_EQ(enc::ChromaVector(3), 1);
  EXPECT_EQ(enc::ChromaVector(-3), -1);
  EXPECT_EQ(enc::ChromaVector(2), 1);
  EXPECT_EQ(enc::ChromaVector(4), 2);
  EXPECT_EQ(enc::ChromaVector(-1), -1);
  // After the border rebuild, (-31, -31) on the top-left macroblock reads
  // only the corner sample.
  enc::Plane p(32, 32, 16);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) *p.At(x, y) = static_cast<uint8_t>(x + 3 * y + 1);
  p.ExtendBorders();
  uint8_t block[256];
  enc::PredictBlock(p.At(-16, -16), p.Stride(), 1, 1, 16, block, 16);
  for (uint8_t v : block) ASSERT_EQ(v, 1);
}

TEST(EncY4mReader, ReadsHeaderAndPictures) {
  const std::string path = TempPath("reader.y4m");
  std::vector<uint8_t> file;
  const std::string header = "YUV4MPEG2 W5 H3 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
  file.insert(file.end(), header.begin(), header.end());
  for (int f = 0; f < 2; ++f) {
    const std::string marker = "FRAME\n";
    file.insert(file.end(), marker.begin(), marker.end());
    for (int i = 0; i < 15 + 2 * 6; ++i) file.push_back(static_cast<uint8_t>(f * 100 + i));
  }
  ASSERT_TRUE(WriteFile(path, file));
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  enc::Y4mReader reader;
  ASSERT_TRUE(reader.Open(in)) << reader.Error();
  EXPECT_EQ(reader.Width(), 5u);
  EXPECT_EQ(reader.Height(), 3u);
  EXPECT_EQ(reader.RateNumerator(), 30000);
  EXPECT_EQ(reader.RateDenominator(), 1001);
  ASSERT_TRUE(reader.ReadPicture());
  ASSERT_TRUE(reader.ReadPicture());
  const enc::InputPicture p = reader.Picture();
  EXPECT_EQ(p.y[0], 100);
  EXPECT_EQ(p.u[0], 115);
  EXPECT_EQ(p.v[5], 126);
  EXPECT_EQ(p.uStride, 3);
  EXPECT_FALSE(reader.ReadPicture());
  std::fclose(in);
  std::remove(path.c_str());
}

TEST(EncY4mReader, RefusesOtherSampling) {
  const std::string path = TempPath("reader422.y4m");
  const std::string header = "YUV4MPEG2 W16 H16 F25:1 C422\nFRAME\n";
  ASSERT_TRUE(WriteFile(path, std::vector<uint8_t>(header.begin(), header.end())));
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  enc::Y4mReader reader;
  EXPECT_FALSE(reader.Open(in));
  std::fclose(in);
  std::remove(path.c_str());
}

TEST(EncApi, RefusesWhatCannotBeCoded) {
  for (const auto& bad : {std::make_pair(0u, 16u), std::make_pair(4081u, 16u), std::make_pair(16u, 5000u)}) {
    enc::EncoderSettings s;
    s.width = bad.first;
    s.height = bad.second;
    enc::Encoder e(s);
    EXPECT_FALSE(e.Valid());
    Yuv p(16, 16);
    enc::EncodedFrame f;
    EXPECT_FALSE(e.Encode(p.Input(), &f));
  }
  enc::EncoderSettings s;
  s.quantiser = 0;
  EXPECT_FALSE(enc::Encoder(s).Valid());
  s.quantiser = 32;
  EXPECT_FALSE(enc::Encoder(s).Valid());
  s.quantiser = 31;
  enc::Encoder e(s);
  enc::InputPicture missing;
  enc::EncodedFrame f;
  EXPECT_FALSE(e.Encode(missing, &f));
}

TEST(EncApi, KeyFramesFollowTheIntraPeriod) {
  enc::EncoderSettings s;
  s.width = 48;
  s.height = 32;
  s.intraPeriod = 3;
  enc::Encoder e(s);
  std::vector<bool> keys;
  for (int f = 0; f < 7; ++f) {
    if (f == 5) e.ForceKeyFrame();
    std::vector<uint8_t> bytes;
    bool key = false;
    ASSERT_TRUE(enc::EncodePicture(e, SyntheticFrame(48, 32, f).Input(), &bytes, &key));
    keys.push_back(key);
    EXPECT_EQ((bytes[0] & 2) != 0, !key) << "predicted bit of frame " << f;
  }
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true, false, true, false}));
}

// A picture too detailed for one frame at the requested quantiser is coded
// coarser; the decoder still reproduces it.
TEST(EncApi, RaisesQuantiserToFitTheLengthField) {
  enc::EncoderSettings s;
  s.width = 720;
  s.height = 576;
  s.quantiser = 1;
  enc::Encoder e(s);
  Yuv noise(720, 576);
  uint32_t r = 1;
  for (auto* plane : {&noise.y, &noise.u, &noise.v})
    for (auto& v : *plane) {
      r = r * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(r >> 24);
    }
  enc::EncodedFrame f;
  ASSERT_TRUE(e.Encode(noise.Input(), &f));
  EXPECT_GT(f.quantiser, 1);
  EXPECT_LE(f.bytes.size(), enc::kMaxFrameBytes);
  EXPECT_EQ(e.Stats().quantiserRaised, static_cast<uint64_t>(f.quantiser - 1));
  PlanarDecoder d(720, 576, static_cast<uint32_t>(VideoDecoderImpl::Auto));
  ASSERT_EQ(d.Decode(f.bytes, VideoDecoder::NoPostFilter), static_cast<int32_t>(f.bytes.size()));
  EXPECT_EQ(CompareWithReconstruction(e, d), "");
}

#ifdef KZENC_PATH
// The tool: testsrc2 through kzenc; our decoder reproduces its
// reconstruction output, and the frames follow one another by their length.
TEST(EncKzencTool, EncodesTestSource) {
  const std::string out = TempPath("tool.kz"), recon = TempPath("tool.yuv"), m4v = TempPath("tool.m4v");
  const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames 12 -f yuv4mpegpipe - | " +
                          std::string(KZENC_PATH) + " -q 7 -g 5 --fill 4:200 --m4v " + m4v + " --recon " + recon + " - " + out;
  std::vector<uint8_t> ignored;
  ASSERT_TRUE(RunCommand(cmd, &ignored)) << cmd;
  std::vector<uint8_t> frames, pictures;
  ASSERT_TRUE(RunCommand("cat " + out, &frames));
  ASSERT_TRUE(RunCommand("cat " + recon, &pictures));
  std::remove(out.c_str());
  std::remove(recon.c_str());
  std::remove(m4v.c_str());
  const size_t pictureBytes = 176 * 144 * 3 / 2;
  ASSERT_EQ(pictures.size(), 12 * pictureBytes);
  PlanarDecoder d(176, 144, static_cast<uint32_t>(VideoDecoderImpl::Auto));
  size_t pos = 0;
  int coded = 0, fills = 0;
  while (pos + 8 <= frames.size()) {
    // Word form: the first word is little-endian.
    const uint32_t h = uint32_t{frames[pos]} | (uint32_t{frames[pos + 1]} << 8) | (uint32_t{frames[pos + 2]} << 16) |
                       (uint32_t{frames[pos + 3]} << 24);
    ASSERT_EQ(h & 1u, 1u);
    const size_t length = h & 0x3FFFCu;
    ASSERT_LE(pos + length, frames.size());
    const std::vector<uint8_t> frame(frames.begin() + static_cast<ptrdiff_t>(pos),
                                     frames.begin() + static_cast<ptrdiff_t>(pos + length));
    ASSERT_EQ(d.Decode(frame, VideoDecoder::NoPostFilter), static_cast<int32_t>(length));
    if (length == 8) {
      ++fills;
      EXPECT_EQ(d.Plane(0)[0], 200);
    } else {
      const uint8_t* expected = pictures.data() + static_cast<size_t>(coded) * pictureBytes;
      EXPECT_EQ(0, std::memcmp(d.Plane(0), expected, 176 * 144)) << "picture " << coded;
      EXPECT_EQ(0, std::memcmp(d.Plane(1), expected + 176 * 144, 88 * 72 * 2)) << "picture " << coded;
      ++coded;
    }
    pos += length;
  }
  EXPECT_EQ(pos, frames.size());
  EXPECT_EQ(coded, 12);
  EXPECT_EQ(fills, 3);
}

// --threads N codes groups of pictures on N encoders: the frames, the MPEG-4
// stream (times and headers), the reconstruction and the statistics are the
// bytes one encoder writes. 31 pictures, so that the last group is short.
struct ThreadsCase {
  const char* name;
  const char* options;
  int threads;
};
std::ostream& operator<<(std::ostream& os, const ThreadsCase& c) { return os << c.name; }

class EncKzencThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(EncKzencThreads, WriteWhatOneEncoderWrites) {
  const ThreadsCase& c = GetParam();
  const std::string in = TempPath(std::string("threads-") + c.name + ".y4m");
  std::vector<uint8_t> ignored;
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25,noise=alls=10:allf=t "
                         "-frames 31 -f yuv4mpegpipe " + in, &ignored));
  std::vector<uint8_t> outputs[2][4];
  for (int run = 0; run < 2; ++run) {
    const std::string base = TempPath(std::string("threads-") + c.name + (run ? "-n" : "-1"));
    const std::string cmd = std::string(KZENC_PATH) + " " + c.options + " --threads " +
                            std::to_string(run ? c.threads : 1) + " --stats --m4v " + base + ".m4v --recon " + base +
                            ".yuv " + in + " " + base + ".kz 2> " + base + ".txt";
    ASSERT_TRUE(RunCommand(cmd, &ignored)) << cmd;
    int k = 0;
    for (const char* ext : {".kz", ".m4v", ".yuv", ".txt"}) {
      ASSERT_TRUE(RunCommand("cat " + base + ext, &outputs[run][k++]));
      std::remove((base + ext).c_str());
    }
  }
  std::remove(in.c_str());
  ASSERT_GT(outputs[0][0].size(), 1000u);
  EXPECT_TRUE(outputs[0][0] == outputs[1][0]) << "frames";
  EXPECT_TRUE(outputs[0][1] == outputs[1][1]) << "MPEG-4 stream";
  EXPECT_TRUE(outputs[0][2] == outputs[1][2]) << "reconstruction";
  EXPECT_EQ(std::string(outputs[0][3].begin(), outputs[0][3].end()),
            std::string(outputs[1][3].begin(), outputs[1][3].end()));
}

INSTANTIATE_TEST_SUITE_P(Options, EncKzencThreads,
                         ::testing::Values(ThreadsCase{"Gop5Fill", "-q 7 -g 5 --fill 4:200", 3},
                                           ThreadsCase{"AllIntra", "-q 9 -g 1", 4},
                                           ThreadsCase{"Gop13FirstTwenty", "-q 5 -g 13 --frames 20", 2},
                                           ThreadsCase{"Gop25MoreThreadsThanGroups", "-q 12 -g 25", 8}),
                         [](const ::testing::TestParamInfo<ThreadsCase>& i) { return std::string(i.param.name); });
#endif

}  // namespace
}  // namespace enctest
}  // namespace kz
