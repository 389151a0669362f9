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

  // What a release gives back. `HeapAndCode` also drops the code and constant data that a
  // page that went away (or start-up) ran; what still runs maps it again at once.
  enum class Scope { Heap, HeapAndCode };

  // Releases once, `kSettle` after the last request, on the calling (UI) thread: a burst
  // of pages going away costs one release, after their deferred deletes have run. The
  // release covers the widest scope asked for.
  static void releaseSoon(time::Clock& clock = time::Clock::global(), Scope scope = Scope::Heap);
  // Releases at once; true when the allocator gave memory back. The code goes on a thread
  // of its own.
  static bool releaseNow(Scope scope = Scope::Heap);
  // Unmaps the program's and its libraries' read-only segments (code and constant data),
  // which stay resident after whatever ran them; they come back from the system's file
  // cache on use. True when any went (on Windows, where the whole working set is trimmed
  // instead, when it was).
  static bool dropIdleCode();
  // Releases and code drops started so far, for tests and figures.
  [[nodiscard]] static int releases();
  [[nodiscard]] static int codeDrops();
  [[nodiscard]] static Scope lastScope();
};

}  // namespace zelk::process
