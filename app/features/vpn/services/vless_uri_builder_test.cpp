/*
 * Pins the exact text of built vless links, checks that the link parser can read such a link back,
 * and checks that log redaction drops credentials. The link tests start from one shared settings
 * object and change only the fields a case is about, so the expected strings can share a fixed
 * head and query. The redaction test stands apart from them and compares whole outputs from a
 * table.
 */
#include "app/features/vpn/services/vless_uri_builder.h"
#include "app/features/vpn/services/link_redaction.h"

#include "v2ray_desktop_client/parser/v2ray_parser.h"

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

// Leaves flow, spiderX and relayIp to the tests. The public key holds + / and =, three characters
// that must come out percent-encoded.
VlessRealityConfig config() {
  VlessRealityConfig c;
  c.uuid = QStringLiteral("0b5e6f5e-1111-4222-8333-944445555666");
  c.relayHost = QStringLiteral("relay.example.net");
  c.relayPort = 443;
  c.tlsSni = QStringLiteral("www.example.com");
  c.realityPublicKey = QStringLiteral("pbk+/=");
  c.realityShortId = QStringLiteral("ab12");
  c.fingerprint = QStringLiteral("randomized");
  return c;
}

TEST(VlessUriBuilderTest, ExactLinks) {
  struct Case {
    const char* name;
    QString flow;
    QString spiderX;
    std::optional<QString> relayIp;
    QString expected;
  };
  const QString head = QStringLiteral("vless://0b5e6f5e-1111-4222-8333-944445555666@");
  // The key pbk+/= shows up as pbk%2B%2F%3D. Parameter order counts too, since the whole string is
  // compared.
  const QString query = QStringLiteral(
      "?type=tcp&security=reality&encryption=none&pbk=pbk%2B%2F%3D&sid=ab12&sni=www.example.com&fp=randomized");
  const std::vector<Case> cases = {
      {"no flow, no spider", QString(), QString(), std::nullopt,
       head + QStringLiteral("relay.example.net:443") + query + QStringLiteral("#VeviDAD")},
      {"flow and spider", QStringLiteral("xtls-rprx-vision"), QStringLiteral("/"), std::nullopt,
       head + QStringLiteral("relay.example.net:443") + query +
           QStringLiteral("&flow=xtls-rprx-vision&spx=%2F#VeviDAD")},
      {"spider with blank and marks", QString(), QStringLiteral("/a b!~*'()"), std::nullopt,
       head + QStringLiteral("relay.example.net:443") + query + QStringLiteral("&spx=%2Fa%20b!~*'()#VeviDAD")},
      {"relay address wins", QString(), QString(), QStringLiteral("198.51.100.7"),
       head + QStringLiteral("198.51.100.7:443") + query + QStringLiteral("#VeviDAD")},
      {"ipv6 relay in brackets", QString(), QString(), QStringLiteral("2001:db8::7"),
       head + QStringLiteral("[2001:db8::7]:443") + query + QStringLiteral("#VeviDAD")},
  };
  // Each case gets fresh settings, so a flow or address from one case cannot leak into the next.
  for (const auto& c : cases) {
    auto settings = config();
    settings.flow = c.flow;
    settings.spiderX = c.spiderX;
    settings.relayIp = c.relayIp;
    EXPECT_EQ(VlessUriBuilder::build(settings), c.expected) << c.name;
  }
  // One character can give several escapes: é is the two UTF-8 bytes C3 and A9.
  EXPECT_EQ(VlessUriBuilder::encodeComponent(QStringLiteral("é")), QStringLiteral("%C3%A9"));
}

TEST(VlessUriBuilderTest, TheLinkParserReadsTheLinkBack) {
  auto settings = config();
  settings.spiderX = QStringLiteral("/");
  settings.flow = QStringLiteral("xtls-rprx-vision");
  settings.relayIp = QStringLiteral("2001:db8::7");
  v2ray::V2rayParser parser;
  parser.parseNow(VlessUriBuilder::build(settings));
  const auto document = nlohmann::json::parse(parser.json().toStdString());
  // dump() without an indent writes no blank after a colon, which the substring checks below rely
  // on.
  const auto text = QString::fromStdString(document.dump());
  EXPECT_TRUE(text.contains(QStringLiteral("\"spiderX\":\"/\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\"publicKey\":\"pbk+/=\""))) << text.toStdString();
  EXPECT_EQ(parser.port(), 443);
  // contains() accepts the address with or without its brackets.
  EXPECT_TRUE(parser.address().contains(QStringLiteral("2001:db8::7"))) << parser.address().toStdString();
}

TEST(LinkRedactionTest, OnlySchemeAndHostPort) {
  // User part, path, query and fragment are gone from every expected text. A payload with no plain
  // host after the scheme shows a question mark, and text without a scheme shrinks to a single
  // one.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("vless://secret-uuid@relay.example.net:443?pbk=k#r"),
       QStringLiteral("vless://relay.example.net:443")},
      {QStringLiteral("trojan://pass@[2001:db8::1]:443"), QStringLiteral("trojan://[2001:db8::1]:443")},
      {QStringLiteral("https://sub.example.net/token/abc?x=1"), QStringLiteral("https://sub.example.net")},
      {QStringLiteral("http://user:pw@127.0.0.1:8080/s"), QStringLiteral("http://127.0.0.1:8080")},
      {QStringLiteral("vmess://eyJhZGQiOiJ4In0"), QStringLiteral("vmess://?")},
      {QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw"), QStringLiteral("ss://?")},
      {QStringLiteral("no scheme"), QStringLiteral("?")},
  };
  for (const auto& [link, shown] : cases) {
    EXPECT_EQ(LinkRedaction::schemeAndHostPort(link), shown) << link.toStdString();
  }
}

}  // namespace
}  // namespace zelk::vpn
