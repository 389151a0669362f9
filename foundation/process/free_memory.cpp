#include "foundation/process/free_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#endif

namespace zelk::process {
namespace {

int gReleases = 0;
int gCodeDrops = 0;
FreeMemory::Scope gPendingScope = FreeMemory::Scope::Heap;
FreeMemory::Scope gLastScope = FreeMemory::Scope::Heap;

// Never destroyed: at exit the clock that runs it may be gone already.
time::TimerHandle& pending() {
  static auto* handle = new time::TimerHandle;
  return *handle;
}

#if defined(__linux__)
struct Range {
  void* start;
  std::size_t length;
};

// Clean pages of a read-only private file mapping: the program's and the libraries' code
// and constant data. Dropping them loses nothing; a copied (written) page would be lost, so
// a mapping holding any is left alone, as are writable, shared and locked ones.
std::vector<Range> idleFileMappings() {
  std::vector<Range> ranges;
  std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
  if (!smaps) return ranges;
  char line[4096];
  Range mapping{};
  bool candidate = false;
  long rss = 0, anonymous = -1;
  while (std::fgets(line, sizeof line, smaps)) {
    // A field line such as "Anonymous:" starts with a hex digit too, so nothing is kept
    // unless the whole header reads.
    unsigned long start = 0, end = 0, offset = 0, inode = 0;
    char perms[8] = {}, dev[16] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &start, &end, perms, &offset, dev, &inode, &pathAt) == 6) {
      candidate = inode != 0 && line[pathAt] == '/' && perms[0] == 'r' && perms[1] == '-' && perms[3] == 'p';
      mapping = {reinterpret_cast<void*>(start), end - start};
      rss = 0;
      anonymous = -1;
    } else if (std::sscanf(line, "Rss: %ld kB", &rss) == 1 || std::sscanf(line, "Anonymous: %ld kB", &anonymous) == 1) {
    } else if (std::strncmp(line, "VmFlags:", 8) == 0) {
      if (candidate && rss > 0 && anonymous == 0 && !std::strstr(line, " lo")) ranges.push_back(mapping);
      candidate = false;
    }
  }
  std::fclose(smaps);
  return ranges;
}
#endif

}  // namespace

void FreeMemory::releaseSoon(time::Clock& clock, Scope scope) {
  // Restarted by each request: the release runs once things have settled.
  if (!pending().isActive()) gPendingScope = Scope::Heap;
  gPendingScope = std::max(gPendingScope, scope);
  pending().cancel();
  pending() = clock.singleShot(kSettle, [] { releaseNow(std::exchange(gPendingScope, Scope::Heap)); });
}

bool FreeMemory::releaseNow(Scope scope) {
  ++gReleases;
  gLastScope = scope;
  bool released = false;
#if defined(__GLIBC__)
  released = malloc_trim(0) != 0;
#endif
  if (scope == Scope::HeapAndCode && gCodeDrops == 0) released = dropIdleCode() || released;
  return released;
}

bool FreeMemory::dropIdleCode() {
  ++gCodeDrops;
  bool dropped = false;
#if defined(__linux__)
  // The pages stay in the system's file cache: the next touch maps them again from there.
  for (const Range& range : idleFileMappings()) {
    dropped = madvise(range.start, range.length, MADV_DONTNEED) == 0 || dropped;
  }
#elif defined(_WIN32)
  // Moves what the process does not touch now out of its working set; it comes back on use.
  dropped = SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1)) != 0;
#endif
  return dropped;
}

int FreeMemory::releases() { return gReleases; }

int FreeMemory::codeDrops() { return gCodeDrops; }

FreeMemory::Scope FreeMemory::lastScope() { return gLastScope; }

}  // namespace zelk::process
