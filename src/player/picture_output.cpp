// The port's presentation object: its display surface, and the copy of the
// picture last shown that snapshots are taken from.
#include "output/display_ports.h"
#include "output/picture_state.h"
#include "player/player_port.h"
#include "player/source.h"

namespace kz::player {
namespace {

platform::WindowHandle HandleOf(KZ_HWND window) { return (platform::WindowHandle)(window); }

// The display and picture state are kept by port number; a player that is
// no port (the spare) shows nothing.
class PortOutput final : public PictureOutput {
public:
  // The tables of displays and picture states are made now, while the
  // players are made: they are then destroyed after the players at unload,
  // so a player that closes itself there never presents into a display
  // that is gone.
  explicit PortOutput(PlayerPort& port) : port_(port) { PortDisplayAt(0); }
  void SetMainWindow(KZ_HWND window) override {
    if (DisplaySurface* d = PortDisplayAt(port_.portNumber)) d->SetMainWindow(HandleOf(window));
  }
  void Present(const FrameRecord& frame) override {
    DisplaySurface* d = PortDisplayAt(port_.portNumber);
    if (!d || !frame.picture) return;
    d->Present(frame.picture, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
    Publish(frame);
  }
  void Redraw(const FrameRecord& frame) override {
    DisplaySurface* d = PortDisplayAt(port_.portNumber);
    if (!d || !frame.picture) return;
    d->Redraw(frame.picture, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
  }
  void ReleaseSurfaces() override {
    if (DisplaySurface* d = PortDisplayAt(port_.portNumber)) d->ReleaseSurfaces();
  }
  bool ShowsInAWindow() const override {
    const DisplaySurface* d = PortDisplayAt(port_.portNumber);
    if (!d) return false;
    for (uint32_t i = 0; i < DisplaySurface::kRegions; ++i)
      if (d->RegionEnabled(i) && d->RegionWindow(i) != 0) return true;
    return false;
  }
  void Forget() override {
    if (PictureState* s = PictureStateAt(port_.portNumber)) s->lastShown.Forget();
  }

private:
  void Publish(const FrameRecord& frame) {
    if (PictureState* s = PictureStateAt(port_.portNumber))
      s->lastShown.Publish(frame.picture, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
  }
  PlayerPort& port_;
};

}  // namespace

std::unique_ptr<PictureOutput> MakePictureOutput(PlayerPort& port) { return std::make_unique<PortOutput>(port); }

}  // namespace kz::player
