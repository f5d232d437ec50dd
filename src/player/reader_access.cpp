#include "player/reader_access.h"

namespace kz::player {

void ApplySettings(StreamReader& reader, const ReaderSettings& s, bool withSourceBuffer) {
  reader.portNumber.store(s.portNumber);
  reader.indexUser.store(s.indexUser);
  reader.indexCallback.store(s.indexCallback);
  if (!withSourceBuffer) return;
  reader.sourceBufferThreshold.store(s.sourceBufferThreshold);
  reader.sourceBufferUser1.store(s.sourceBufferUser1);
  reader.sourceBufferUser2.store(s.sourceBufferUser2);
  reader.sourceBufferCallback.store(s.sourceBufferCallback);
  reader.sourceBufferArmed.store(static_cast<uint32_t>(s.sourceBufferArmed));
}

IndexView IndexOf(StreamReader& reader) {
  IndexView v;
  v.ready = reader.index.ready.load() != 0;
  if (v.ready) {
    v.entries = reader.index.Entries();
    v.count = static_cast<int32_t>(reader.index.count.load());
  }
  return v;
}

}  // namespace kz::player
