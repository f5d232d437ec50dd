// Deblocking edges: near-flat areas with steps (the flat-area mode, with
// its bound met and missed), textured lines (the default mode and each of
// its stops), strips of one call in different modes, samples at 0 and 255,
// every quantiser 0..31. Each kernel must reach every mode often.
#include <algorithm>
#include <cstring>

#include "checkasm.h"

namespace kz::checkasm {
namespace {

constexpr int kStride = 32;
constexpr int kRows = 24;

// A picture area around the edge: level + small noise, a step across the
// edge, sometimes a textured strip or a clipped range.
void MakeArea(Context& c, int round, uint8_t* a, bool vertical) {
  const int spread = round % 6 == 0 ? 60 : round % 6 - 1;
  c.FillNear(a, kStride * kRows, spread);
  const int step = c.Range(-12, 12);
  for (int r = 0; r < kRows; ++r)
    for (int i = 0; i < kStride; ++i) {
      const bool far = vertical ? i >= 16 : r >= 12;
      if (far) a[r * kStride + i] = static_cast<uint8_t>(std::clamp(a[r * kStride + i] + step, 0, 255));
    }
  if (round % 3 == 0) {  // one strip textured: the strips of a call in different modes
    const int r0 = 4 * c.Range(0, 5);
    for (int r = r0; r < r0 + 4; ++r)
      for (int i = 0; i < kStride; ++i) a[r * kStride + i] = static_cast<uint8_t>((i + r) & 1 ? 200 : 30);
  }
  if (round % 11 == 0)  // saturated samples
    for (int i = 0; i < kStride * kRows; ++i) a[i] = a[i] < 128 ? 0 : 255;
}

struct Modes {
  int wide = 0, narrow = 0, none = 0;
};

// Counts what the reference did: samples changed beyond the two next to
// the edge (flat-area mode), at them only (default mode), nothing.
void Classify(const uint8_t* before, const uint8_t* after, bool vertical, int edge, Modes* m) {
  int far = 0, close = 0;
  for (int r = 0; r < kRows; ++r)
    for (int i = 0; i < kStride; ++i) {
      if (before[r * kStride + i] == after[r * kStride + i]) continue;
      const int across = vertical ? i : r;
      (across == edge - 1 || across == edge ? close : far)++;
    }
  if (far) ++m->wide;
  else if (close) ++m->narrow;
  else ++m->none;
}

void CheckEdge(Context& c, dec::EdgeFn ref, dec::EdgeFn cur, bool vertical, int rows) {
  Modes modes;
  for (int round = 0; round < 6000 && !c.Failed(); ++round) {
    uint8_t a[kStride * kRows], b[kStride * kRows], before[kStride * kRows];
    MakeArea(c, round, a, vertical);
    std::memcpy(b, a, sizeof(a));
    std::memcpy(before, a, sizeof(a));
    const int q = round % 32;
    // Vertical: edge at column 16, rows 8..8+rows; horizontal: edge at row 12, columns 8..15.
    uint8_t* pa = vertical ? a + 8 * kStride + 16 : a + 12 * kStride + 8;
    uint8_t* pb = vertical ? b + 8 * kStride + 16 : b + 12 * kStride + 8;
    ref(pa, kStride, q);
    cur(pb, kStride, q);
    if (std::memcmp(a, b, sizeof(a))) c.Fail("round %d q %d", round, q);
    Classify(before, a, vertical, vertical ? 16 : 12, &modes);
  }
  if (!c.Failed() && (modes.wide < 200 || modes.narrow < 200 || modes.none < 200))
    c.Fail("modes not all reached: flat %d default %d none %d", modes.wide, modes.narrow, modes.none);
  (void)rows;
  uint8_t area[kStride * kRows];
  c.FillNear(area, sizeof(area), 2);
  uint8_t* p = vertical ? area + 8 * kStride + 16 : area + 12 * kStride + 8;
  c.Bench([&] { ref(p, kStride, 9); }, [&] { cur(p, kStride, 9); });
}

}  // namespace

void CheckDeblock(Context& c) {
  if (c.Begin("deblock_v4", c.cur.verticalEdge, c.prev.verticalEdge)) {
    CheckEdge(c, c.ref.verticalEdge, c.cur.verticalEdge, true, 4);
    c.End();
  }
  if (c.Begin("deblock_v8", c.cur.verticalEdge8, c.prev.verticalEdge8)) {
    CheckEdge(c, c.ref.verticalEdge8, c.cur.verticalEdge8, true, 8);
    c.End();
  }
  if (c.Begin("deblock_h8", c.cur.horizontalEdge, c.prev.horizontalEdge)) {
    CheckEdge(c, c.ref.horizontalEdge, c.cur.horizontalEdge, false, 8);
    c.End();
  }
}

}  // namespace kz::checkasm
