#pragma once

#include "foundation/time/clock.h"

namespace zelk::process {

// Hands memory the allocator keeps free back to the system. The pictures of a removed page
// and the nodes of a parsed reply leave the heap full of free holes that stay resident;
// glibc returns them only when asked. Elsewhere the allocator returns them itself.
class FreeMemory {
 public:
  static constexpr time::Duration kSettle{2000};

  // Releases once, `kSettle` after the last request, on the calling (UI) thread: a burst
  // of pages going away costs one release, after their deferred deletes have run.
  static void releaseSoon(time::Clock& clock = time::Clock::global());
  // Releases at once; true when the allocator gave memory back.
  static bool releaseNow();
  // Releases run so far, for tests and figures.
  [[nodiscard]] static int releases();
};

}  // namespace zelk::process
