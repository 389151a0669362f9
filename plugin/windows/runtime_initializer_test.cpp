/*
 * Checks the start-up retries through the debug lines they write, and the helpers that find the
 * application's directory. The fixture installs an observer that stores each line with its arrival
 * time, so a test can compare the exact sequence of lines and measure the pauses between them. A
 * test can also hook onLine to change the service in the middle of a run.
 */
#include "plugin/windows/runtime_initializer.h"

#include "plugin/windows/app_path.h"
#include "plugin/windows/debug_output.h"
#include "plugin/windows/plugin_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace zelk::plugin {
namespace {

using zelk::testing::FakeVpnService;
using namespace std::chrono_literals;

constexpr InitRetrySettings kQuickRetry{5, 100ms};
constexpr const char* kFailure = "VPN service not running. Please ensure VeviDAD Service is installed and started.";

// Builds the line expected for one failed attempt; it has to match the logged text to the letter,
// line end included.
std::string failed(int attempt) {
  return "VeviDadPlugin: VpnRuntime init attempt " + std::to_string(attempt) + " failed: " + kFailure + "\n";
}

class RuntimeInitializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutputObserver([this](const std::string& line) {
      {
        // Locked only while storing, so that onLine runs without the mutex and may itself call
        // lines() or times(). Both lists grow together, which lets one index serve for a line and
        // its time.
        std::lock_guard lock(_mutex);
        _lines.push_back(line);
        _times.push_back(std::chrono::steady_clock::now());
      }
      if (onLine) {
        onLine(line);
      }
    });
  }
  // The observer captures the fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { SetDebugOutputObserver({}); }

  std::vector<std::string> lines() {
    std::lock_guard lock(_mutex);
    return _lines;
  }
  // When each line came.
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard lock(_mutex);
    return _times;
  }

  std::function<void(const std::string&)> onLine;
  FakeVpnService service;
  ServicePipeClient pipe = testing::clientFor(service);
  VpnRuntime runtime{pipe};
  RelayProxyManager relay{pipe};

 private:
  std::mutex _mutex;
  std::vector<std::string> _lines;
  std::vector<std::chrono::steady_clock::time_point> _times;
};

TEST_F(RuntimeInitializerTest, PresentServiceIsFoundAtTheFirstProbe) {
  ASSERT_TRUE(service.start());
  const auto started = std::chrono::steady_clock::now();
  InitializeRuntime(runtime, relay, "C:\\Zelk", kQuickRetry);
  // A single pause would already take the full 100 ms, so a shorter run proves that there was
  // none.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kQuickRetry.pause) << "no pause";
  EXPECT_EQ(lines(), (std::vector<std::string>{"VeviDadPlugin: App directory: C:\\Zelk\n",
                                               "VeviDadPlugin: VpnRuntime initialized successfully\n"}));
  EXPECT_TRUE(runtime.initialized());
  for (int i = 0; i < 50 && service.probes() < 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(service.probes(), 1);
  // Finding the service only opens and closes the pipe; no command is sent.
  EXPECT_TRUE(service.requests().empty());
}

// The pauses are read between the attempts' lines: on a loaded machine the attempts
// themselves take a while, and the whole run's length says nothing of where it paused.
TEST_F(RuntimeInitializerTest, AbsentServiceIsTriedFiveTimesWithFourPauses) {
  constexpr InitRetrySettings retry{5, 250ms};
  InitializeRuntime(runtime, relay, "C:\\Zelk", retry);
  ASSERT_EQ(lines(), (std::vector<std::string>{
                         "VeviDadPlugin: App directory: C:\\Zelk\n", failed(1), failed(2), failed(3), failed(4),
                         failed(5), "VeviDadPlugin: VpnRuntime init failed after retries - will retry on connect\n"}));
  const auto at = times();
  for (std::size_t attempt = 2; attempt <= 5; ++attempt) {
    EXPECT_GE(at[attempt] - at[attempt - 1], retry.pause) << "a pause before attempt " << attempt;
  }
  EXPECT_LT(at[6] - at[5], retry.pause) << "no pause after the last attempt";
  EXPECT_FALSE(runtime.initialized());
}

TEST_F(RuntimeInitializerTest, ServiceAppearingAtTheThirdAttemptIsFound) {
  onLine = [this](const std::string& line) {
    // The second failure is logged before the pause that follows it, so the service is up when the
    // third attempt probes.
    if (line == failed(2)) {
      ASSERT_TRUE(service.start());
    }
  };
  InitializeRuntime(runtime, relay, "C:\\Zelk", kQuickRetry);
  EXPECT_EQ(lines(), (std::vector<std::string>{"VeviDadPlugin: App directory: C:\\Zelk\n", failed(1), failed(2),
                                               "VeviDadPlugin: VpnRuntime initialized successfully\n"}));
  EXPECT_TRUE(runtime.initialized());
}

// Either kind of slash counts, and the last one decides even in a mixed path. A name without a
// separator comes back whole, not as an empty directory.
TEST(AppPath, DirectoryEndsBeforeTheLastSeparator) {
  EXPECT_EQ(DirectoryOf("C:\\Program Files\\Zelk\\zelk_vpn_mobile.exe"), "C:\\Program Files\\Zelk");
  EXPECT_EQ(DirectoryOf("C:/Zelk/bin/zelk_vpn_mobile.exe"), "C:/Zelk/bin");
  EXPECT_EQ(DirectoryOf("C:\\Zelk/mixed\\app.exe"), "C:\\Zelk/mixed");
  EXPECT_EQ(DirectoryOf("zelk_vpn_mobile.exe"), "zelk_vpn_mobile.exe");
  EXPECT_EQ(DirectoryOf(""), "");
}

// The expected ending is this test binary's own name, so renaming the build target means changing
// it here too.
TEST(AppPath, ExecutablePathIsThisProcess) {
  const std::string path = ExecutablePath();
#ifdef _WIN32
  EXPECT_THAT(path, ::testing::EndsWith("\\plugin_runtime_initializer_test.exe"));
#else
  EXPECT_THAT(path, ::testing::EndsWith("/plugin_runtime_initializer_test"));
#endif
  EXPECT_EQ(GetAppDirectory(), DirectoryOf(path));
}

}  // namespace
}  // namespace zelk::plugin
