#include "foundation/process/free_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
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
std::atomic<bool> gDropping{false};

// Never destroyed: at exit the clock that runs it may be gone already.
time::TimerHandle& pending() {
  static auto* handle = new time::TimerHandle;
  return *handle;
}

#if defined(__linux__)
// A debugger's breakpoints are written into code pages, which a drop would take away.
bool traced() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return true;
  char line[256];
  int tracer = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "TracerPid: %d", &tracer) == 1) break;
  }
  std::fclose(status);
  return tracer != 0;
}

// The loader writes into the code of an object with text relocations.
bool hasTextRelocations(const dl_phdr_info& object) {
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    if (object.dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL))) return true;
    }
  }
  return false;
}

// Called with the loader's lock held, so no object can be unloaded (and its addresses
// reused) while its segments are dropped.
int dropReadOnlySegments(dl_phdr_info* object, std::size_t, void* data) {
  auto& dropped = *static_cast<std::size_t*>(data);
  if (object->dlpi_addr == getauxval(AT_SYSINFO_EHDR) || hasTextRelocations(*object)) return 0;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const auto& segment = object->dlpi_phdr[i];
    // Only segments that were never writable: relocated data (and everything else the
    // process wrote) lives in the writable ones, and would be lost.
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
    const std::uintptr_t start = (object->dlpi_addr + segment.p_vaddr + page - 1) & ~(page - 1);
    const std::uintptr_t end = (object->dlpi_addr + segment.p_vaddr + segment.p_memsz) & ~(page - 1);
    if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
      dropped += end - start;
    }
  }
  return 0;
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
  // The drop takes some 20 ms; off the UI thread it costs the frames nothing. One at a time.
  if (scope == Scope::HeapAndCode && !gDropping.exchange(true)) {
    ++gCodeDrops;
    std::thread([] {
      dropIdleCode();
      gDropping = false;
    }).detach();
  }
  return released;
}

bool FreeMemory::dropIdleCode() {
#if defined(__linux__)
  std::size_t dropped = 0;
  if (!traced()) dl_iterate_phdr(dropReadOnlySegments, &dropped);
  return dropped > 0;
#elif defined(_WIN32)
  // Moves what the process does not touch now out of its working set; it comes back on use.
  return SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1)) != 0;
#else
  return false;
#endif
}

int FreeMemory::releases() { return gReleases; }

int FreeMemory::codeDrops() { return gCodeDrops; }

FreeMemory::Scope FreeMemory::lastScope() { return gLastScope; }

}  // namespace zelk::process
