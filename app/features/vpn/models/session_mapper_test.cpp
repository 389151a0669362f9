/*
 * Checks the path from a create-session answer to a session and on to JSON, along with the wait
 * after a refusal and the output of the tunnel configuration. The mapper tests start from
 * answerData, change a key where needed, and run the DTO reading and the mapping in turn. Tables
 * hold the variants, and a failing row prints its name or input. Dates without an offset are
 * expected in the machine's local time.
 */
#include "app/features/vpn/models/session_mapper.h"
#include "app/features/vpn/models/antiblocking_session_dto.h"
#include "app/features/vpn/models/rate_limit_wait.h"
#include "app/features/vpn/models/vpn_config.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

// Leaves out relay_ip, spider_x and expires_at, so tests see them as absent unless they add them.
// Each call parses a new object, so a test may change its copy freely.
Json answerData() {
  return Json::parse(R"({
    "session_id": "sess-1", "mode": "antiblocking", "relay_domain": "relay.example.net",
    "tls_sni": "www.example.com", "relay_port": 443, "user_uuid": "0b5e6f5e-1111-4222-8333-944445555666",
    "reality_public_key": "pbk", "reality_short_id": "ab12", "flow": "xtls-rprx-vision",
    "fingerprint": "randomized", "exit_id": "de-1", "routing": "direct"
  })");
}

// Chains both stages, so a RecordFormatError may come from reading the answer or from mapping its
// expiry.
Session mapped(const Json& data) { return SessionMapper().mapAntiblocking(AntiblockingSessionDTO::fromJson(data)); }

TEST(SessionMapperTest, MapsTheAnswer) {
  const auto session = mapped(answerData());
  EXPECT_EQ(session.sessionId, QStringLiteral("sess-1"));
  EXPECT_EQ(session.endpoint, QStringLiteral("relay.example.net:443"));
  EXPECT_EQ(session.serverId, QStringLiteral("de-1"));
  EXPECT_EQ(session.assignedIp, QString());
  EXPECT_FALSE(session.expiresAt.has_value());
  // A missing relay_ip has to stay absent rather than become an empty text: connectionHost prefers
  // an empty relayIp to the domain and would return "".
  EXPECT_FALSE(session.vlessReality.relayIp.has_value());
  EXPECT_EQ(session.vlessReality.spiderX, QString());
  EXPECT_EQ(session.vlessReality.connectionHost(), QStringLiteral("relay.example.net"));
  EXPECT_EQ(session.vlessReality.uuid, QStringLiteral("0b5e6f5e-1111-4222-8333-944445555666"));
}

TEST(SessionMapperTest, RelayPortIsTruncated) {
  auto data = answerData();
  // The fraction is cut, not rounded: 443.9 gives 443, where rounding would give 444. The endpoint
  // must carry the same number, since the mapper builds it from the DTO's port.
  data["relay_port"] = 443.9;
  const auto session = mapped(data);
  EXPECT_EQ(session.vlessReality.relayPort, 443);
  EXPECT_TRUE(session.endpoint.endsWith(QStringLiteral(":443")));
}

TEST(SessionMapperTest, UnreadableAnswersFail) {
  struct Case {
    const char* name;
    const char* key;
    Json value;  // null with erase=true removes the key
    bool erase;
  };
  // A null flow fails here although VlessRealityConfig::fromJson lets flow be missing, so the
  // answer is read more strictly than a stored map. The expiry of 9'000'000'000'000'000 fits a
  // signed 64-bit integer, so it gets past the mapper's INT64_MAX check and fails in fromSeconds.
  const std::vector<Case> cases = {
      {"no mode", "mode", nullptr, true},
      {"no routing", "routing", nullptr, true},
      {"no relay port", "relay_port", nullptr, true},
      {"null flow", "flow", nullptr, false},
      {"relay port as text", "relay_port", "443", false},
      {"session id a number", "session_id", 7, false},
      {"relay ip a number", "relay_ip", 7, false},
      {"expiry beyond the range", "expires_at", 9'000'000'000'000'000LL, false},
  };
  for (const auto& c : cases) {
    // Starting each case from an intact answer makes the one broken key the sole cause of the
    // throw.
    auto data = answerData();
    if (c.erase) {
      data.erase(c.key);
    } else {
      data[c.key] = c.value;
    }
    EXPECT_THROW((void)mapped(data), RecordFormatError) << c.name;
  }
}

TEST(SessionMapperTest, ExpiryForms) {
  // Builds local times, because a text without an offset is read as local time.
  const auto local = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
  };
  struct Case {
    const char* name;
    Json value;
    std::optional<QDateTime> expected;
  };
  // The ten digits split into year 176722, month 56 and day 00. Month 56 runs on by four years to
  // month 8, and day 0 is the day before the 1st, which gives 31 July 176726. Eleven digits no
  // longer read as a date and count as seconds. In the offset case, 14:30 less 2:30 is 12:00 UTC.
  const std::vector<Case> cases = {
      {"null", nullptr, std::nullopt},
      {"integer seconds", 1'767'225'600, QDateTime::fromSecsSinceEpoch(1'767'225'600)},
      {"iso local", "2026-01-31T12:00:00", local(2026, 1, 31, 12)},
      {"iso utc", "2026-01-31T12:00:00Z", QDateTime(QDate(2026, 1, 31), QTime(12, 0), QTimeZone::utc())},
      {"iso offset", "2026-01-31T14:30:00+02:30", QDateTime(QDate(2026, 1, 31), QTime(12, 0), QTimeZone::utc())},
      {"compact date of eight digits", "20260131", local(2026, 1, 31)},
      {"ten digits read as a date", "1767225600", local(176722 + 4, 8, 1).addDays(-1)},
      {"seven digits are seconds", "1234567", QDateTime::fromSecsSinceEpoch(1'234'567)},
      {"eleven digits are seconds", "17672256000", QDateTime::fromSecsSinceEpoch(17'672'256'000LL)},
      {"hex seconds", " 0x10 ", QDateTime::fromSecsSinceEpoch(16)},
      {"not a date", "soon", std::nullopt},
      {"fraction", 1.5, std::nullopt},
      {"bool", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionMapper::convertTimestampToDateTime(c.value), c.expected) << c.name;
  }
  // QDateTime equality compares instants, so the table would also accept a local value for the
  // same moment. This checks that a trailing Z leaves the result in UTC.
  const auto utc = SessionMapper::convertTimestampToDateTime("2026-01-31T12:00:00Z");
  ASSERT_TRUE(utc.has_value());
  EXPECT_EQ(utc->timeSpec() == Qt::UTC || utc->timeZone() == QTimeZone::utc(), true);
}

TEST(SessionMapperTest, JsonFormsKeepTheirKeyOrder) {
  auto data = answerData();
  // Without an offset the text is read and written as local time, so the dump below shows the same
  // clock time with milliseconds added.
  data["expires_at"] = "2026-01-31T12:00:00";
  const auto dto = AntiblockingSessionDTO::fromJson(data);
  std::vector<std::string> keys;
  // Kept in a variable because items() only refers to its object; called on a temporary in the
  // loop header, it could leave the loop walking a destroyed object.
  const auto dtoJson = dto.toJson();
  for (const auto& [key, value] : dtoJson.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "mode", "relay_domain", "relay_ip", "tls_sni", "relay_port",
                                            "user_uuid", "reality_public_key", "reality_short_id", "flow",
                                            "fingerprint", "spider_x", "exit_id", "routing", "expires_at"}));
  EXPECT_TRUE(dto.toJson()["relay_ip"].is_null());

  const auto session = SessionMapper().mapAntiblocking(dto);
  // Comparing the dumped text pins key order, nesting and explicit nulls at once.
  EXPECT_EQ(session.toJson().dump(),
            R"({"session_id":"sess-1","assigned_worker":{"endpoint":"relay.example.net:443"},"assigned_ip":"",)"
            R"("server_public_key":"","expires_at":"2026-01-31T12:00:00.000","server_id":"de-1",)"
            R"("hysteria2_tor":null,"vless_reality":{"uuid":"0b5e6f5e-1111-4222-8333-944445555666",)"
            R"("relay_host":"relay.example.net","relay_ip":null,"relay_port":443,"tls_sni":"www.example.com",)"
            R"("reality_public_key":"pbk","reality_short_id":"ab12","flow":"xtls-rprx-vision",)"
            R"("fingerprint":"randomized","spider_x":""},"h2_port":null,"h2_password":null,"h2_speed_mbps":null})");
}

// Starts from a map written by toJson, so each erase takes away a key that was there. Its relay_ip
// is null, so the first read also shows that null is accepted for that key.
TEST(VlessRealityConfigTest, ReadsItsMapWithDefaults) {
  auto map = SessionMapper().mapAntiblocking(AntiblockingSessionDTO::fromJson(answerData())).vlessReality.toJson();
  map.erase("fingerprint");
  map.erase("flow");
  map.erase("spider_x");
  const auto config = VlessRealityConfig::fromJson(map);
  EXPECT_EQ(config.fingerprint, QStringLiteral("random"));
  EXPECT_EQ(config.flow, QString());
  EXPECT_EQ(config.spiderX, QString());

  // The default stands in for a missing flow only; one of the wrong type throws.
  map["flow"] = 3;
  EXPECT_THROW((void)VlessRealityConfig::fromJson(map), RecordFormatError);
  // The bad flow has to go first, or it would throw by itself and hide whether a missing uuid
  // does.
  map.erase("flow");
  map.erase("uuid");
  EXPECT_THROW((void)VlessRealityConfig::fromJson(map), RecordFormatError);
}

TEST(VlessRealityConfigTest, ConnectionHost) {
  struct Case {
    std::optional<QString> relayIp;
    QString relayHost;
    QString expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, QStringLiteral("relay.example.net"), QStringLiteral("relay.example.net")},
      {QStringLiteral("198.51.100.7"), QStringLiteral("relay.example.net"), QStringLiteral("198.51.100.7")},
      {QStringLiteral("198.51.100.7/32"), QStringLiteral("relay.example.net"), QStringLiteral("198.51.100.7")},
      {QStringLiteral(""), QStringLiteral("relay.example.net"), QString()},
      {QStringLiteral("/odd"), QStringLiteral("relay.example.net"), QStringLiteral("/odd")},
  };
  for (const auto& c : cases) {
    VlessRealityConfig config;
    config.relayIp = c.relayIp;
    config.relayHost = c.relayHost;
    EXPECT_EQ(config.connectionHost(), c.expected) << c.relayIp.value_or(QStringLiteral("<none>")).toStdString();
  }
}

TEST(VpnConfigTest, OptionalKeysOnlyWhenPresent) {
  VpnConfig config;
  config.serverEndpoint = QStringLiteral("relay.example.net:443");
  std::vector<std::string> keys;
  const auto configJson = config.toJson();
  for (const auto& [key, value] : configJson.items()) {
    keys.push_back(key);
  }
  // Fields left at their defaults are still written; only shadowsocks and raw_config are missing
  // until they are set below.
  EXPECT_EQ(keys, (std::vector<std::string>{"serverEndpoint", "assignedIp", "serverPublicKey", "dnsServers",
                                            "allowedIps", "use_tor", "host", "vless_reality", "h2_port", "h2_password",
                                            "server_id", "session_id", "access_code", "server_country", "server_city",
                                            "server_country_code", "server_latency_ms"}));
  config.rawConfig = QStringLiteral("vless://x@h:1");
  // An empty object counts as present: the key depends on the optional holding a value, not on its
  // content.
  config.shadowsocks = Json::object();
  EXPECT_TRUE(config.toJson().contains("raw_config"));
  EXPECT_TRUE(config.toJson().contains("shadowsocks"));
  EXPECT_EQ(config.toString(), QStringLiteral("VpnConfig(endpoint: relay.example.net:443, ip: , tor: false)"));
}

TEST(RateLimitWaitTest, SecondsOrInstant) {
  // A fixed now makes the instant cases exact, as 1'800'000'090 is then 90 s ahead.
  const auto now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  struct Case {
    const char* name;
    std::optional<Json> errors;
    std::int64_t expected;
  };
  // 1'700'000'000 lies 100'000'000 s back, and that negative difference is raised to 1, as is a
  // plain 0. The 45 is below the epoch threshold, so now plays no part in it.
  const std::vector<Case> cases = {
      {"no errors", std::nullopt, 30},
      {"no value", Json{{"retry_after", nullptr}}, 30},
      {"not an integer", Json{{"retry_after", "soon"}}, 30},
      {"seconds from now", Json{{"retry_after", 45}}, 45},
      {"an instant 90 s ahead", Json{{"retry_after", 1'800'000'090}}, 90},
      {"an instant in the past", Json{{"retry_after", 1'700'000'000}}, 1},
      {"zero seconds", Json{{"retry_after", 0}}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateLimitWait::fromErrors(c.errors, now).count(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelk::vpn
