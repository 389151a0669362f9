/*
 * Hands three limits to glibc's mallopt, which returns 1 on success; each later call precedes `&&
 * taken`, so a refusal skips nothing.
 */
#include "foundation/process/allocator_settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelk::process {

bool AllocatorSettings::apply() {
#if defined(__GLIBC__)
  bool taken = mallopt(M_ARENA_MAX, kArenas) == 1;
  taken = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold)) == 1 && taken;
  taken = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold)) == 1 && taken;
  return taken;
#else
  return false;
#endif
}

}  // namespace zelk::process
