// The source of a port bound to the library's SourceContainer: the family
// readers, the decoder adapter, the audio players, and the picture work of
// the output subsystem.
#include "player/source.h"

#if __has_include("formats/source_container.h") && __has_include("decoder/video_decoder_adapter.h")
#define KZ_PLAYER_HAVE_CONTAINER 1
#endif

#ifndef KZ_PLAYER_HAVE_CONTAINER

namespace kz::player {
// Without readers no recording is recognised: every open fails with
// lastError 0, as for an unknown format.
std::unique_ptr<Source> MakeContainerSource() { return nullptr; }
void ClearOsdBusyFlag() {}
}  // namespace kz::player

#else
#error "bind the container"
#endif
