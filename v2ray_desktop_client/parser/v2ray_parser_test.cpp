#include "v2ray_desktop_client/parser/v2ray_parser.h"

#include "testing/support/task_helpers.h"
#include "v2ray_desktop_client/errors/v2ray_parser_error.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <utility>
#include <vector>

namespace zelk::v2ray {
namespace {

// Base64 without the trailing "=", as links often carry it.
QString unpadded(const QByteArray& text) {
  auto encoded = text.toBase64();
  while (encoded.endsWith('=')) {
    encoded.chop(1);
  }
  return QString::fromLatin1(encoded);
}

QString vmess(const char* json) { return "vmess://" + unpadded(json); }

QString padded(const QByteArray& text) { return QString::fromLatin1(text.toBase64()); }

QString urlSafe(const QByteArray& text) {
  return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct LinkCase {
  const char* name;
  QString link;
  QString address;
  int port;
  // JSON pointer into the pruned proxy outbound, and the value expected there.
  std::vector<std::pair<const char*, const char*>> expected;
};

const std::vector<LinkCase>& linkCases() {
  static const std::
      vector<LinkCase>
          cases =
              {
                  {"vless_without_port",
                   "vless://uid@Example.COM#Home",
                   "example.com",
                   443,
                   {{"",
                     R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"example.com","port":443,"users":[{"id":"uid","security":"auto","level":8,"encryption":"none","flow":""}]}]},"streamSettings":{"network":"tcp","security":"","tcpSettings":{"header":{"type":"none"}}},"mux":{"enabled":false,"concurrency":8}})"}}},
                  {"vless_port_flow_encryption",
                   "vless://uid@example.com:8443?encryption=none&flow=xtls-rprx-vision&security=tls&sni=s.example",
                   "example.com",
                   8443,
                   {{"/settings/vnext/0/port", "8443"},
                    {"/settings/vnext/0/users/0/flow", R"("xtls-rprx-vision")"},
                    {"/streamSettings/tlsSettings/serverName", R"("s.example")"}}},
                  {"vless_server_name_from_host",
                   "vless://uid@example.com?security=tls&host=cdn.example",
                   "example.com",
                   443,
                   {{"/streamSettings/tlsSettings/serverName", R"("cdn.example")"}}},
                  {"vless_ipv6_and_user_info_as_written",
                   "vless://a%40b@[2001:DB8::1]:2053",
                   "2001:db8::1",
                   2053,
                   {{"/settings/vnext/0/address", R"("2001:db8::1")"}, {"/settings/vnext/0/users/0/id", R"("a%40b")"}}},
                  {"vless_query_plus_is_a_blank",
                   "vless://uid@example.com?type=ws&path=/a+b%2Bc",
                   "example.com",
                   443,
                   {{"/streamSettings/wsSettings/path", R"("/a b+c")"}}},
                  {"vmess_port_as_text",
                   vmess(
                       R"({"v":"2","add":"vm.example","port":"8443","id":"uuid","aid":"2","net":"ws","type":"none","host":"h.example","path":"/ws","tls":"tls","scy":""})"),
                   "vm.example",
                   8443,
                   {{"",
                     R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"vm.example","port":8443,"users":[{"id":"uuid","alterId":2,"security":"auto","level":8,"encryption":"","flow":""}]}]},"streamSettings":{"network":"ws","security":"tls","wsSettings":{"path":"/ws","headers":{"Host":"h.example"}},"tlsSettings":{"allowInsecure":false,"serverName":"h.example","show":false}},"mux":{"enabled":false,"concurrency":8}})"}}},
                  {"vmess_port_as_number",
                   vmess(
                       R"({"add":"vm.example","port":8443,"id":"u","aid":0,"net":"tcp","tls":"tls","fp":"chrome","scy":"aes-128-gcm","sni":"ignored.example"})"),
                   "vm.example",
                   8443,
                   {{"/settings/vnext/0/users/0/security", R"("aes-128-gcm")"},
                    {"/streamSettings/tlsSettings",
                     R"({"allowInsecure":false,"serverName":"","fingerprint":"chrome","show":false})"}}},
                  {"vmess_without_port_and_odd_aid",
                   vmess(R"({"add":"vm.example","id":"u","aid":"x","net":"tcp","tls":"tls","fp":""})"),
                   "vm.example",
                   443,
                   {{"/settings/vnext/0/users/0/alterId", "0"},
                    {"/streamSettings/tlsSettings", R"({"allowInsecure":false,"serverName":"","show":false})"}}},
                  {"vmess_fractional_port_is_no_port",
                   vmess(R"({"add":"vm.example","port":8443.5,"net":"tcp"})"),
                   "vm.example",
                   443,
                   {{"/settings/vnext/0/users/0/id", R"("")"}}},
                  {"trojan_without_query", "trojan://secret@t.example:443#Remark", "t.example", 443, {{"", R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example","method":"chacha20-poly1305","ota":false,"password":"secret","port":443,"level":8,"flow":""}]},"streamSettings":{"network":"tcp","security":"tls","tlsSettings":{"allowInsecure":false,"serverName":"","fingerprint":"randomized","show":false}},"mux":{"enabled":false,"concurrency":8}})"}}},
                  {"trojan_with_query",
                   "trojan://secret@t.example:8443?type=ws&host=w.example&path=/t&flow=f1&fp=chrome",
                   "t.example",
                   8443,
                   {{"/settings/servers/0/flow", R"("f1")"},
                    {"/streamSettings",
                     R"({"network":"ws","security":"tls","wsSettings":{"path":"/t","headers":{"Host":"w.example"}},"tlsSettings":{"allowInsecure":false,"serverName":"w.example","fingerprint":"randomized","show":false}})"}}},
                  {"ss_unpadded_base64",
                   "ss://" + unpadded("aes-256-gcm:pa:ss") + "@s.example:8388#Remark",
                   "s.example",
                   8388,
                   {{"",
                     R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"s.example","method":"aes-256-gcm","ota":false,"password":"pa:ss","port":8388,"level":8}]},"streamSettings":{"network":"tcp","security":""},"mux":{"enabled":false,"concurrency":8}})"}}},
                  {"ss_url_safe_alphabet",
                   "ss://" +
                       QString::fromLatin1(
                           QByteArray("chacha20-ietf-poly1305:>>>???").toBase64(QByteArray::Base64UrlEncoding)) +
                       "@s.example",
                   "s.example",
                   443,
                   {{"/settings/servers/0/password", R"(">>>???")"}}},
                  {"ss_not_base64_keeps_defaults",
                   "ss://not*base64@s.example:8388",
                   "s.example",
                   8388,
                   {{"/settings/servers/0/method", R"("none")"}, {"/settings/servers/0/password", R"("")"}}},
                  {"ss_with_query",
                   "ss://" + unpadded("aes-128-gcm:pw") + "@s.example:8388?type=ws&security=tls&sni=sn.example",
                   "s.example",
                   8388,
                   {{"/streamSettings",
                     R"({"network":"ws","security":"tls","wsSettings":{"path":"/","headers":{"Host":""}},"tlsSettings":{"allowInsecure":false,"serverName":"sn.example","show":false}})"}}},
                  {"socks_with_credentials",
                   "socks://" + QString::fromLatin1(QByteArray("user:pw").toBase64()) + "@127.0.0.1:1080",
                   "127.0.0.1",
                   1080,
                   {{"",
                     R"({"protocol":"socks","settings":{"servers":[{"address":"127.0.0.1","level":8,"method":"chacha20-poly1305","ota":false,"password":"","port":1080,"users":[{"level":8,"user":"user","pass":"pw"}]}]},"streamSettings":{"network":"tcp","security":""},"tag":"proxy","mux":{"concurrency":8,"enabled":false}})"}}},
                  {"socks_without_user_info",
                   "socks://127.0.0.1:1080?type=ws&security=tls",
                   "127.0.0.1",
                   1080,
                   {{"/settings/servers/0/users", R"([{"level":8}])"},
                    {"/streamSettings", R"({"network":"tcp","security":""})"}}},
              };
  return cases;
}

// Links as real-world share links show them, which once became documents the core refused
// or that could not connect.
const std::vector<LinkCase>& mendedLinkCases() {
  static const std::vector<LinkCase> cases = {
      {"vmess_tls_empty_is_plain_tcp",
       vmess(R"({"add":"vm.example","port":"80","id":"u","net":"tcp","tls":"","fp":"chrome","alpn":"h2"})"),
       "vm.example",
       80,
       {{"/streamSettings", R"({"network":"tcp","security":"","tcpSettings":{"header":{"type":"none"}}})"}}},
      {"vmess_tls_none_is_plain_ws",
       vmess(R"({"add":"vm.example","port":80,"id":"u","net":"ws","host":"h.example","path":"/ws","tls":"none"})"),
       "vm.example",
       80,
       {{"/streamSettings",
         R"({"network":"ws","security":"","wsSettings":{"path":"/ws","headers":{"Host":"h.example"}}})"}}},
      {"vmess_without_tls_is_plain",
       vmess(R"({"add":"vm.example","id":"u","net":"tcp"})"),
       "vm.example",
       443,
       {{"/streamSettings/security", R"("")"}}},
      {"vmess_empty_net_is_tcp",
       vmess(R"({"add":"vm.example","port":"8080","id":"u","net":"","tls":"tls"})"),
       "vm.example",
       8080,
       {{"/streamSettings",
         R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"allowInsecure":false,"serverName":"","show":false}})"}}},
      {"vmess_ws_without_path",
       vmess(R"({"add":"vm.example","port":"80","id":"u","net":"ws","tls":""})"),
       "vm.example",
       80,
       {{"/streamSettings/wsSettings", R"({"path":"/","headers":{"Host":""}})"}}},
      {"vmess_largest_port_and_alter_id",
       vmess(R"({"add":"vm.example","port":65535,"id":"u","aid":"65535","net":"tcp"})"),
       "vm.example",
       65535,
       {{"/settings/vnext/0/users/0/alterId", "65535"}}},
      {"vless_empty_type_is_tcp",
       "vless://uid@example.com?type=&security=tls&sni=s.example",
       "example.com",
       443,
       {{"/streamSettings/network", R"("tcp")"}, {"/streamSettings/tcpSettings", R"({"header":{"type":"none"}})"}}},
      {"vless_h2_where_the_core_reads_it",
       "vless://uid@example.com?type=http&security=tls&host=h.example&path=/h2",
       "example.com",
       443,
       {{"/streamSettings/httpSettings", R"({"host":["h.example"],"path":"/h2"})"},
        {"/streamSettings/tlsSettings/serverName", R"("h.example")"}}},
      {"ss_plain_user_info",
       "ss://2022-blake3-aes-128-gcm:YctPZ6U7xPPcU%2Bgp3u%2BHPQ%3D%3D@s.example:8388#2022",
       "s.example",
       8388,
       {{"/settings/servers/0/method", R"("2022-blake3-aes-128-gcm")"},
        {"/settings/servers/0/password", R"("YctPZ6U7xPPcU+gp3u+HPQ==")"}}},
      {"ss_plain_user_info_with_escaped_colon_and_at",
       "ss://aes-128-gcm:p%40ss%3Aw+rd@s.example:8388/?plugin=none",
       "s.example",
       8388,
       {{"/settings/servers/0/method", R"("aes-128-gcm")"}, {"/settings/servers/0/password", R"("p@ss:w+rd")"}}},
      {"ss_whole_base64_standard_alphabet",
       "ss://" + padded("aes-256-gcm:pa+ss/w@rd?@S.example:8388") + "#me@home",
       "s.example",
       8388,
       {{"",
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"s.example","method":"aes-256-gcm","ota":false,"password":"pa+ss/w@rd?","port":8388,"level":8}]},"streamSettings":{"network":"tcp","security":""},"mux":{"enabled":false,"concurrency":8}})"}}},
      {"ss_whole_base64_url_safe_ipv6",
       "ss://" + urlSafe("chacha20-ietf-poly1305:p>>?@[2001:db8::2]:8388") + "#v6",
       "2001:db8::2",
       8388,
       {{"/settings/servers/0/method", R"("chacha20-ietf-poly1305")"}, {"/settings/servers/0/password", R"("p>>?")"}}},
      {"ss_whole_base64_without_port",
       "ss://" + urlSafe("aes-128-gcm:pw@s.example"),
       "s.example",
       443,
       {{"/settings/servers/0/port", "443"}}},
      {"ipv6_loopback", "vless://uid@[::1]:8443", "::1", 8443, {{"/settings/vnext/0/address", R"("::1")"}}},
      {"ipv6_with_ipv4_tail",
       "trojan://pw@[::FFFF:192.0.2.1]",
       "::ffff:192.0.2.1",
       443,
       {{"/settings/servers/0/address", R"("::ffff:192.0.2.1")"}}},
      {"host_with_a_whole_escape",
       "vless://uid@ex%41mple.com",
       "ex%41mple.com",
       443,
       {{"/settings/vnext/0/address", R"("ex%41mple.com")"}}},
      {"user_info_with_sub_delims_and_colon",
       "trojan://p!$&'()*+,;=:w~-._%25@t.example:443",
       "t.example",
       443,
       {{"/settings/servers/0/password", R"("p!$&'()*+,;=:w~-._%25")"}}},
      {"remark_with_raw_non_ascii",
       QString::fromUtf8("vless://uid@example.com#Zürich-\U0001F1E8\U0001F1ED"),
       "example.com",
       443,
       {{"/settings/vnext/0/users/0/id", R"("uid")"}}},
  };
  return cases;
}

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, ReadsTheLink) {
  const auto& c = GetParam();
  V2rayParser parser;
  testing::runTask(parser.parse(c.link));
  EXPECT_EQ(parser.address(), c.address);
  EXPECT_EQ(parser.port(), c.port);
  const auto outbound = V2RayURL::removeNulls(parser.link()->outbound1());
  for (const auto& [pointer, value] : c.expected) {
    const Json::json_pointer at(pointer);
    ASSERT_TRUE(outbound.contains(at)) << pointer << " in " << outbound.dump();
    EXPECT_EQ(outbound.at(at).dump(), value) << pointer;
  }
  // The document always carries the proxy outbound first.
  const auto document = Json::parse(parser.json().toStdString());
  EXPECT_EQ(document["outbounds"][0].dump(), outbound.dump());
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTable, ::testing::ValuesIn(linkCases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(MendedLinks, LinkTable, ::testing::ValuesIn(mendedLinkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class BadLinkTable : public ::testing::TestWithParam<std::pair<const char*, QString>> {};

TEST_P(BadLinkTable, FailsWithTheParseError) {
  V2rayParser parser;
  try {
    parser.parseNow(GetParam().second);
    ADD_FAILURE() << "parsed";
  } catch (const V2rayParserError& error) {
    EXPECT_EQ(error.type(), V2rayParserErrorType::parseURI);
    EXPECT_EQ(error.toString(), "V2rayParserError: Error parsing the uri.");
  }
  EXPECT_EQ(parser.link(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Links, BadLinkTable,
    ::testing::Values(std::pair{"upper_case_scheme", QString("VLESS://uid@example.com")},
                      std::pair{"leading_blank", QString(" vless://uid@example.com")},
                      std::pair{"other_scheme", QString("ftp://uid@example.com")}, std::pair{"empty", QString()},
                      std::pair{"no_authority", QString("vless:uid@example.com")},
                      std::pair{"port_not_a_number", QString("vless://uid@example.com:44a")},
                      std::pair{"port_out_of_range", QString("trojan://pw@example.com:70000")},
                      std::pair{"empty_host", QString("vless://uid@:443")},
                      std::pair{"blank_in_link", QString("vless://uid@exa mple.com")},
                      std::pair{"bad_percent_escape", QString("vless://uid@example.com?path=%ZZ")},
                      std::pair{"escape_not_utf8", QString("vless://uid@example.com?path=%C3%28")},
                      std::pair{"open_ipv6_bracket", QString("vless://uid@[2001:db8::1:443")},
                      std::pair{"vmess_not_base64", QString("vmess://not*base64")},
                      std::pair{"vmess_not_an_object", vmess("[1,2]")}, std::pair{"vmess_not_json", vmess("{\"net\":")},
                      std::pair{"vmess_without_net", vmess(R"({"add":"vm.example","port":443})")},
                      std::pair{"vmess_net_not_text", vmess(R"({"add":"vm.example","net":5})")},
                      std::pair{"vmess_host_not_text", vmess(R"({"add":"vm.example","net":"ws","host":5})")},
                      std::pair{"socks_unpadded_odd_length", "socks://" + unpadded("user:pw") + "@127.0.0.1:1080"},
                      std::pair{"socks_without_colon",
                                "socks://" + QString::fromLatin1(QByteArray("userpw").toBase64()) + "@127.0.0.1:1080"}),
    [](const auto& info) { return std::string(info.param.first); });

QString withNul(const char* before, const char* after) {
  return QString::fromUtf8(before) + QChar(u'\0') + QString::fromUtf8(after);
}

// Links that were once accepted as garbage.
INSTANTIATE_TEST_SUITE_P(
    MalformedLinks, BadLinkTable,
    ::testing::Values(
        std::pair{"user_info_with_a_second_at", QString("trojan://a@b@t.example:443")},
        std::pair{"user_info_in_brackets", QString("trojan://[pw]@t.example:443")},
        std::pair{"markup_around_the_link", QString("trojan://[pw](pw@t.example)")},
        std::pair{"markdown_link_taken_whole", QString("vless://uid@example.com](vless://uid@example.com)")},
        std::pair{"markdown_link_with_its_text", QString("vless://uid@example.com:443](https://example.com/#x)")},
        std::pair{"user_info_with_a_brace", QString("vless://{uid}@example.com")},
        std::pair{"user_info_with_a_quote", QString("vless://uid\"@example.com")},
        std::pair{"user_info_with_a_broken_escape", QString("trojan://p%zz@t.example:443")},
        std::pair{"user_info_with_a_short_escape", QString("trojan://pw%4@t.example:443")},
        std::pair{"ipv6_only_a_colon", QString("vless://uid@[:]:443")},
        std::pair{"ipv6_too_short", QString("vless://uid@[1:2]:443")},
        std::pair{"ipv6_only_colons", QString("vless://uid@[::::]:443")},
        std::pair{"ipv6_empty", QString("vless://uid@[]:443")},
        std::pair{"ipv6_bad_digit", QString("vless://uid@[2001:db8::g]:443")},
        std::pair{"ipv6_holding_ipv4", QString("vless://uid@[192.0.2.1]:443")},
        std::pair{"ipv6_with_zone", QString("vless://uid@[fe80::1%25eth0]:443")},
        std::pair{"ipv6_without_brackets", QString("vless://uid@2001:db8::1:443")},
        std::pair{"host_with_a_broken_escape", QString("vless://uid@ho%zzst:443")},
        std::pair{"host_ending_in_a_short_escape", QString("vless://uid@host%4")},
        std::pair{"host_ending_in_percent", QString("vless://uid@host%:443")},
        std::pair{"vmess_port_number_too_large", vmess(R"({"add":"vm.example","port":70000,"net":"tcp"})")},
        std::pair{"vmess_port_text_too_large", vmess(R"({"add":"vm.example","port":"70000","net":"tcp"})")},
        std::pair{"vmess_port_text_past_64_bits",
                  vmess(R"({"add":"vm.example","port":"99999999999999999999","net":"tcp"})")},
        std::pair{"vmess_port_number_past_64_bits",
                  vmess(R"({"add":"vm.example","port":18446744073709551616,"net":"tcp"})")},
        std::pair{"vmess_port_negative_number", vmess(R"({"add":"vm.example","port":-1,"net":"tcp"})")},
        std::pair{"vmess_port_negative_text", vmess(R"({"add":"vm.example","port":"-443","net":"tcp"})")},
        std::pair{"vmess_port_fraction_too_large", vmess(R"({"add":"vm.example","port":70000.5,"net":"tcp"})")},
        std::pair{"vmess_aid_past_32_bits", vmess(R"({"add":"vm.example","aid":5000000000,"net":"tcp"})")},
        std::pair{"vmess_aid_largest_64_bits", vmess(R"({"add":"vm.example","aid":18446744073709551615,"net":"tcp"})")},
        std::pair{"vmess_aid_text_too_large", vmess(R"({"add":"vm.example","aid":"70000","net":"tcp"})")},
        std::pair{"vmess_aid_negative", vmess(R"({"add":"vm.example","aid":-1,"net":"tcp"})")},
        std::pair{"vmess_tls_not_text", vmess(R"({"add":"vm.example","net":"tcp","tls":true})")},
        std::pair{"remark_with_a_blank", QString("vless://uid@example.com#My server")},
        std::pair{"remark_with_a_newline", QString("vless://uid@example.com#Home\n")},
        std::pair{"remark_with_nul", withNul("trojan://pw@t.example:443#a", "b")},
        std::pair{"ss_base64_without_host", "ss://" + padded("aes-256-gcm:pw") + "#x"},
        std::pair{"ss_base64_with_empty_host", "ss://" + padded("aes-256-gcm:pw@")},
        std::pair{"ss_base64_without_method", "ss://" + padded(":pw@s.example:1")},
        std::pair{"ss_base64_without_colon", "ss://" + padded("aes-256-gcm@s.example:1")},
        std::pair{"ss_base64_port_too_large", "ss://" + padded("aes-256-gcm:pw@s.example:70000")},
        std::pair{"ss_base64_host_with_path", "ss://" + padded("aes-256-gcm:pw@s.example/x:1")},
        std::pair{"ss_base64_not_utf8", "ss://" + padded("aes-256-gcm:\xff@s.example:1")},
        std::pair{"ss_neither_form", QString("ss://not*base64#x")},
        std::pair{"ss_host_without_user_info", QString("ss://s.example:8388")},
        std::pair{"ss_at_past_the_authority", QString("ss://YWVz/LTI1@s.example:8388")}),
    [](const auto& info) { return std::string(info.param.first); });

TEST(V2rayParser, TheRemarkNeverChangesTheDocument) {
  V2rayParser withRemark;
  V2rayParser without;
  const QString link = "vless://uid@example.com:443?type=ws&security=tls&path=/x";
  withRemark.parseNow(link + "#Some%20place?type=grpc&security=none");
  without.parseNow(link);
  EXPECT_EQ(withRemark.json(), without.json());
}

TEST(V2rayParser, BeforeAnyParseThereIsNoDocument) {
  const V2rayParser parser;
  EXPECT_EQ(parser.port(), 0);
  EXPECT_EQ(parser.address(), "");
  try {
    (void)parser.json();
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No URL has been parsed. Call parse() first.");
  }
}

TEST(V2rayParser, AFailedParseKeepsThePreviousLink) {
  V2rayParser parser;
  parser.parseNow("trojan://pw@first.example:8443");
  EXPECT_THROW(parser.parseNow("vless://uid@:1"), V2rayParserError);
  EXPECT_EQ(parser.address(), "first.example");
  EXPECT_EQ(parser.port(), 8443);
}

TEST(V2rayParserError, TextForms) {
  EXPECT_EQ(V2rayParserError(V2rayParserErrorType::duplicateOutboundTag).toString(),
            "V2rayParserError: outbound with entered tag is already exists.");
  EXPECT_EQ(V2rayParserError(V2rayParserErrorType::outboundTagNotFound).toString(),
            "V2rayParserError: The outbound with the entered tag could not be found.");
  EXPECT_EQ(toString(V2rayParserErrorType::parseURI), "V2rayParserErrorType.parseURI");
}

}  // namespace
}  // namespace zelk::v2ray
