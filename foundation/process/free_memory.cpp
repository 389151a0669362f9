#include "foundation/process/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelk::process {
namespace {

int gReleases = 0;

// Never destroyed: at exit the clock that runs it may be gone already.
time::TimerHandle& pending() {
  static auto* handle = new time::TimerHandle;
  return *handle;
}

}  // namespace

void FreeMemory::releaseSoon(time::Clock& clock) {
  // Restarted by each request: the release runs once things have settled.
  pending().cancel();
  pending() = clock.singleShot(kSettle, [] { releaseNow(); });
}

bool FreeMemory::releaseNow() {
  ++gReleases;
  bool released = false;
#if defined(__GLIBC__)
  released = malloc_trim(0) != 0;
#endif
  return released;
}

int FreeMemory::releases() { return gReleases; }

}  // namespace zelk::process
