#include "foundation/process/free_memory.h"

#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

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
// Code goes only when asked (a page gone), never when the window is merely hidden.
TEST(FreeMemory, CodeIsDroppedOnlyWhenAsked) {
  const int before = FreeMemory::codeDrops();
  FreeMemory::releaseNow(FreeMemory::Scope::Heap);
  EXPECT_EQ(FreeMemory::codeDrops(), before);
  FreeMemory::releaseNow(FreeMemory::Scope::HeapAndCode);
  EXPECT_EQ(FreeMemory::codeDrops(), before + 1);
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

// Relocated data (pointers the loader wrote), written data and a vtable: what a drop of the
// wrong pages would lose.
const char* const kRelocated[] = {"first", "second", "third"};
int gWritten[4096];
struct Shape {
  virtual ~Shape() = default;
  [[nodiscard]] virtual int sides() const { return 0; }
};
struct Square : Shape {
  [[nodiscard]] int sides() const override { return 4; }
};

// The program's code leaves the resident set and runs again; what the loader or the program
// wrote stays as it was.
TEST(FreeMemory, DropsCodeAndKeepsWrittenData) {
  for (int i = 0; i < 4096; ++i) gWritten[i] = i * 7;
  const auto code = reinterpret_cast<const void*>(&residentKb);
  const long before = residentKb(code);
  ASSERT_GT(before, 256) << "the test program's code, largely run by now";

  EXPECT_TRUE(FreeMemory::dropIdleCode());

  const long after = residentKb(code);
  EXPECT_LT(after, before / 2) << before << " kB before";
  EXPECT_STREQ(kRelocated[0], "first");
  EXPECT_STREQ(kRelocated[2], "third");
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(gWritten[i], i * 7) << i;
  const std::unique_ptr<Shape> shape = std::make_unique<Square>();
  EXPECT_EQ(shape->sides(), 4);
}
#endif

}  // namespace
}  // namespace zelk::process
