// Half-sample predictions, 16 and 8 wide, every case: random and flat
// sources, odd rounding pairs (the averages round up, the diagonal cascades
// two of them), and destinations at every alignment.
#include <cstring>

#include "checkasm.h"

namespace kz::checkasm {
namespace {

constexpr int kStride = 64;
constexpr const char* kNames16[4] = {"mc16_copy", "mc16_h", "mc16_v", "mc16_hv"};
constexpr const char* kNames8[4] = {"mc8_copy", "mc8_h", "mc8_v", "mc8_hv"};

void CheckMc(Context& c, dec::McFn ref, dec::McFn cur, int width) {
  for (int round = 0; round < 3000 && !c.Failed(); ++round) {
    uint8_t src[20 * kStride], da[20 * kStride], db[20 * kStride];
    if (round % 4 == 3)  // alternating 0 / 1 and 254 / 255: every rounding case
      for (size_t i = 0; i < sizeof(src); ++i) src[i] = static_cast<uint8_t>((round & 4 ? 254 : 0) + ((i + i / kStride) & 1));
    else
      c.FillNear(src, sizeof(src), round % 4 == 0 ? 2 : 255);
    c.FillNear(da, sizeof(da), 255);
    std::memcpy(db, da, sizeof(da));
    const int offset = c.Range(0, 15), h = width == 16 ? 16 : 8;
    ref(da + offset, src + offset, kStride, h);
    cur(db + offset, src + offset, kStride, h);
    if (std::memcmp(da, db, sizeof(da))) c.Fail("round %d offset %d", round, offset);
  }
  uint8_t src[20 * kStride], dst[20 * kStride];
  c.FillNear(src, sizeof(src), 255);
  const int h = width == 16 ? 16 : 8;
  c.Bench([&] { ref(dst, src + 1, kStride, h); }, [&] { cur(dst, src + 1, kStride, h); });
}

}  // namespace

void CheckPrediction(Context& c) {
  for (int k = 0; k < 4; ++k) {
    if (c.Begin(kNames16[k], c.cur.mc16[k], c.prev.mc16[k])) {
      CheckMc(c, c.ref.mc16[k], c.cur.mc16[k], 16);
      c.End();
    }
    if (c.Begin(kNames8[k], c.cur.mc8[k], c.prev.mc8[k])) {
      CheckMc(c, c.ref.mc8[k], c.cur.mc8[k], 8);
      c.End();
    }
  }
}

}  // namespace kz::checkasm
