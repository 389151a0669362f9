#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zelk::testing {
namespace {

constexpr std::uintptr_t kPage = 4096;

using Keep = void* (*)(void*);
using Kept = void* (*)();

// A new block kept in the thread-local block alone, made out of the test's frame so that no
// copy of its address is left there. Answers where the thread-local block is.
[[gnu::noinline]] std::uintptr_t keepANewBlock(Keep keep) {
  return reinterpret_cast<std::uintptr_t>(keep(std::malloc(64)));
}

// The leak check (run here as at exit) walks the thread-local block of a module loaded at run
// time that malloc placed 16 bytes into a page, where the runtime once took glibc 2.19's block
// header to be, without dying; what is kept only there is still reached, and a block nothing
// points to is still found.
TEST(SanitizerExit, LeakCheckWalksAThreadLocalBlockSixteenBytesIntoAPage) {
  void* module = dlopen(ZELK_DYNAMIC_TLS_MODULE, RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto keep = reinterpret_cast<Keep>(dlsym(module, "zelk_keep_in_thread_local"));
  const auto kept = reinterpret_cast<Kept>(dlsym(module, "zelk_kept_in_thread_local"));
  ASSERT_TRUE(keep && kept) << dlerror();

  // This thread hands out blocks of the block's size one after another, 32 bytes apart: the
  // next one after a block 16 bytes short of a page's end starts 16 bytes into the next page.
  static std::array<void*, 512> before{};
  std::size_t made = 0;
  while (made < before.size()) {
    before[made] = std::malloc(16);
    if (reinterpret_cast<std::uintptr_t>(before[made++]) % kPage == kPage - 16) {
      break;
    }
  }
  EXPECT_EQ(keepANewBlock(keep) % kPage, 16u) << "the thread-local block was meant to land 16 bytes into a page";

  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);

  // Hidden from the check, so that nothing points to it, and found again after.
  std::fputs("sanitizer_exit_test: the leak of 48 bytes reported next is made on purpose\n", stderr);
  const std::uintptr_t mask = 0x5a5a5a5a5a5a5a5a;
  const std::uintptr_t dropped = reinterpret_cast<std::uintptr_t>(std::malloc(48)) ^ mask;
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1) << "the leak check no longer finds a lost block";
  std::free(reinterpret_cast<void*>(dropped ^ mask));

  std::free(kept());
  keep(nullptr);
  for (std::size_t i = 0; i < made; ++i) {
    std::free(before[i]);
  }
}

}  // namespace
}  // namespace zelk::testing
