#include "foundation/process/free_memory.h"

#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <algorithm>

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#endif

namespace zelk::process {
namespace {

using namespace std::chrono_literals;

// A burst of requests (pages going away one after another) costs one release, once the
// burst has settled; a later request releases again.
TEST(FreeMemory, ReleasesOnceAfterRequestsSettle) {
  time::VirtualClock clock;
  const int before = FreeMemory::releases();
  for (int i = 0; i < 5; ++i) {
    FreeMemory::releaseSoon(clock);
    clock.advance(FreeMemory::kSettle - 1ms);
  }
  EXPECT_EQ(FreeMemory::releases(), before);
  clock.advance(1ms);
  EXPECT_EQ(FreeMemory::releases(), before + 1);
  clock.advance(FreeMemory::kSettle * 3);
  EXPECT_EQ(FreeMemory::releases(), before + 1);

  FreeMemory::releaseSoon(clock);
  clock.advance(FreeMemory::kSettle);
  EXPECT_EQ(FreeMemory::releases(), before + 2);
}

// A request pending on a clock that goes away is dropped, and the next one still works.
// Code goes only when asked, and once: later releases only give back the allocator's free
// memory.
TEST(FreeMemory, CodeIsDroppedOnceAndOnlyWhenAsked) {
  const int before = FreeMemory::codeDrops();
  FreeMemory::releaseNow(FreeMemory::Scope::Heap);
  EXPECT_EQ(FreeMemory::codeDrops(), before);
  FreeMemory::releaseNow(FreeMemory::Scope::HeapAndCode);
  FreeMemory::releaseNow(FreeMemory::Scope::HeapAndCode);
  EXPECT_EQ(FreeMemory::codeDrops(), std::max(before, 1));
}

// A burst's release covers the widest scope any of its requests asked for (a page gone, then
// the window hidden), and the next burst starts narrow again.
TEST(FreeMemory, ABurstReleasesItsWidestScope) {
  time::VirtualClock clock;
  FreeMemory::releaseSoon(clock, FreeMemory::Scope::HeapAndCode);
  FreeMemory::releaseSoon(clock, FreeMemory::Scope::Heap);
  clock.advance(FreeMemory::kSettle);
  EXPECT_EQ(FreeMemory::lastScope(), FreeMemory::Scope::HeapAndCode);

  FreeMemory::releaseSoon(clock, FreeMemory::Scope::Heap);
  clock.advance(FreeMemory::kSettle);
  EXPECT_EQ(FreeMemory::lastScope(), FreeMemory::Scope::Heap);
}

TEST(FreeMemory, PendingRequestOutlivedByItsClockIsDropped) {
  const int before = FreeMemory::releases();
  {
    time::VirtualClock gone;
    FreeMemory::releaseSoon(gone);
  }
  time::VirtualClock clock;
  FreeMemory::releaseSoon(clock);
  clock.advance(FreeMemory::kSettle);
  EXPECT_EQ(FreeMemory::releases(), before + 1);
}

#if defined(__linux__)
// The resident size of the mapping that holds `address`, in kB.
long residentKb(const void* address) {
  std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
  char line[4096];
  bool inside = false;
  long rss = -1;
  while (std::fgets(line, sizeof line, smaps)) {
    unsigned long start = 0, end = 0;
    char perms[8];
    if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3) {
      const auto at = reinterpret_cast<unsigned long>(address);
      inside = at >= start && at < end;
    } else if (inside && std::sscanf(line, "Rss: %ld kB", &rss) == 1) {
      break;
    }
  }
  std::fclose(smaps);
  return rss;
}

// A file of `pages` pages, page i filled with the byte i.
struct PagedFile {
  explicit PagedFile(int pages) {
    EXPECT_TRUE(file.open());
    for (int i = 0; i < pages; ++i) file.write(QByteArray(kPage, char(i)));
    file.flush();
  }
  static constexpr int kPage = 4096;
  QTemporaryFile file;
};

// Read-only file pages that were read leave the process's resident set and read back the
// same; pages the process wrote into a private mapping are kept, also once it is read-only
// again, as the loader leaves relocated data.
TEST(FreeMemory, DropsCleanFilePagesAndKeepsWrittenOnes) {
  constexpr int kPages = 64;
  PagedFile paged(kPages);
  const int fd = static_cast<int>(paged.file.handle());
  const std::size_t length = std::size_t(kPages) * PagedFile::kPage;
  auto* clean = static_cast<unsigned char*>(mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0));
  auto* written = static_cast<unsigned char*>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
  ASSERT_NE(clean, MAP_FAILED);
  ASSERT_NE(written, MAP_FAILED);
  int sum = 0;
  for (int i = 0; i < kPages; ++i) sum += clean[std::size_t(i) * PagedFile::kPage];
  EXPECT_EQ(sum, kPages * (kPages - 1) / 2);
  for (int i = 0; i < kPages; ++i) written[std::size_t(i) * PagedFile::kPage] = 0xAB;
  ASSERT_EQ(mprotect(written, length, PROT_READ), 0);
  EXPECT_GE(residentKb(clean), kPages * 4);

  EXPECT_TRUE(FreeMemory::dropIdleCode());

  EXPECT_EQ(residentKb(clean), 0);
  EXPECT_EQ(residentKb(written), kPages * 4);
  for (int i = 0; i < kPages; ++i) {
    const std::size_t at = std::size_t(i) * PagedFile::kPage;
    EXPECT_EQ(clean[at], i) << "page " << i;
    EXPECT_EQ(clean[at + 1], i) << "page " << i;
    EXPECT_EQ(written[at], 0xAB) << "page " << i;
    EXPECT_EQ(written[at + 1], i) << "page " << i;
  }
  munmap(clean, length);
  munmap(written, length);
}
#endif

}  // namespace
}  // namespace zelk::process
