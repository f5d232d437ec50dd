#include "output/display_ports.h"

#include "output/picture_state.h"

namespace kz {

DisplaySurface* PortDisplayAt(int32_t portIndex) {
  if (portIndex < 0 || portIndex >= kDisplayPorts) return nullptr;
  struct Table {
    DisplaySurface displays[kDisplayPorts];
    Table() {
      for (int32_t i = 0; i < kDisplayPorts; ++i) {
        if (PictureState* state = PictureStateAt(i)) displays[i].SetColourSource(&state->displayColour);
      }
    }
  };
  static Table table;
  return &table.displays[portIndex];
}

}  // namespace kz
