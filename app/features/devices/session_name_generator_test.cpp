/*
 * Checks the generated names against fixed expectations and the mapping of single sessions to
 * devices, calling the static mapSession directly so that no API is needed. Subtitles with dates
 * depend on the process's time zone, which ScopedTimeZone sets for each case and puts back
 * afterwards.
 */
#include "app/features/devices/device_repository.h"
#include "app/features/devices/session_name_generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zelk::devices {
namespace {

TEST(SessionNameGeneratorTest, NamesAreStableAndFollowTheTables) {
  EXPECT_EQ(SessionNameGenerator::fromSessionId(""), QStringLiteral("Синий медведь"));
  EXPECT_EQ(SessionNameGenerator::fromSessionId("a"), QStringLiteral("Малиновый тигр"));
  // The hash runs 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354. The remainder by 20
  // is 14 for the adjective; 96354 / 20 = 4817 leaves 17 for the animal.
  EXPECT_EQ(SessionNameGenerator::fromSessionId("abc"), QStringLiteral("Лазурный зубр"));
  // Long ids keep the hash within 31 bits.
  const QString longId = QString(200, QLatin1Char('z')) + QStringLiteral("ё");
  EXPECT_EQ(SessionNameGenerator::fromSessionId(longId), SessionNameGenerator::fromSessionId(longId));
  EXPECT_FALSE(SessionNameGenerator::fromSessionId(longId).isEmpty());
}

// Pins the process's time zone for one test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      // Copied into a string because the pointer from getenv may not survive the setenv below.
      _old = old;
    }
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable; the destructor repeats it after restoring.
    tzset();
  }
  ~ScopedTimeZone() {
    if (_old) {
      setenv("TZ", _old->c_str(), 1);
    } else {
      // An empty _old means TZ was not set before, which differs from being set to an empty text,
      // so the variable is removed.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> _old;
};

TEST(DeviceMappingTest, Subtitles) {
  using Json = api::Json;
  struct Case {
    const char* zone;
    Json session;
    QString subtitle;
  };
  // The first two rows differ only in is_current, which outranks the address. The same instant,
  // 23:30 UTC on 5 March, is then shown in several zones: 18:30 that day in New York, but 00:30 on
  // the 6th in Berlin and 08:30 on the 6th in Tokyo.
  const Case cases[] = {
      {"UTC", {{"id", "s1"}, {"is_current", true}, {"ip_address", "10.0.0.2"}}, QStringLiteral("Это устройство")},
      {"UTC", {{"id", "s1"}, {"is_current", false}, {"ip_address", "10.0.0.2"}}, QStringLiteral("IP: 10.0.0.2")},
      {"UTC", {{"id", "s1"}}, QStringLiteral("Активно")},
      {"UTC", {{"id", "s1"}, {"created_at", "yesterday"}}, QStringLiteral("Активно")},
      {"UTC", {{"id", "s1"}, {"created_at", "2025-03-05T23:30:00Z"}}, QStringLiteral("Подключено: 05.03.2025")},
      {"America/New_York",
       {{"id", "s1"}, {"created_at", "2025-03-05T23:30:00Z"}},
       QStringLiteral("Подключено: 05.03.2025")},
      {"Europe/Berlin",
       {{"id", "s1"}, {"created_at", "2025-03-05T23:30:00Z"}},
       QStringLiteral("Подключено: 06.03.2025")},
      {"Asia/Tokyo",
       {{"id", "s1"}, {"created_at", "2025-03-05T23:30:00.000Z"}},
       QStringLiteral("Подключено: 06.03.2025")},
      // Without a zone designator the time is taken as local.
      {"Asia/Tokyo", {{"id", "s1"}, {"created_at", "2025-03-05T23:30:00"}}, QStringLiteral("Подключено: 05.03.2025")},
  };
  for (const auto& c : cases) {
    // Built anew in each pass, so the old zone is back before the next case starts.
    ScopedTimeZone zone(c.zone);
    const Device device = ApiDeviceRepository::mapSession(c.session);
    EXPECT_EQ(device.subtitle, c.subtitle) << c.zone << " " << c.session.dump();
    EXPECT_EQ(device.id, "s1");
    EXPECT_EQ(device.name, SessionNameGenerator::fromSessionId("s1"));
  }
}

TEST(DeviceMappingTest, MalformedSessionsFail) {
  using Json = api::Json;
  // In order: no id, a null id, a numeric id, a flag given as text, and a record that is an array
  // instead of an object.
  const Json bad[] = {
      {{"is_current", false}}, {{"id", nullptr}}, {{"id", 7}}, {{"id", "s"}, {"is_current", "yes"}}, Json::array(),
  };
  for (const auto& session : bad) {
    EXPECT_THROW((void)ApiDeviceRepository::mapSession(session), std::runtime_error) << session.dump();
  }
  // A null flag counts as absent and leaves the device's default, unlike the text flag above,
  // which throws.
  EXPECT_FALSE(ApiDeviceRepository::mapSession({{"id", "s"}, {"is_current", nullptr}}).isCurrent);
}

}  // namespace
}  // namespace zelk::devices
