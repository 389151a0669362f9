#include "foundation/process/free_memory.h"

#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zelk::process
