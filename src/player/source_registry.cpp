#include "platform/lock.h"
#include "player/source.h"

namespace kz::player {
namespace {

// A function-local static: ports are constructed before main and may open
// during static initialisation of a test.
struct Registry {
  platform::CriticalSection lock;
  SourceFactory factory;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void SetSourceFactory(SourceFactory factory) {
  Registry& r = TheRegistry();
  platform::LockGuard guard(r.lock);
  r.factory = std::move(factory);
}

std::unique_ptr<Source> MakeSource() {
  SourceFactory factory;
  {
    Registry& r = TheRegistry();
    platform::LockGuard guard(r.lock);
    factory = r.factory;
  }
  return factory ? factory() : MakeContainerSource();
}

}  // namespace kz::player
