// The port's presentation object over its DisplaySurface.
#include "player/player_port.h"
#include "player/source.h"

namespace kz::player {
namespace {

// Shows nothing: the silent behaviour of a display that cannot be created.
class NoOutput final : public PictureOutput {
public:
  void SetMainWindow(KZ_HWND) override {}
  void Present(FrameView&) override {}
  void Redraw(FrameView&) override {}
  void ReleaseSurfaces() override {}
};

}  // namespace

std::unique_ptr<PictureOutput> MakePictureOutput(PlayerPort&) { return std::make_unique<NoOutput>(); }

}  // namespace kz::player
