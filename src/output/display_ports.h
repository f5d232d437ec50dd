// The display of each port, by port index 0..127, until the port object
// embeds its own. Each one adjusts pictures with the display's colour
// records of the same port.
#pragma once
#include <cstdint>

#include "output/display_surface.h"

namespace kz {

constexpr int32_t kDisplayPorts = 128;

// Null outside 0..127.
DisplaySurface* PortDisplayAt(int32_t portIndex);

}  // namespace kz
