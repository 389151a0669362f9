/*
 * Checks three things settled while the application starts: that a complete, enabled multihop
 * selection is removed from the preferences, that the first route follows the stored access
 * records, and that a desktop is not taken for a TV. The first two run as tables of cases, each on
 * fresh in-memory stores, so no case sees another's data. Further tests make the repository or the
 * store fail, and expect a log line or the code entry route in place of an exception.
 */
#include "app/core/services/logger.h"
#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository_impl.h"
#include "app/initial_route.h"
#include "app/settings_sanitizer.h"
#include "app/tv_detection_service.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelk::app {
namespace {

struct SanitizeCase {
  const char* name;
  bool enabled;
  // An empty string leaves the id's key unwritten, so such a case has no stored value for it at
  // all.
  const char* entry;
  const char* exit;
  bool kept;
};

class SettingsSanitizerTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SettingsSanitizerTest, RemovesOnlyACompleteEnabledSelection) {
  const auto& c = GetParam();
  auto preferences = std::make_shared<storage::MemoryPreferencesStore>();
  preferences->setBool("multihop_enabled_v1", c.enabled);
  if (*c.entry) preferences->setString("multihop_entry_id_v1", c.entry);
  if (*c.exit) preferences->setString("multihop_exit_id_v1", c.exit);
  // The repository works on the same preferences object the test holds, so what sanitize() removes
  // shows up directly in the store.
  multihop::MultihopRepositoryImpl repository(std::make_shared<multihop::MultihopLocalDatasourceImpl>(preferences));

  SettingsSanitizer::sanitize(repository);

  EXPECT_EQ(preferences->contains("multihop_enabled_v1"), c.kept) << c.name;
  // A kept selection may still be a disabled one: the last row expects true && false, so the key
  // stays while load() reports false.
  EXPECT_EQ(repository.load().enabled, c.kept && c.enabled) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Selections, SettingsSanitizerTest,
                         ::testing::Values(SanitizeCase{"entry and exit", true, "de-1", "nl-2", false},
                                           SanitizeCase{"entry only", true, "de-1", "", true},
                                           SanitizeCase{"exit only", true, "", "nl-2", true},
                                           SanitizeCase{"disabled", false, "de-1", "nl-2", true}));

class ThrowingRepository : public multihop::MultihopRepository {
 public:
  // Throws before any selection exists, which makes load() the step that fails inside sanitize().
  multihop::MultihopSelection load() const override { throw std::runtime_error("store gone"); }
  void clear() override {}
};

TEST(SettingsSanitizerFailureTest, FailureIsLoggedAndSwallowed) {
  QStringList lines;
  Logger::setSink([&](const QString& line) { lines << line; });
  ThrowingRepository repository;
  EXPECT_NO_THROW(SettingsSanitizer::sanitize(repository));
  // Without a container registration the lookup fails the same quiet way.
  EXPECT_NO_THROW(zelk::testing::runTask(SettingsSanitizer::sanitize()));
  // The sink refers to the local list, so it is taken out before the ASSERT below, which leaves
  // the function at once when it fails.
  Logger::setSink({});
  ASSERT_GE(lines.size(), 2);
  // The first line comes from the call with the throwing repository; comparing only its end leaves
  // whatever precedes the bracket open.
  EXPECT_TRUE(lines[0].endsWith("] [SettingsSanitizer] Failed to sanitize settings: store gone"))
      << lines[0].toStdString();
}

struct RouteCase {
  const char* name;
  std::optional<QString> code;
  std::optional<QString> codeData;
  const char* route;
};

class InitialRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(InitialRouteTest, FollowsTheStoredExpiry) {
  const auto& c = GetParam();
  storage::MemorySecureStore store;
  if (c.code) zelk::testing::runTask(store.write("access_code", *c.code));
  if (c.codeData) zelk::testing::runTask(store.write("code_data", *c.codeData));
  // A fixed clock keeps the rows valid whatever the day: 2026-12-31 lies ahead of it and
  // 2026-01-01 behind.
  const QDateTime now = QDateTime::fromString("2026-06-01T12:00:00Z", Qt::ISODate);
  EXPECT_EQ(zelk::testing::runTask(InitialRoute::determine(store, now)), c.route) << c.name;
}

// The date's place varies: second of two or three parts, but third of four when the package name
// itself holds a bar.
INSTANTIATE_TEST_SUITE_P(
    Records, InitialRouteTest,
    ::testing::Values(RouteCase{"future expiry", "ZELK-1", "premium|2026-12-31T00:00:00.000Z|30", "/home"},
                      RouteCase{"past expiry", "ZELK-1", "premium|2026-01-01T00:00:00.000Z|30", "/access-code"},
                      RouteCase{"two parts", "ZELK-1", "premium|2026-12-31T00:00:00Z", "/home"},
                      RouteCase{"package with a bar", "ZELK-1", "pro|team|2026-12-31T00:00:00Z|30", "/home"},
                      RouteCase{"one part", "ZELK-1", "premium", "/access-code"},
                      RouteCase{"unparsable date", "ZELK-1", "premium|soon|30", "/access-code"},
                      RouteCase{"no code", std::nullopt, "premium|2026-12-31T00:00:00Z|30", "/access-code"},
                      RouteCase{"no code data", "ZELK-1", std::nullopt, "/access-code"}));

TEST(InitialRouteFailureTest, ReadErrorGivesTheCodeEntry) {
  storage::MemorySecureStore store;
  zelk::testing::runTask(store.write("access_code", "ZELK-1"));
  zelk::testing::runTask(store.write("code_data", "premium|2099-01-01T00:00:00Z|30"));
  // Armed after both writes so that it hits the read; the 2099 expiry rules out an expired record
  // as the reason for the route.
  store.failNext();
  EXPECT_EQ(zelk::testing::runTask(InitialRoute::determine(store, QDateTime::currentDateTimeUtc())), "/access-code");
}

TEST(TvDetectionServiceTest, ADesktopIsNoTv) {
  zelk::testing::runTask(TvDetectionService::initialize());
  EXPECT_FALSE(TvDetectionService::isTv());
}

}  // namespace
}  // namespace zelk::app
