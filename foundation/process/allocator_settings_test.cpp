#include "foundation/process/allocator_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelk::process {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// A picture-sized block freed goes back to the system at once, also after a bigger one was
// freed before (glibc would otherwise raise its threshold to that size and keep the next ones),
// and also when a worker thread allocated it.
TEST(AllocatorSettings, PictureSizedBlocksGoBackWhenFreed) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "glibc only";
#else
  if (kOwnAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
  }
  ASSERT_TRUE(AllocatorSettings::apply());
  constexpr std::size_t kBig = 8 << 20;
  constexpr std::size_t kPicture = 2 << 20;
  std::free(std::malloc(kBig));
  const auto mapped = [] { return mallinfo2().hblkhd; };
  const std::size_t before = mapped();
  void* block = std::malloc(kPicture);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(mapped(), before + kPicture) << "a picture-sized block comes from an arena";
  std::free(block);
  EXPECT_LT(mapped(), before + kPicture);

  std::vector<void*> fromWorker;
  std::thread worker([&] { fromWorker.push_back(std::malloc(kPicture)); });
  worker.join();
  EXPECT_GE(mapped(), before + kPicture);
  std::free(fromWorker.front());
  EXPECT_LT(mapped(), before + kPicture);
#endif
}

}  // namespace
}  // namespace zelk::process
