/*
 * Covers the rewrite of the TUN template and the template file itself. The table runs one fixed
 * template against different xray configurations and compares the resulting DNS rules and the log
 * note; separate tests cover the empty result, the inputs that throw and the limits of isDomain.
 * The last test reads tun.json from the source tree and checks the routes and DNS server the
 * client relies on.
 */
#include "v2ray_desktop_client/utils/tun_template.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>

namespace zelk::v2ray {
namespace {

using Json = nlohmann::ordered_json;

// The three rules differ in what the filter looks at: a real domain, no "domain" key and a null
// domain. Only the first may be dropped. "log" stands before "dns" so that a change in key order
// would show.
const char* kTemplate = R"({"log":{"level":"warn"},"dns":{"servers":[{"tag":"local_local","address":"local"}],
  "rules":[{"server":"local_local","domain":["old.example"]},{"outbound":"any","server":"local_local"},
           {"server":"local_local","domain":null}]},"route":{"final":"proxy"}})";

// The text goes in as raw JSON and is not checked, so a case can pass any outbounds it likes.
QString configWith(const char* outbounds) { return QString(R"({"outbounds":%1})").arg(outbounds); }

struct RewriteCase {
  // Also serves as the test name, which googletest limits to letters, digits and underscores.
  const char* name;
  QString config;
  // The rewritten "dns"."rules", compact.
  const char* rules;
  const char* note;
};

class RewriteTable : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTable, RewritesTheDomainRule) {
  const auto& c = GetParam();
  const auto result = rewriteTunTemplate(kTemplate, c.config);
  // Fatal, as the lines below dereference the text.
  ASSERT_TRUE(result.text.has_value());
  const auto tun = Json::parse(result.text->toStdString());
  // Dumping the parsed rules again removes the indentation but keeps the key order, so "server"
  // must come before "domain" in the new rule.
  EXPECT_EQ(tun["dns"]["rules"].dump(), c.rules);
  EXPECT_EQ(result.note.value_or("").toStdString(), c.note);
  // Everything else stays as it was, in its order.
  EXPECT_EQ(tun["route"].dump(), R"({"final":"proxy"})");
  // Compares the raw text, since parsing would hide the two-blank indentation.
  EXPECT_TRUE(result.text->startsWith("{\n  \"log\": {\n    \"level\": \"warn\""));
}

// With a domain three rules are expected: the new one in front and the two kept. With an IP
// address or no outbounds only the two kept remain, yet the file is still rewritten and the note
// reports the removal. One case pairs an IP in "servers" with a domain in "vnext", another puts a
// "direct" outbound before the "proxy" one to show that the tag outweighs the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteTable,
    ::testing::Values(
        RewriteCase{
            "vnext_domain", configWith(R"([{"tag":"proxy","settings":{"vnext":[{"address":"vpn.example.com"}]}}])"),
            R"([{"server":"local_local","domain":["vpn.example.com"]},{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
            "[TUN] Added domain to tun.json: vpn.example.com"},
        RewriteCase{
            "servers_domain", configWith(R"([{"tag":"proxy","settings":{"servers":[{"address":"t.example"}]}}])"),
            R"([{"server":"local_local","domain":["t.example"]},{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
            "[TUN] Added domain to tun.json: t.example"},
        RewriteCase{
            "servers_ip_keeps_the_vnext_domain",
            configWith(
                R"([{"tag":"proxy","settings":{"vnext":[{"address":"v.example"}],"servers":[{"address":"10.0.0.1"}]}}])"),
            R"([{"server":"local_local","domain":["v.example"]},{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
            "[TUN] Added domain to tun.json: v.example"},
        RewriteCase{
            "proxy_tag_before_first",
            configWith(
                R"([{"tag":"direct","settings":{"vnext":[{"address":"wrong.example"}]}},{"tag":"proxy","settings":{"vnext":[{"address":"right.example"}]}}])"),
            R"([{"server":"local_local","domain":["right.example"]},{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
            "[TUN] Added domain to tun.json: right.example"},
        RewriteCase{"ipv4_removes_the_rule",
                    configWith(R"([{"tag":"proxy","settings":{"vnext":[{"address":"203.0.113.7"}]}}])"),
                    R"([{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
                    "[TUN] No domain found, removed domain rule from tun.json"},
        RewriteCase{"ipv6_removes_the_rule",
                    configWith(R"([{"tag":"proxy","settings":{"servers":[{"address":"2001:db8::1"}]}}])"),
                    R"([{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
                    "[TUN] No domain found, removed domain rule from tun.json"},
        RewriteCase{"no_outbounds", R"({"log":{}})",
                    R"([{"outbound":"any","server":"local_local"},{"server":"local_local","domain":null}])",
                    "[TUN] No domain found, removed domain rule from tun.json"}),
    [](const auto& info) { return std::string(info.param.name); });

// The configuration does hold a domain, so the empty result can only come from the template.
// TunRewrite{} has neither text nor note, which tells the caller to leave the file alone and log
// nothing.
TEST(TunTemplate, WithoutDnsOrRulesNothingIsWrittenOrSaid) {
  const auto config = configWith(R"([{"tag":"proxy","settings":{"vnext":[{"address":"vpn.example.com"}]}}])");
  EXPECT_EQ(rewriteTunTemplate(R"({"route":{}})", config), TunRewrite{});
  EXPECT_EQ(rewriteTunTemplate(R"({"dns":{"servers":[]}})", config), TunRewrite{});
}

TEST(TunTemplate, UnreadableInputsThrow) {
  const auto config = configWith(R"([{"tag":"proxy","settings":{"vnext":[{"address":"vpn.example.com"}]}}])");
  EXPECT_ANY_THROW((void)rewriteTunTemplate("{\"dns\": ", config));
  // Valid JSON, but with a list at its root, so the object check throws and not the parser.
  EXPECT_ANY_THROW((void)rewriteTunTemplate("[1]", config));
  EXPECT_ANY_THROW((void)rewriteTunTemplate(kTemplate, "not json"));
  // An object in place of the rule list must throw rather than be overwritten by a new list.
  EXPECT_ANY_THROW((void)rewriteTunTemplate(R"({"dns":{"rules":{"a":1}}})", config));
  // The outbound has no tag, so it is reached as the first one; its numeric address then fails the
  // conversion to a string.
  EXPECT_ANY_THROW((void)rewriteTunTemplate(kTemplate, configWith(R"([{"settings":{"vnext":[{"address":5}]}}])")));
}

TEST(TunTemplate, WhatCountsAsADomain) {
  EXPECT_TRUE(isDomain("vpn.example.com"));
  // The "x" after the fourth group breaks the dotted-quad shape, which makes this a domain despite
  // its digits.
  EXPECT_TRUE(isDomain("999.1.1.1x"));
  EXPECT_TRUE(isDomain("localhost"));
  EXPECT_FALSE(isDomain("1.2.3.4"));
  // No valid address, but digit groups are only counted and not checked for their range.
  EXPECT_FALSE(isDomain("999.999.999.999"));
  EXPECT_FALSE(isDomain("2001:db8::1"));
  // A colon rules out a name with a port just as it does an IPv6 address.
  EXPECT_FALSE(isDomain("example.com:443"));
  EXPECT_FALSE(isDomain(""));
}

// The shipped template must be one sing-box runs: a TUN inbound, the route to the SOCKS port
// and a "local_local" DNS server that goes out directly, not through the tunnel.
TEST(TunTemplate, ShippedTemplateRoutesToTheSocksPort) {
  // ZELK_SOURCE_DIR has to name the root of the source tree; without it the path starts at
  // "/v2ray_desktop_client" and the open below is expected to fail.
  QFile file(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto tun = Json::parse(file.readAll().toStdString());
  ASSERT_EQ(tun["inbounds"][0]["type"], "tun");
  EXPECT_TRUE(tun["inbounds"][0]["auto_route"].get<bool>());
  const auto finalTag = tun["route"]["final"];
  bool socksRoute = false;
  for (const auto& outbound : tun["outbounds"]) {
    socksRoute = socksRoute || (outbound["tag"] == finalTag && outbound["type"] == "socks" &&
                                outbound["server"] == "127.0.0.1" && outbound["server_port"] == 10808);
  }
  EXPECT_TRUE(socksRoute);
  bool localServer = false;
  for (const auto& server : tun["dns"]["servers"]) {
    // The detour is what keeps these lookups outside the tunnel. Without it, resolving the proxy
    // server's own name could depend on the connection that needs the name.
    localServer = localServer || (server["tag"] == "local_local" && server["detour"] == "direct");
  }
  EXPECT_TRUE(localServer);
  EXPECT_TRUE(tun["dns"]["rules"].is_array());
  // xray's own connection to the server must not loop back into the tunnel.
  bool xrayDirect = false;
  for (const auto& rule : tun["route"]["rules"]) {
    // Not each route rule has to name a process, so the key is tested before it is read.
    if (rule.contains("process_name") && rule["outbound"] == "direct") {
      for (const auto& name : rule["process_name"]) {
        xrayDirect = xrayDirect || name == "xray.exe";
      }
    }
  }
  EXPECT_TRUE(xrayDirect);
}

}  // namespace
}  // namespace zelk::v2ray
