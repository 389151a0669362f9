// A module loaded at run time with 16 bytes of thread-local storage: each thread's block is a
// heap block of its own, made when the thread first touches it.

#define ZELK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
thread_local void* kept[2];
}  // namespace

// Keeps `pointer` in the calling thread's block and answers where the block is.
ZELK_EXPORT void* zelk_keep_in_thread_local(void* pointer) {
  kept[0] = pointer;
  return static_cast<void*>(kept);
}

// What the calling thread's block keeps.
ZELK_EXPORT void* zelk_kept_in_thread_local() { return kept[0]; }
