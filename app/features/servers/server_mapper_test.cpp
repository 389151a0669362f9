/*
 * Pins down how a JSON record becomes a Server and which records are refused. Most cases run the
 * full path, fromJson and then map, through mapJson, so they cover parsing and mapping together.
 * The later tests look at the record's own round trip and at what a Server keeps when it is turned
 * into JSON or a ServerInfo.
 */
#include "app/features/servers/server_mapper.h"

#include <gtest/gtest.h>

namespace zelk::servers {
namespace {

using Json = nlohmann::ordered_json;

// Fills in the two required keys so that a case lists just the fields it is about; an "id" or
// "city" given by the case is kept.
Server mapJson(Json json) {
  if (!json.contains("id")) {
    json["id"] = "s-1";
  }
  if (!json.contains("city")) {
    json["city"] = "Town";
  }
  return ServerMapper().map(ServerDto::fromJson(json));
}

TEST(ServerMapperTest, Latency) {
  struct Case {
    Json latency;
    int expected;
  };
  // The two halves show rounding away from zero in both directions, 45.5 to 46 and -45.5 to -46.
  // Text, null and an array are not errors but give 0.
  const Case cases[] = {
      {Json(45.5), 46}, {Json(-45.5), -46}, {Json(45.4), 45},      {Json("45"), 0},
      {Json(12), 12},   {Json(nullptr), 0}, {Json::array({1}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapJson({{"latency_ms", c.latency}}).latency, c.expected) << c.latency.dump();
  }
  // A missing key takes another path than an explicit null, yet ends in the same 0.
  EXPECT_EQ(mapJson(Json::object()).latency, 0);
}

TEST(ServerMapperTest, CountryCodeAndName) {
  struct Case {
    Json record;
    QString code;
    QString country;
  };
  // The rows follow the order of the fallbacks: a code as sent, a two-letter country, the name
  // table in mixed case, then country_name before country once no code is found.
  const Case cases[] = {
      {{{"country_code", "de"}, {"country", "Germany"}}, "de", "de"},  // case kept as sent
      {{{"country", "nl"}}, "NL", "NL"},
      {{{"country_code", ""}, {"country", "UNITED Kingdom"}}, "GB", "GB"},
      {{{"country", "singapore"}}, "SG", "SG"},
      {{{"country", "Atlantis"}, {"country_name", "Lost Atlantis"}}, "", "Lost Atlantis"},
      {{{"country", "Atlantis"}}, "", "Atlantis"},
      {{{"country_name", "Nowhere"}}, "", "Nowhere"},
      {Json::object(), "", ""},
  };
  for (const auto& c : cases) {
    const Server server = mapJson(c.record);
    EXPECT_EQ(server.countryCode, c.code) << c.record.dump();
    EXPECT_EQ(server.country, c.country) << c.record.dump();
  }
}

TEST(ServerMapperTest, PerformanceAddressAndPort) {
  // A whole number is accepted for a real field, and exactly 80 is still below the mark.
  EXPECT_FALSE(mapJson({{"performance_score", 80}}).highPerformance);
  EXPECT_TRUE(mapJson({{"performance_score", 80.1}}).highPerformance);
  EXPECT_FALSE(mapJson(Json::object()).highPerformance);

  // Each line drops the address that won before, which shows the order public_ip, ip, server_ip.
  EXPECT_EQ(mapJson({{"public_ip", "1.1.1.1"}, {"ip", "2.2.2.2"}, {"server_ip", "3.3.3.3"}}).publicIp, "1.1.1.1");
  EXPECT_EQ(mapJson({{"ip", "2.2.2.2"}, {"server_ip", "3.3.3.3"}}).publicIp, "2.2.2.2");
  EXPECT_EQ(mapJson({{"server_ip", "3.3.3.3"}}).publicIp, "3.3.3.3");
  EXPECT_FALSE(mapJson(Json::object()).publicIp.has_value());

  EXPECT_EQ(mapJson(Json::object()).tcpPingPort, 443);
  // Integer fields lose their fraction, so 8443.9 gives 8443; latency is the one that rounds.
  EXPECT_EQ(mapJson({{"tcp_ping_port", 8443.9}}).tcpPingPort, 8443);

  // The inner braces of "capabilities" become an array: nlohmann builds an object only when each
  // element is itself a pair that starts with a text.
  const Server full = mapJson({{"region", "eu"},
                               {"load_percentage", 12.5},
                               {"available_slots", 7.8},
                               {"capabilities", {"tor", "p2p"}},
                               {"status", "online"}});
  EXPECT_EQ(full.region, "eu");
  EXPECT_EQ(full.loadPercentage, 12.5);
  EXPECT_EQ(full.availableSlots, 7);
  EXPECT_EQ(full.capabilities, (QStringList{"tor", "p2p"}));
  EXPECT_EQ(full.status, "online");
  EXPECT_FALSE(full.isFavorite);
}

TEST(ServerDtoTest, RejectsMalformedRecords) {
  // Each record has a single fault, so a pass cannot come from a different check than the one
  // meant. The last one is no object at all and is stopped before any key is read.
  const Json bad[] = {
      {{"city", "Town"}},
      {{"id", nullptr}, {"city", "Town"}},
      {{"id", 5}, {"city", "Town"}},
      {{"id", "a"}},
      {{"id", "a"}, {"city", "Town"}, {"capabilities", {"tor", 1}}},
      {{"id", "a"}, {"city", "Town"}, {"capabilities", "tor"}},
      {{"id", "a"}, {"city", "Town"}, {"load_percentage", "high"}},
      {{"id", "a"}, {"city", "Town"}, {"country", 7}},
      Json::array(),
  };
  for (const auto& record : bad) {
    EXPECT_THROW((void)ServerDto::fromJson(record), ServerParseError) << record.dump();
  }
}

TEST(ServerDtoTest, WritesItsKeysBackInOrder) {
  // The input has "city" ahead of "id", so the order checked below can only come from toJson.
  const auto dto = ServerDto::fromJson({{"city", "Town"}, {"id", "a"}, {"latency_ms", "fast"}});
  const Json json = dto.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "country", "country_code", "country_name", "city", "latency_ms", "region",
                                      "load_percentage", "available_slots", "performance_score", "capabilities",
                                      "status", "public_ip", "ip", "server_ip", "tcp_ping_port"}));
  EXPECT_EQ(json["latency_ms"], "fast");
  // The nulls written for absent values read back as absent, which makes the two records equal.
  EXPECT_EQ(ServerDto::fromJson(json), dto);
}

TEST(ServerTest, JsonConversionsAndNames) {
  Server server = mapJson({{"id", "de-1"}, {"country", "DE"}, {"city", "Frankfurt"}, {"public_ip", "10.0.0.1"}});
  server = server.copyWith(true, 33);
  EXPECT_TRUE(server.isFavorite);
  EXPECT_EQ(server.latency, 33);
  EXPECT_EQ(server.displayName(), "Frankfurt, DE");
  EXPECT_EQ(server.localizedCountry(), "Germany");
  // Without a code there is nothing to look a name up by, so the stored country text is shown.
  Server nameOnly = server;
  nameOnly.countryCode.clear();
  nameOnly.country = "Atlantis";
  EXPECT_EQ(nameOnly.localizedCountry(), "Atlantis");

  const Json json = server.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) {
    keys.push_back(key);
  }
  // The Server's JSON has fewer keys than the record's: the country code and the two spare
  // addresses are not written.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "country", "city", "latency_ms", "region", "load_percentage",
                                            "available_slots", "performance_score", "capabilities", "status",
                                            "public_ip", "tcp_ping_port"}));
  EXPECT_TRUE(json["region"].is_null());
  EXPECT_EQ(json["public_ip"], "10.0.0.1");

  const ServerInfo info = toServerInfo(server);
  EXPECT_EQ(info, (ServerInfo{"de-1", "DE", "DE", "Frankfurt", 33, QStringLiteral("10.0.0.1")}));
  const Server back = fromServerInfo(info);
  EXPECT_EQ(back.id, "de-1");
  EXPECT_EQ(back.tcpPingPort, 443);
  EXPECT_FALSE(back.isFavorite);
  EXPECT_FALSE(back.region.has_value());
  // A ServerInfo survives the trip through Server, but a Server does not survive the trip through
  // ServerInfo: the favourite flag set above comes back false.
  EXPECT_EQ(toServerInfo(back), info);
  EXPECT_NE(back, server);
  EXPECT_EQ(qHash(server), qHash(Server(server)));
}

}  // namespace
}  // namespace zelk::servers
