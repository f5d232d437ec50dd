// Our G.722 decoder against spandsp's on the same codewords.
//
// Scaling: both decoders run the same sub-band decoders and form the same
// 24-tap receive QMF sums x. spandsp stores x >> 11 as a 16-bit sample; ours
// stores x >> 12 clamped to -16384..16383. Since floor(floor(x / 2^11) / 2)
// = floor(x / 2^12), wherever our sample is inside its range it must equal
// spandsp's sample arithmetically shifted right by one, bit for bit.
// Where the sum leaves that range we clamp, but spandsp (0.0.6) keeps only
// the low 16 bits of x >> 11, so its sample wraps to the other sign; there
// the check is that spandsp's sample is either at its own end of the range
// or wrapped, never an ordinary same-signed value (which holds while
// |x >> 11| stays below 65536, as it does for sound rather than for codes
// chosen to run the predictor away).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
}

#include "audio/g722.h"
#include "test_signals.h"

namespace kz {
namespace {

struct Codeword {
  uint8_t low;   // 4 bits
  uint8_t high;  // 2 bits
};

// spandsp at 48 kbit/s, unpacked: one byte per codeword, the low-band code
// in bits 3..0 and the high-band code in bits 5..4.
uint8_t ToSpandsp(Codeword c) { return static_cast<uint8_t>(c.high << 4 | c.low); }
Codeword FromSpandsp(uint8_t v) { return {static_cast<uint8_t>(v & 15), static_cast<uint8_t>((v >> 4) & 3)}; }

// Our packing: four codewords to three bytes.
std::vector<uint8_t> Pack(const std::vector<Codeword>& cw) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 4 <= cw.size(); i += 4) {
    const Codeword* c = &cw[i];
    out.push_back(static_cast<uint8_t>(c[1].high << 6 | c[0].low << 2 | c[0].high));
    out.push_back(static_cast<uint8_t>((c[2].low & 3) << 6 | c[2].high << 4 | c[1].low));
    out.push_back(static_cast<uint8_t>(c[3].low << 4 | c[3].high << 2 | c[2].low >> 2));
  }
  return out;
}

std::vector<int16_t> SpandspDecode(const std::vector<Codeword>& cw) {
  std::vector<uint8_t> bytes;
  for (Codeword c : cw) bytes.push_back(ToSpandsp(c));
  g722_decode_state_t* dec = g722_decode_init(nullptr, 48000, 0);
  std::vector<int16_t> out(bytes.size() * 2);
  int n = g722_decode(dec, out.data(), bytes.data(), static_cast<int>(bytes.size()));
  g722_decode_free(dec);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<Codeword> SpandspEncode(const std::vector<int16_t>& pcm) {
  g722_encode_state_t* enc = g722_encode_init(nullptr, 48000, 0);
  std::vector<uint8_t> bytes(pcm.size() / 2 + 1);
  int n = g722_encode(enc, bytes.data(), pcm.data(), static_cast<int>(pcm.size()));
  g722_encode_free(enc);
  std::vector<Codeword> cw;
  for (int i = 0; i < n; ++i) cw.push_back(FromSpandsp(bytes[static_cast<size_t>(i)]));
  cw.resize(cw.size() / 4 * 4);
  return cw;
}

// Decodes in calls of at most `chunk` bytes (a multiple of 3), one state.
std::vector<int16_t> OurDecode(const std::vector<uint8_t>& packed, size_t chunk) {
  G722State state;
  std::vector<int16_t> out(packed.size() / 3 * 8);
  size_t written = 0;
  for (size_t pos = 0; pos < packed.size(); pos += chunk) {
    uint32_t n = static_cast<uint32_t>(std::min(chunk, packed.size() - pos));
    written += G722Decode(state, out.data() + written, packed.data() + pos, n) / 2;
  }
  EXPECT_EQ(written, out.size());
  return out;
}

struct Comparison {
  size_t samples = 0;
  size_t clamped = 0;        // ours at an end of its range
  size_t wrapped = 0;        // of those, spandsp's sample wrapped around
  int largest = 0;           // largest |ours - (spandsp >> 1)| inside the range
  size_t largestAt = 0;
  size_t badClamps = 0;      // clamped samples that spandsp contradicts
  int largestUnshifted = 0;  // largest |2 * ours - spandsp| inside the range
  size_t floorMatters = 0;   // odd negative spandsp samples: >> 1 is not / 2 there
  size_t truncationWouldFail = 0;  // in-range samples where ours != spandsp / 2
  int ourMin = 0, ourMax = 0;
};

Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref) {
  Comparison c;
  c.samples = std::min(ours.size(), ref.size());
  for (size_t i = 0; i < c.samples; ++i) {
    int o = ours[i];
    int r = ref[i];
    c.ourMin = std::min(c.ourMin, o);
    c.ourMax = std::max(c.ourMax, o);
    if (o == 16383 || o == -16384) {
      ++c.clamped;
      bool atEnd = o > 0 ? r >= 32766 : r <= -32767;
      bool wrapped = o > 0 ? r < 0 : r >= 0;
      if (wrapped) ++c.wrapped;
      if (!atEnd && !wrapped) ++c.badClamps;
      continue;
    }
    c.largestUnshifted = std::max(c.largestUnshifted, std::abs(2 * o - r));
    if (r < 0 && (r & 1)) ++c.floorMatters;
    if (o != r / 2) ++c.truncationWouldFail;
    int diff = std::abs(o - (r >> 1));
    if (diff > c.largest) {
      c.largest = diff;
      c.largestAt = i;
    }
  }
  return c;
}

class G722Stream : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pcm_ = new std::vector<int16_t>(test::MakeVariedSignal(12.0, 12345));
    codewords_ = new std::vector<Codeword>(SpandspEncode(*pcm_));
    packed_ = new std::vector<uint8_t>(Pack(*codewords_));
    reference_ = new std::vector<int16_t>(SpandspDecode(*codewords_));
  }
  static void TearDownTestSuite() {
    delete pcm_;
    delete codewords_;
    delete packed_;
    delete reference_;
  }
  static std::vector<int16_t>* pcm_;
  static std::vector<Codeword>* codewords_;
  static std::vector<uint8_t>* packed_;
  static std::vector<int16_t>* reference_;
};
std::vector<int16_t>* G722Stream::pcm_;
std::vector<Codeword>* G722Stream::codewords_;
std::vector<uint8_t>* G722Stream::packed_;
std::vector<int16_t>* G722Stream::reference_;

TEST_F(G722Stream, MatchesSpandspShiftedRightByOne) {
  // 12 s of sound at 16 kHz: 96,000 codewords, decoded as the player does,
  // in calls of at most 3,072 bytes.
  ASSERT_GE(codewords_->size(), 10u * 8000u);
  std::vector<int16_t> ours = OurDecode(*packed_, kG722MaxInputPerCall);
  ASSERT_EQ(ours.size(), reference_->size());

  Comparison c = Compare(ours, *reference_);
  std::printf("G.722 vs spandsp: %zu samples; largest |ours - (spandsp >> 1)| = %d (at %zu); "
              "largest |2 * ours - spandsp| = %d; %zu odd negative samples where only >> 1 fits; "
              "%zu samples clamped by us, spandsp wrapped %zu of them; ours spans %d..%d\n",
              c.samples, c.largest, c.largestAt, c.largestUnshifted, c.floorMatters, c.clamped, c.wrapped,
              c.ourMin, c.ourMax);
  RecordProperty("largest_difference", c.largest);
  RecordProperty("clamped_samples", static_cast<int>(c.clamped));
  EXPECT_EQ(c.largest, 0) << "first large mismatch at sample " << c.largestAt;
  EXPECT_EQ(c.badClamps, 0u);
  // The halving only drops spandsp's lowest bit, and it rounds down: for odd
  // negative samples a halving towards zero would not match.
  EXPECT_LE(c.largestUnshifted, 1);
  EXPECT_GT(c.floorMatters, 1000u);
  EXPECT_EQ(c.truncationWouldFail, c.floorMatters);
  // The loud sections reach both ends of our range, so the clamps were
  // exercised, and most of the sound lies inside it.
  EXPECT_EQ(c.ourMin, -16384);
  EXPECT_EQ(c.ourMax, 16383);
  EXPECT_LT(c.clamped, c.samples / 20);
}

TEST_F(G722Stream, SplitAtAnyGroupBoundaryGivesTheSameSamples) {
  std::vector<int16_t> whole = OurDecode(*packed_, packed_->size());
  for (size_t chunk : {size_t{3}, size_t{6}, size_t{480}, size_t{3069}, size_t{3072}}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(OurDecode(*packed_, chunk), whole);
  }
  // Two halves at an odd group boundary.
  G722State state;
  std::vector<int16_t> halves(whole.size());
  size_t cut = 3 * 7777;
  uint32_t first = G722Decode(state, halves.data(), packed_->data(), static_cast<uint32_t>(cut));
  G722Decode(state, halves.data() + first / 2, packed_->data() + cut, static_cast<uint32_t>(packed_->size() - cut));
  EXPECT_EQ(halves, whole);
}

TEST(G722Decode, CountsWholeGroupsOnly) {
  const struct {
    uint32_t length;
    uint32_t bytes;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 16}, {4, 16}, {5, 16}, {6, 32}, {480, 2560}, {3072, 16384}};
  std::vector<uint8_t> in(3072, 0x5A);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    G722State state;
    std::vector<int16_t> out(c.length / 3 * 8 + 1, 0x7777);
    EXPECT_EQ(G722Decode(state, out.data(), in.data(), c.length), c.bytes);
    EXPECT_EQ(out.back(), 0x7777) << "wrote past the whole groups";
  }
}

TEST(G722Decode, TrailingPartialGroupLeavesTheStateAlone) {
  const uint8_t in[] = {0x12, 0x34, 0x56, 0x9A, 0xBC, 0x78, 0x9A, 0xBC};
  G722State a, b;
  int16_t outA[16], outB[16];
  G722Decode(a, outA, in, 5);  // one group, two stray bytes
  G722Decode(a, outA + 8, in + 5, 3);
  G722Decode(b, outB, in, 3);
  G722Decode(b, outB + 8, in + 5, 3);
  EXPECT_TRUE(std::equal(outA, outA + 16, outB));
}

TEST(G722State, StartsFromTheResetValues) {
  G722State s;
  EXPECT_EQ(s.band[0].det, 32);
  EXPECT_EQ(s.band[1].det, 8);
  EXPECT_EQ(s.band[0].nb, 0);
  EXPECT_EQ(s.band[1].s, 0);
  for (int16_t v : s.x) EXPECT_EQ(v, 0);
}

// One group from the reset state: which bits go to which codeword is checked
// against spandsp decoding the four codewords from its own reset state.
struct PackingCase {
  const char* name;
  uint8_t bytes[3];
  Codeword cw[4];
};

class G722Packing : public ::testing::TestWithParam<PackingCase> {};

TEST_P(G722Packing, FirstGroupDecodesLikeSpandspFromReset) {
  const PackingCase& c = GetParam();
  // The table's bytes and codewords agree with the packing.
  std::vector<Codeword> cw(c.cw, c.cw + 4);
  std::vector<uint8_t> packed = Pack(cw);
  ASSERT_EQ(packed, std::vector<uint8_t>(c.bytes, c.bytes + 3));
  // Repeat the group so that the adaptation's effect shows too, but not so
  // often that a steady extreme code drives the output into the clamps.
  std::vector<Codeword> many;
  std::vector<uint8_t> manyPacked;
  for (int i = 0; i < 4; ++i) {
    many.insert(many.end(), cw.begin(), cw.end());
    manyPacked.insert(manyPacked.end(), packed.begin(), packed.end());
  }
  std::vector<int16_t> ref = SpandspDecode(many);
  G722State state;
  std::vector<int16_t> ours(ref.size());
  ASSERT_EQ(G722Decode(state, ours.data(), manyPacked.data(), static_cast<uint32_t>(manyPacked.size())),
            ref.size() * 2);
  Comparison cmp = Compare(ours, ref);
  EXPECT_EQ(cmp.largest, 0) << "at sample " << cmp.largestAt;
  EXPECT_EQ(cmp.clamped, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, G722Packing,
    ::testing::Values(
        PackingCase{"Zero", {0x00, 0x00, 0x00}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        PackingCase{"Ones", {0xFF, 0xFF, 0xFF}, {{15, 3}, {15, 3}, {15, 3}, {15, 3}}},
        PackingCase{"Low1", {0x24, 0x00, 0x00}, {{9, 0}, {0, 0}, {0, 0}, {0, 0}}},
        PackingCase{"High1", {0x02, 0x00, 0x00}, {{0, 2}, {0, 0}, {0, 0}, {0, 0}}},
        PackingCase{"Low2", {0x00, 0x0B, 0x00}, {{0, 0}, {11, 0}, {0, 0}, {0, 0}}},
        PackingCase{"High2", {0xC0, 0x00, 0x00}, {{0, 0}, {0, 3}, {0, 0}, {0, 0}}},
        PackingCase{"Low3", {0x00, 0x40, 0x02}, {{0, 0}, {0, 0}, {9, 0}, {0, 0}}},
        PackingCase{"High3", {0x00, 0x20, 0x00}, {{0, 0}, {0, 0}, {0, 2}, {0, 0}}},
        PackingCase{"Low4", {0x00, 0x00, 0x70}, {{0, 0}, {0, 0}, {0, 0}, {7, 0}}},
        PackingCase{"High4", {0x00, 0x00, 0x04}, {{0, 0}, {0, 0}, {0, 0}, {0, 1}}},
        PackingCase{"Mixed", {0x9D, 0xE6, 0xA1}, {{7, 1}, {6, 2}, {7, 2}, {10, 0}}}),
    [](const ::testing::TestParamInfo<PackingCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kz
