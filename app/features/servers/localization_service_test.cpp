#include "app/features/servers/localization_service.h"

#include "app/features/servers/country_names.h"
#include "foundation/storage/memory_preferences_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

namespace zelk::servers {
namespace {

TEST(LocalizationServiceTest, LanguageIsReadOnceAtStart) {
  storage::MemoryPreferencesStore preferences;
  testing::runTask(LocalizationService::initCachedLocale(preferences));
  EXPECT_EQ(LocalizationService::cachedLocale(), "en");
  EXPECT_EQ(countryNameFromIso("de"), "Germany");

  // Written while running: no effect until the next start.
  preferences.setString("app_language", "ru");
  EXPECT_EQ(countryNameFromIso("DE"), "Germany");

  testing::runTask(LocalizationService::initCachedLocale(preferences));
  EXPECT_EQ(countryNameFromIso("de"), "Германия");
  EXPECT_EQ(countryNameFromIso("XX"), "XX");
  EXPECT_EQ(countryNameFromIso(""), "");

  // A value of another type is unreadable and counts as absent.
  preferences.setBool("app_language", true);
  testing::runTask(LocalizationService::initCachedLocale(preferences));
  EXPECT_EQ(LocalizationService::cachedLocale(), "en");
}

}  // namespace
}  // namespace zelk::servers
