/*
 * Checks the constant configuration record and the rules for overriding the backend origin. The
 * origin cases change the process environment and therefore ask BackendOrigin directly, since the
 * record keeps the origin it first read.
 */
#include "app/core/config/app_config.h"
#include "app/core/config/backend_origin.h"

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

TEST(AppConfigTest, ShadowsocksJsonKeepsKeyOrderAndValues) {
  const auto json = AppConfig::getConfig().shadowsocks.toJson();
  // Compares the dumped text, not parsed values, because only the text shows the order of the
  // keys.
  EXPECT_EQ(json.dump(),
            R"({"enabled":true,"type":"shadowsocks","server":"","port":18388,"password":"","method":"aes-256-gcm"})");
}

TEST(AppConfigTest, GetConfigReturnsTheOneRecord) {
  const auto& first = AppConfig::getConfig();
  const auto& second = AppConfig::getConfig();
  // Equal addresses prove one shared record, where equal values could also come from two copies.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.environment, "development");
  EXPECT_EQ(first.connectTimeoutMs, 30000);
  EXPECT_EQ(first.receiveTimeoutMs, 30000);
}

TEST(BackendOriginTest, TheEnvironmentMayPointTheProgramOnlyAtSafeOrigins) {
  const auto builtIn = BackendOrigin::builtIn().toString();
  EXPECT_TRUE(builtIn.startsWith(QStringLiteral("https://")));
  struct Case {
    const char* name;
    QByteArray value;
    QString expected;
  };
  const Case cases[] = {
      {"unset", {}, builtIn},
      {"https elsewhere", "https://api.zelk.test", QStringLiteral("https://api.zelk.test")},
      {"plain http on loopback", "http://127.0.0.1:18080", QStringLiteral("http://127.0.0.1:18080")},
      {"plain http on localhost", "http://localhost:18080", QStringLiteral("http://localhost:18080")},
      {"plain http elsewhere is ignored", "http://api.zelk.test", builtIn},
      {"no host", "https://", builtIn},
      {"not a URL", "::nonsense::", builtIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty value stands for the variable being absent, so it is removed, which also clears
    // what an earlier case set.
    if (c.value.isEmpty()) {
      qunsetenv("ZELK_API_ORIGIN");
    } else {
      qputenv("ZELK_API_ORIGIN", c.value);
    }
    EXPECT_EQ(BackendOrigin::fromEnvironment().toString(), c.expected);
  }
  // Leaves no override behind for tests that run later in the same process.
  qunsetenv("ZELK_API_ORIGIN");
}

}  // namespace
}  // namespace zelk::app
