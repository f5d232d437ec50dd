// The settings the export layer hands to a port.
#include "player/player_port.h"

namespace kz {

uint32_t PlayerPort::CurrentFrameRate() const {
  return openState.isOpen.load() ? static_cast<uint32_t>(stats.FrameRate()) : 0u;
}

void PlayerPort::SetIndexCallback(KZ_IndexCallback callback, int32_t user) {
  callbacks.indexCallback.store(callback);
  callbacks.indexUser.store(user);
}

// The callback is off while its user values change, so a thread calling back
// meanwhile never pairs the new callback with the old values.
void PlayerPort::SetDecodeCallback(KZ_DecCallback callback, int32_t user1, int32_t user2, int32_t planar) {
  callbacks.decCallbackOn.store(0);
  callbacks.decUser1.store(user1);
  callbacks.decUser2.store(user2);
  callbacks.decOutputPlanar.store(planar);
  callbacks.decCallback.store(callback);
  callbacks.decCallbackOn.store(callback ? 1 : 0);
}

}  // namespace kz
