/*
 * Checks the tunnel configuration built from a sample answer, the choice of a raw link, the
 * cutting of hosts and addresses, and the form of the generated peer key. The main test runs the
 * sample through the DTO and the mapper first, so it covers the path from the answer's "data" to
 * the finished configuration. The other tests call the static helpers and the key generator
 * directly.
 */
#include "app/features/vpn/handlers/vpn_config_builder.h"
#include "app/features/vpn/handlers/server_sync_handler.h"
#include "app/features/vpn/models/antiblocking_session_dto.h"
#include "app/features/vpn/models/session_mapper.h"

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

// Has none of the raw-link keys and no assigned address, which is why the test below expects no
// rawConfig and an empty assignedIp.
Json data() {
  return Json::parse(R"({
    "session_id": "sess-1", "mode": "antiblocking", "relay_domain": "relay.example.net", "relay_ip": "198.51.100.7",
    "tls_sni": "www.example.com", "relay_port": 443, "user_uuid": "u-1", "reality_public_key": "pbk",
    "reality_short_id": "ab12", "flow": "xtls-rprx-vision", "fingerprint": "randomized", "spider_x": "/",
    "exit_id": "de-1", "routing": "direct"
  })");
}

servers::Server server() {
  servers::Server s;
  s.id = QStringLiteral("de-1");
  s.country = QStringLiteral("DE");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Berlin");
  s.latency = 37;
  return s;
}

TEST(VpnConfigBuilderTest, BuildsTheTunnelConfiguration) {
  // The mapper joins relay_domain and relay_port into the endpoint, here "relay.example.net:443",
  // and the builder cuts the host back out of it.
  const auto session = SessionMapper().mapAntiblocking(AntiblockingSessionDTO::fromJson(data()));
  const auto result = VpnConfigBuilder(app::AppConfig::getConfig())
                          .buildForRealService(QStringLiteral("ZELK-1"), data(), server(), session, false);
  const auto& config = result.config;
  EXPECT_EQ(config.serverEndpoint, QStringLiteral("relay.example.net:443"));
  EXPECT_EQ(config.host, QStringLiteral("relay.example.net"));
  EXPECT_EQ(config.assignedIp, QString());
  EXPECT_EQ(config.dnsServers, (QStringList{"1.1.1.1", "8.8.8.8"}));
  EXPECT_EQ(config.allowedIps, (QStringList{"0.0.0.0/0"}));
  EXPECT_EQ(config.h2Port, 8888);
  EXPECT_FALSE(config.rawConfig.has_value());
  EXPECT_EQ(config.serverId, QStringLiteral("de-1"));
  EXPECT_EQ(config.sessionId, QStringLiteral("sess-1"));
  EXPECT_EQ(config.accessCode, QStringLiteral("ZELK-1"));
  EXPECT_EQ(config.serverLatencyMs, 37);
  // The blocks are compared as dumped text, so a change in the order of their keys fails the test
  // as well as a change in a value.
  EXPECT_EQ(config.shadowsocks->dump(),
            R"({"enabled":true,"type":"shadowsocks","server":"relay.example.net","port":18388,"password":"",)"
            R"("method":"aes-256-gcm"})");
  EXPECT_EQ(config.vlessReality.dump(),
            R"({"uuid":"u-1","relay_host":"relay.example.net","relay_ip":"198.51.100.7","relay_port":443,)"
            R"("tls_sni":"www.example.com","reality_public_key":"pbk","reality_short_id":"ab12",)"
            R"("flow":"xtls-rprx-vision","fingerprint":"randomized","spider_x":"/"})");
  EXPECT_EQ(result.relayIp, QStringLiteral("198.51.100.7"));
  EXPECT_EQ(result.relayPort, 443);
  // The map reads back as the session's settings.
  EXPECT_EQ(VlessRealityConfig::fromJson(config.vlessReality), session.vlessReality);

  // Only the session loses its relay address; data() still carries one. The missing key below
  // therefore shows that the builder takes the address from the session and not from the raw data.
  auto withoutRelayIp = session;
  withoutRelayIp.vlessReality.relayIp.reset();
  const auto second =
      VpnConfigBuilder(app::AppConfig::getConfig()).buildForRealService({}, data(), server(), withoutRelayIp, true);
  // The key itself must be gone; a null value would still count as contained.
  EXPECT_FALSE(second.config.vlessReality.contains("relay_ip"));
  EXPECT_TRUE(second.config.useTor);
}

TEST(VpnConfigBuilderTest, RawConfigKeys) {
  struct Case {
    const char* name;
    Json data;
    std::optional<QString> expected;
  };
  // Except for the empty object, each case covers one rule: blank values are passed over and
  // padding is trimmed, key order beats position, values that are not texts are skipped, and a
  // scheme must match a known one in lower case. In the fifth case the number 5 under "vless_url"
  // does not stop the search, which goes on to "proxy_url".
  const std::vector<Case> cases = {
      {"none", Json::object(), std::nullopt},
      {"empty vless_url, padded config_url",
       Json{{"vless_url", ""}, {"config_url", "  https://sub.example.net/list  "}},
       QStringLiteral("https://sub.example.net/list")},
      {"order wins over position", Json{{"url", "vless://late@h:1"}, {"vless_url", "vless://first@h:1"}},
       QStringLiteral("vless://first@h:1")},
      {"only a url of another scheme", Json{{"url", "ftp://files.example.net"}}, std::nullopt},
      {"not a text is skipped", Json{{"vless_url", 5}, {"proxy_url", "trojan://p@h:443"}},
       QStringLiteral("trojan://p@h:443")},
      {"socks is not taken", Json{{"config", "socks://h:1"}}, std::nullopt},
      {"capital scheme is not taken", Json{{"config", "VLESS://u@h:1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VpnConfigBuilder::rawConfigOf(c.data), c.expected) << c.name;
  }
}

TEST(VpnConfigBuilderTest, HostAndAddress) {
  // The third endpoint has its only colon at the start and comes back whole instead of as an empty
  // host. The last one shows that just the final colon separates the port.
  const std::vector<std::pair<QString, QString>> hosts = {
      {QStringLiteral("relay.example.net:443"), QStringLiteral("relay.example.net")},
      {QStringLiteral("relay.example.net"), QStringLiteral("relay.example.net")},
      {QStringLiteral(":443"), QStringLiteral(":443")},
      {QStringLiteral("2001:db8::1:443"), QStringLiteral("2001:db8::1")},
  };
  for (const auto& [endpoint, host] : hosts) {
    EXPECT_EQ(VpnConfigBuilder::hostOf(endpoint), host) << endpoint.toStdString();
  }
  EXPECT_EQ(VpnConfigBuilder::bareAddress(QStringLiteral(" 10.0.0.2/32 ")), QStringLiteral("10.0.0.2"));
  EXPECT_EQ(VpnConfigBuilder::bareAddress(QStringLiteral("/32")), QStringLiteral("/32"));
  EXPECT_EQ(VpnConfigBuilder::bareAddress(QString()), QString());
}

// Two calls must differ, which a fixed or cached key would fail. The 44 characters are the padded
// Base64 of a 32-byte digest: ten full groups of 3 bytes give 40, and the 2 bytes left over give 4
// more.
TEST(ServerSyncHandlerTest, PublicKeysAreFreshDigests) {
  const ServerSyncHandler handler;
  const auto a = handler.getPublicKey();
  const auto b = handler.getPublicKey();
  EXPECT_EQ(a.size(), 44);
  EXPECT_EQ(b.size(), 44);
  EXPECT_NE(a, b);
  EXPECT_EQ(QByteArray::fromBase64(a.toLatin1()).size(), 32);
}

}  // namespace
}  // namespace zelk::vpn
