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

void CheckEdge(Context& c, dec::EdgeFn ref, dec::EdgeFn cur, bool vertical) {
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
  uint8_t area[kStride * kRows];
  c.FillNear(area, sizeof(area), 2);
  uint8_t* p = vertical ? area + 8 * kStride + 16 : area + 12 * kStride + 8;
  c.Bench([&] { ref(p, kStride, 9); }, [&] { cur(p, kStride, 9); });
}

// A plane of blocks: each 8x8 block near its own level, some textured, so
// that neighbouring edges and strips take different modes.
void MakePlane(Context& c, uint8_t* p, ptrdiff_t stride, int width, int height) {
  for (int by = 0; by < height; by += 8)
    for (int bx = 0; bx < width; bx += 8) {
      const int kind = c.Range(0, 9), level = c.Range(0, 255), spread = kind < 6 ? kind / 2 : 40;
      for (int r = by; r < by + 8; ++r)
        for (int i = bx; i < bx + 8; ++i)
          p[r * stride + i] = kind == 9 ? static_cast<uint8_t>((i ^ r) & 1 ? 255 : 0)
                                        : static_cast<uint8_t>(std::clamp(level + c.Range(-spread, spread), 0, 255));
    }
}

// Every fourth round a wide plane (up to 2600 columns), which a kernel
// working through a buffer of part of a band's columns (1024 of them)
// refills on the way, once or twice.
void CheckPasses(Context& c, bool vertical) {
  constexpr ptrdiff_t kPlaneStride = 2624;
  constexpr int kWideColumns = 2600;
  constexpr int kPlaneRows = 72;
  static uint8_t src[kPlaneStride * kPlaneRows], a[kPlaneStride * kPlaneRows], b[kPlaneStride * kPlaneRows];
  for (int round = 0; round < 1500 && !c.Failed(); ++round) {
    const bool wide = round % 4 == 3;
    const int width = 8 * c.Range(1, wide ? kWideColumns / 8 : 10), height = 8 * c.Range(1, 8), q = round % 32;
    MakePlane(c, src, kPlaneStride, wide ? kWideColumns : 80, 64);
    if (vertical) {
      std::memset(a, 0x33, sizeof(a));
      std::memset(b, 0x33, sizeof(b));
      c.ref.verticalPass(a + kPlaneStride + 8, src + kPlaneStride + 8, kPlaneStride, width, height, q);
      c.cur.verticalPass(b + kPlaneStride + 8, src + kPlaneStride + 8, kPlaneStride, width, height, q);
    } else {
      std::memcpy(a, src, sizeof(a));
      std::memcpy(b, src, sizeof(b));
      c.ref.horizontalPass(a + kPlaneStride + 8, kPlaneStride, width, height, q);
      c.cur.horizontalPass(b + kPlaneStride + 8, kPlaneStride, width, height, q);
    }
    if (std::memcmp(a, b, sizeof(a))) c.Fail("round %d %dx%d q %d", round, width, height, q);
  }
  MakePlane(c, src, kPlaneStride, 80, 64);
  if (vertical)
    c.Bench([&] { c.ref.verticalPass(a, src, kPlaneStride, 80, 64, 9); },
            [&] { c.cur.verticalPass(b, src, kPlaneStride, 80, 64, 9); });
  else
    c.Bench([&] { c.ref.horizontalPass(a, kPlaneStride, 80, 64, 9); },
            [&] { c.cur.horizontalPass(b, kPlaneStride, 80, 64, 9); });
}

}  // namespace

void CheckDeblock(Context& c) {
  c.Run("deblock_vpass_80x64", &dec::DspTable::verticalPass, [&](auto, auto) { CheckPasses(c, true); });
  c.Run("deblock_hpass_80x64", &dec::DspTable::horizontalPass, [&](auto, auto) { CheckPasses(c, false); });
  c.Run("deblock_v4", &dec::DspTable::verticalEdge, [&](dec::EdgeFn r, dec::EdgeFn t) { CheckEdge(c, r, t, true); });
  c.Run("deblock_v8", &dec::DspTable::verticalEdge8, [&](dec::EdgeFn r, dec::EdgeFn t) { CheckEdge(c, r, t, true); });
  c.Run("deblock_h8", &dec::DspTable::horizontalEdge, [&](dec::EdgeFn r, dec::EdgeFn t) { CheckEdge(c, r, t, false); });
}

}  // namespace kz::checkasm
