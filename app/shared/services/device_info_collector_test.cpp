/*
 * Drives the collector with a scripted source that counts its queries and can be told to fail the
 * Windows one. The counts show whether an answer came from the cache or from a new gathering,
 * which the returned map alone cannot tell.
 */
#include "app/shared/services/device_info_collector.h"

#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelk::shared {
namespace {

using zelk::testing::runTask;

class ScriptedFacts final : public DeviceFactsSource {
 public:
  QCoro::Task<PackageFacts> packageFacts() override {
    ++packageQueries;
    co_return PackageFacts{QStringLiteral("0.1.0"), QStringLiteral("7"), QStringLiteral("zelk_vpn_mobile"),
                           QStringLiteral("Zelk VPN")};
  }
  QCoro::Task<WindowsFacts> windowsFacts() override {
    ++windowsQueries;
    // The exception leaves through the task and surfaces at the collector's co_await, when the
    // package facts are already in the map.
    if (failWindows) {
      throw std::runtime_error("registry unavailable");
    }
    co_return WindowsFacts{QStringLiteral("22H2"), QStringLiteral("Windows 10 Pro"), 19045,
                           QStringLiteral("DESKTOP-1")};
  }
  [[nodiscard]] QString runtimeVersion() const override { return QStringLiteral("winnt 10.0.19045"); }

  bool failWindows = false;
  int packageQueries = 0;
  int windowsQueries = 0;
};

TEST(DeviceInfoCollector, CollectsOnceAfterASuccess) {
  auto facts = std::make_shared<ScriptedFacts>();
  DeviceInfoCollector collector(facts);
  const auto first = runTask(collector.collect());
  // Collected in iteration order, which for an ordered_json is insertion order, so moving an
  // assignment in collect() fails this check.
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "appBuildNumber", "packageName", "appName", "osName",
                                            "osVersion", "deviceModel", "buildNumber", "computerName", "platform",
                                            "platformVersion", "isDebugMode", "isProfileMode", "isReleaseMode"}));
  EXPECT_EQ(first["osName"], "Windows");
  EXPECT_EQ(first["buildNumber"], 19045);
  EXPECT_EQ(first["platform"], "windows");
  // Compared with each other rather than with fixed values, so the test holds in debug and release
  // builds.
  EXPECT_NE(first["isDebugMode"], first["isReleaseMode"]);
  EXPECT_EQ(first["isProfileMode"], false);

  // Asked twice more: if returning the cached map emptied it, only the second of these calls would
  // show it.
  EXPECT_EQ(runTask(collector.collect()), first);
  EXPECT_EQ(runTask(collector.collect()), first);
  EXPECT_EQ(facts->packageQueries, 1);
  EXPECT_EQ(facts->windowsQueries, 1);
}

TEST(DeviceInfoCollector, AFailedCollectionGivesWhatItHadAndIsNotKept) {
  auto facts = std::make_shared<ScriptedFacts>();
  facts->failWindows = true;
  DeviceInfoCollector collector(facts);
  const auto partial = runTask(collector.collect());
  EXPECT_EQ(partial["appVersion"], "0.1.0");
  EXPECT_EQ(partial["error"], "Failed to collect device info: registry unavailable");
  EXPECT_EQ(partial["osName"], "windows");
  EXPECT_EQ(partial["platformVersion"], "winnt 10.0.19045");
  EXPECT_FALSE(partial.contains("deviceModel"));

  // The collector is the same one, so a partial map kept in the cache would come back here with
  // its "error" key.
  facts->failWindows = false;
  const auto full = runTask(collector.collect());
  EXPECT_FALSE(full.contains("error"));
  EXPECT_EQ(full["deviceModel"], "Windows 10 Pro");
  // One failed query and one successful one.
  EXPECT_EQ(facts->windowsQueries, 2);
}

}  // namespace
}  // namespace zelk::shared
