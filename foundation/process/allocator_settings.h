#pragma once

#include <cstddef>

namespace zelk::process {

// How the C library's allocator is asked to run, set once at the top of main() before any thread
// starts. glibc gives every thread that allocates an arena of its own (up to eight per core), and
// what is freed in an arena stays there: a picture decoded on a worker and freed on the UI thread
// leaves its pages with the worker's arena. Its mmap threshold also rises to the largest block
// ever freed, so after the first big picture goes, every later picture comes from an arena and
// its memory stays with the process after it is freed. Elsewhere this does nothing.
class AllocatorSettings {
 public:
  // Two arenas: the UI thread's and one that the workers share.
  static constexpr int kArenas = 2;
  // Blocks of this size and more (pictures, their rows of tiles, reply bodies) are mapped on their
  // own and go back to the system when freed. Fixed, so it no longer rises.
  static constexpr std::size_t kMapThreshold = 128 * 1024;
  // Free memory at the top of an arena past this goes back to the system.
  static constexpr std::size_t kTrimThreshold = 512 * 1024;

  // True when the allocator took the settings.
  static bool apply();
};

}  // namespace zelk::process
