#include "app/core/config/app_config.h"

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

TEST(AppConfigTest, ShadowsocksJsonKeepsKeyOrderAndValues) {
  const auto json = AppConfig::getConfig().shadowsocks.toJson();
  EXPECT_EQ(json.dump(),
            R"({"enabled":true,"type":"shadowsocks","server":"","port":18388,"password":"","method":"aes-256-gcm"})");
}

TEST(AppConfigTest, GetConfigReturnsTheOneRecord) {
  const auto& first = AppConfig::getConfig();
  const auto& second = AppConfig::getConfig();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.environment, "development");
  EXPECT_EQ(first.connectTimeoutMs, 30000);
  EXPECT_EQ(first.receiveTimeoutMs, 30000);
}

}  // namespace
}  // namespace zelk::app
