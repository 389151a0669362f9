#pragma once

#include "foundation/time/clock.h"

namespace zelk::process {

// Hands memory the allocator keeps free back to the system. The pictures of a removed page
// and the nodes of a parsed reply leave the heap full of free holes that stay resident;
// glibc returns them only when asked. Elsewhere the allocator returns them itself. Code
// that start-up ran once stays mapped as well, until it is dropped.
class FreeMemory {
 public:
  static constexpr time::Duration kSettle{2000};

  // Releases once, `kSettle` after the last request, on the calling (UI) thread: a burst
  // of pages going away costs one release, after their deferred deletes have run.
  static void releaseSoon(time::Clock& clock = time::Clock::global());
  // Releases at once; true when memory went back to the system. The first release also
  // drops the idle code, later ones do not.
  static bool releaseNow();
  // Unmaps the clean pages of read-only file mappings (code and constant data), which
  // stay resident after whatever ran them; they come back from the file cache on use.
  // True when any went.
  static bool dropIdleCode();
  // Releases done so far, for tests and figures.
  [[nodiscard]] static int releases();
  [[nodiscard]] static int codeDrops();
};

}  // namespace zelk::process
