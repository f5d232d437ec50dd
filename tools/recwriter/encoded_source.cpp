// Coded pictures from the encoder, when the build has it: a moving test
// pattern, so that players show motion.
#include "recording_writer.h"

#if KZ_RECWRITER_HAVE_ENCODER
#include "encoder/encoder.h"
#endif

namespace kz::rec {

#if KZ_RECWRITER_HAVE_ENCODER
namespace {

class EncodedSource : public VideoSource {
public:
  explicit EncodedSource(uint32_t seed) : seed_(seed) {}
  std::vector<uint8_t> Frame(uint32_t index, bool key, uint32_t width, uint32_t height) override {
    if (!encoder_ || width != width_ || height != height_) {
      enc::EncoderSettings s;
      s.width = width;
      s.height = height;
      s.quantiser = 6;
      s.intraPeriod = 1 << 30;  // key frames only where the writer asks for them
      encoder_ = std::make_unique<enc::Encoder>(s);
      width_ = width;
      height_ = height;
      key = true;
      if (!encoder_->Valid()) return FillFrame(false, 128);
    }
    if (key) encoder_->ForceKeyFrame();
    Paint(index);
    enc::InputPicture pic;
    pic.y = y_.data();
    pic.u = u_.data();
    pic.v = v_.data();
    pic.yStride = static_cast<int>(width_);
    pic.uStride = pic.vStride = static_cast<int>((width_ + 1) / 2);
    enc::EncodedFrame f;
    if (!encoder_->Encode(pic, &f)) return FillFrame(!key, 128);
    return f.bytes;
  }

private:
  // A diagonal gradient with a bright box moving across it.
  void Paint(uint32_t index) {
    const uint32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    y_.resize(size_t{width_} * height_);
    u_.resize(size_t{cw} * ch);
    v_.resize(size_t{cw} * ch);
    const uint32_t bx = (index * 6 + seed_ * 13) % (width_ > 64 ? width_ - 64 : 1);
    const uint32_t by = (index * 3 + seed_ * 7) % (height_ > 48 ? height_ - 48 : 1);
    for (uint32_t yy = 0; yy < height_; ++yy)
      for (uint32_t xx = 0; xx < width_; ++xx) {
        const bool box = xx >= bx && xx < bx + 64 && yy >= by && yy < by + 48;
        y_[size_t{yy} * width_ + xx] = static_cast<uint8_t>(box ? 220 : 32 + ((xx + yy + index) & 127));
      }
    for (uint32_t yy = 0; yy < ch; ++yy)
      for (uint32_t xx = 0; xx < cw; ++xx) {
        u_[size_t{yy} * cw + xx] = static_cast<uint8_t>(96 + (xx * 64) / cw);
        v_[size_t{yy} * cw + xx] = static_cast<uint8_t>(96 + (yy * 64) / ch);
      }
  }

  uint32_t seed_;
  uint32_t width_ = 0, height_ = 0;
  std::unique_ptr<enc::Encoder> encoder_;
  std::vector<uint8_t> y_, u_, v_;
};

}  // namespace

std::unique_ptr<VideoSource> MakeEncodedSource(uint32_t seed) { return std::make_unique<EncodedSource>(seed); }
bool HaveEncoder() { return true; }
#else
std::unique_ptr<VideoSource> MakeEncodedSource(uint32_t) { return nullptr; }
bool HaveEncoder() { return false; }
#endif

}  // namespace kz::rec
