// Output conversions of a row pair (and the YUY2 one with range expansion)
// and the row fills, every format, widths 16..4080 in steps of 16 (2 for
// the expanded one, whose last partial step runs on a padded copy): random
// samples, the colour extremes (Y, U, V at 0 and 255, where the RGB clamps
// act) and every byte value in turn.
#include <cstring>
#include <vector>

#include "checkasm.h"

namespace kz::checkasm {
namespace {

constexpr const char* kConvertNames[8] = {"", "convert_yuy2", "convert_rgb32", "convert_rgb24", "convert_rgb565",
                                          "convert_rgb555", "", ""};
constexpr const char* kFillNames[8] = {"", "fill_yuy2", "fill_rgb32", "fill_rgb24", "fill_rgb565", "fill_rgb555", "", ""};

// Widths are multiples of widthStep: 16 (the decoder's coded widths), or 2
// for a kernel that also takes any whole number of pixel pairs.
void CheckConvert(Context& c, dec::ConvertPairFn ref, dec::ConvertPairFn cur, int widthStep = 16) {
  constexpr int kMax = 4080;
  std::vector<uint8_t> y0(kMax), y1(kMax), u(kMax / 2), v(kMax / 2);
  std::vector<uint8_t> a0(4 * kMax + 64), a1(a0.size()), b0(a0.size()), b1(a0.size());
  for (int round = 0; round < 400 && !c.Failed(); ++round) {
    const int width = round < 300 ? widthStep * c.Range(1, 128 / widthStep) : widthStep * c.Range(1, kMax / widthStep);
    for (auto* p : {&y0, &y1, &u, &v}) {
      if (round % 5 == 4)
        for (uint8_t& s : *p) s = c.Range(0, 1) ? 255 : 0;
      else if (round % 5 == 3)
        for (size_t i = 0; i < p->size(); ++i) (*p)[i] = static_cast<uint8_t>(i + round);
      else
        c.FillNear(p->data(), p->size(), 255);
    }
    for (auto* p : {&a0, &a1, &b0, &b1}) std::fill(p->begin(), p->end(), 0xA5);
    ref(y0.data(), y1.data(), u.data(), v.data(), a0.data(), a1.data(), width);
    cur(y0.data(), y1.data(), u.data(), v.data(), b0.data(), b1.data(), width);
    if (a0 != b0 || a1 != b1) c.Fail("round %d width %d", round, width);
  }
  c.Bench([&] { ref(y0.data(), y1.data(), u.data(), v.data(), a0.data(), a1.data(), 704); },
          [&] { cur(y0.data(), y1.data(), u.data(), v.data(), b0.data(), b1.data(), 704); });
}

void CheckFill(Context& c, dec::FillRowFn ref, dec::FillRowFn cur) {
  std::vector<uint8_t> a(4 * 4080 + 64), b(a.size());
  for (int round = 0; round < 600 && !c.Failed(); ++round) {
    const int width = 16 * c.Range(1, 255);
    const uint8_t g = round < 256 ? static_cast<uint8_t>(round) : c.Byte();
    std::fill(a.begin(), a.end(), 0x5A);
    std::fill(b.begin(), b.end(), 0x5A);
    ref(a.data(), width, g);
    cur(b.data(), width, g);
    if (a != b) c.Fail("width %d grey %d", width, g);
  }
  c.Bench([&] { ref(a.data(), 704, 77); }, [&] { cur(b.data(), 704, 77); });
}

}  // namespace

void CheckOutput(Context& c) {
  for (int f = 1; f <= 5; ++f) {
    if (c.Begin(kConvertNames[f], c.cur.convertPair[f], c.prev.convertPair[f])) {
      CheckConvert(c, c.ref.convertPair[f], c.cur.convertPair[f]);
      c.End();
    }
    if (f == 1)
      c.Run("convert_yuy2_expanded", &dec::DspTable::convertYuy2Expanded,
            [&](dec::ConvertPairFn ref, dec::ConvertPairFn cur) { CheckConvert(c, ref, cur, 2); });
    if (c.Begin(kFillNames[f], c.cur.fillRow[f], c.prev.fillRow[f])) {
      CheckFill(c, c.ref.fillRow[f], c.cur.fillRow[f]);
      c.End();
    }
  }
}

}  // namespace kz::checkasm
