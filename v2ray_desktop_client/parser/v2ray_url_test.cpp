/*
 * Checks the documents and stream settings that VlessURL links lead to, and the pruning they
 * depend on. One test compares a whole configuration with a golden file, another looks for
 * unescaped text in the indented output. Two tables pair a link query with the exact compact JSON
 * of its pruned stream settings, one for transports and one for security. Since the comparisons
 * are made on text, a change in key order fails them just as a changed value does. The last tests
 * call removeNulls directly on small values.
 */
#include "v2ray_desktop_client/parser/v2ray_parser.h"
#include "v2ray_desktop_client/parser/vless_url.h"

#include <gtest/gtest.h>

#include <QFile>

namespace zelk::v2ray {
namespace {

// ZELK_SOURCE_DIR has to name the root of the source tree. When it is unset the path starts at
// "/v2ray_desktop_client", and the file is not found there.
QString readTestData(const QString& name) {
  QFile file(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/parser/testdata/" + name);
  // A failed expectation does not stop the test; the text then comes back empty, and the caller's
  // comparison fails as well.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  auto text = QString::fromUtf8(file.readAll());
  // dump writes no line break at the end, while a text file usually has one, so the trailing
  // breaks are cut before comparing.
  while (text.endsWith('\n')) {
    text.chop(1);
  }
  return text;
}

// Compact and pruned, so a table row shows only the keys that were really set, in the order they
// are written.
std::string prunedStream(const V2RayURL& link) { return V2RayURL::removeNulls(link.streamSetting()).dump(); }

// Goes through getFullConfiguration, so the spliced frame, the indentation and the fixed parts are
// all compared, not just the values taken from the link.
TEST(XrayDocument, RealityLinkGivesTheGoldenDocumentByteForByte) {
  const VlessURL link(
      "vless://11111111-2222-3333-4444-555555555555@vpn.example.com:8443?type=tcp&security=reality"
      "&pbk=Zk9yZXZlclB1YmxpY0tleQ&sid=6ba85179e30d4fc2&sni=www.example.org&fp=chrome#Frankfurt%201");
  EXPECT_EQ(link.getFullConfiguration().toStdString(), readTestData("vless_reality.json").toStdString());
}

TEST(XrayDocument, NonAsciiTextIsWrittenAsItIs) {
  const VlessURL link("vless://id@example.com?type=ws&path=%2F%D0%BF%D1%83%D1%82%D1%8C");
  EXPECT_TRUE(link.getFullConfiguration().contains(QString::fromUtf8("\"path\": \"/путь\"")));
}

struct TransportCase {
  // Becomes part of the test's name, so it has to be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  // Placed after the "?" as it stands, so values that need percent-encoding are written encoded
  // here.
  const char* query;
  // The exact compact text expected, key order included.
  const char* stream;
};

// Every case asks for tls, so the host a transport gives back shows as the server name.
const TransportCase kTransportCases[] =
    {
        {"tcp_default", "security=tls&host=h.example",
         R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"allowInsecure":false,"serverName":"h.example","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"tcp_http_lists", "security=tls&headerType=http&host=a.example,b.example&path=/p,/q",
         R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"http","request":{"path":["/p","/q"],"headers":{"Host":["a.example","b.example"],"User-Agent":["Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36","Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"],"Accept-Encoding":["gzip, deflate"],"Connection":["keep-alive"],"Pragma":"no-cache"},"version":"1.1","method":"GET"}}},"tlsSettings":{"allowInsecure":false,"serverName":"a.example","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"tcp_http_without_host_and_path", "security=tls&headerType=http",
         R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"http","request":{"path":["/"],"headers":{"Host":"","User-Agent":["Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36","Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"],"Accept-Encoding":["gzip, deflate"],"Connection":["keep-alive"],"Pragma":"no-cache"},"version":"1.1","method":"GET"}}},"tlsSettings":{"allowInsecure":false,"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"tcp_http_empty_host_and_path", "security=tls&headerType=http&host=&path=",
         R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"http"}},"tlsSettings":{"allowInsecure":false,"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"kcp_seed", "security=tls&type=kcp&host=h.example&seed=s1&headerType=wechat-video", R"({"network":"kcp","security":"tls","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,"downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1,"header":{"type":"wechat-video"},"seed":"s1"},"tlsSettings":{"allowInsecure":false,"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"kcp_empty_seed", "type=kcp&seed=",
         R"({"network":"kcp","security":"","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,"downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1,"header":{"type":"none"}}})"},
        {"ws_without_path", "security=tls&type=ws&host=w.example",
         R"({"network":"ws","security":"tls","wsSettings":{"path":"/","headers":{"Host":"w.example"}},"tlsSettings":{"allowInsecure":false,"serverName":"w.example","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"ws_path", "type=ws&path=/a",
         R"({"network":"ws","security":"","wsSettings":{"path":"/a","headers":{"Host":""}}})"},
        {"http_is_h2", "security=tls&type=http&host=a.example,b.example&path=/h",
         R"({"network":"h2","security":"tls","httpSettings":{"host":["a.example","b.example"],"path":"/h"},"tlsSettings":{"allowInsecure":false,"serverName":"a.example","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"h2_without_host_and_path", "type=h2",
         R"({"network":"h2","security":"","httpSettings":{"host":"","path":"/"}})"},
        {"empty_type_is_tcp", "security=tls&type=&host=h.example",
         R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"allowInsecure":false,"serverName":"h.example","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
        {"xhttp_decoded_path_default_mode", "security=tls&type=xhttp&path=%252Fx%252Fy&host=x.example",
         R"({"network":"xhttp","security":"tls","tlsSettings":{"allowInsecure":false,"serverName":"x.example","show":false,"publicKey":"","shortId":"","spiderX":""},"xhttpSettings":{"path":"/x/y","mode":"auto","host":"x.example"}})"},
        {"xhttp_empty_path", "type=xhttp&path=&mode=packet-up",
         R"({"network":"xhttp","security":"","xhttpSettings":{"path":"/","mode":"packet-up","host":""}})"},
        {"quic", "security=tls&type=quic&quicSecurity=aes-128-gcm&key=k&host=q.example",
         R"({"network":"quic","security":"tls","tlsSettings":{"allowInsecure":false,"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":""},"quicSettings":{"security":"aes-128-gcm","key":"k","header":{"type":"none"}}})"},
        {"grpc_multi", "security=tls&type=grpc&serviceName=svc&mode=multi&host=g.example",
         R"({"network":"grpc","security":"tls","tlsSettings":{"allowInsecure":false,"serverName":"g.example","show":false,"publicKey":"","shortId":"","spiderX":""},"grpcSettings":{"serviceName":"svc","multiMode":true}})"},
        {"grpc_gun", "type=grpc&mode=gun",
         R"({"network":"grpc","security":"","grpcSettings":{"serviceName":"","multiMode":false}})"},
        {"unknown_transport", "type=carrier-pigeon", R"({"network":"carrier-pigeon","security":""})"},
};

// Adds nothing of its own; it only ties the parameter type to the tests that run over the table.
class TransportTable : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportTable, StreamSettings) {
  const auto& c = GetParam();
  // Populating happens in the constructor, so building the link is all the setup a case needs.
  const VlessURL link(QString("vless://id@example.com:443?") + c.query);
  EXPECT_EQ(prunedStream(link), c.stream);
}

// The generator names each test after its row, as in
// Transports/TransportTable.StreamSettings/kcp_seed, so a failure points to the row and not to an
// index.
INSTANTIATE_TEST_SUITE_P(Transports, TransportTable, ::testing::ValuesIn(kTransportCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SecurityCase {
  const char* name;
  const char* query;
  const char* stream;
};

// Apart from "no_security" the rows name no transport, and all of them expect the plain tcp block.
// They show which keys disappear: without fp there is no fingerprint, and an empty alpn is
// dropped, while publicKey, shortId and spiderX stay as "". With security=xtls the name is written
// but neither the tls nor the reality block.
const SecurityCase kSecurityCases[] = {
    {"alpn_list", "security=tls&sni=s.example&alpn=h2,http/1.1&fp=firefox",
     R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"allowInsecure":false,"serverName":"s.example","alpn":["h2","http/1.1"],"fingerprint":"firefox","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
    {"empty_alpn_is_left_out", "security=tls&alpn=",
     R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},"tlsSettings":{"allowInsecure":false,"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":""}})"},
    {"reality_spider", "security=reality&pbk=K&sid=S&spx=%2Fstart",
     R"({"network":"tcp","security":"reality","tcpSettings":{"header":{"type":"none"}},"realitySettings":{"allowInsecure":false,"serverName":"","show":false,"publicKey":"K","shortId":"S","spiderX":"/start"}})"},
    {"no_security", "type=tcp", R"({"network":"tcp","security":"","tcpSettings":{"header":{"type":"none"}}})"},
    {"unknown_security_sets_no_block", "security=xtls",
     R"({"network":"tcp","security":"xtls","tcpSettings":{"header":{"type":"none"}}})"},
};

class SecurityTable : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SecurityTable, StreamSettings) {
  const auto& c = GetParam();
  // These links leave out the port too, which has no effect on the stream settings compared here.
  const VlessURL link(QString("vless://id@example.com?") + c.query);
  EXPECT_EQ(prunedStream(link), c.stream);
}

INSTANTIATE_TEST_SUITE_P(Security, SecurityTable, ::testing::ValuesIn(kSecurityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveNulls, DropsNullsAndWhatEndsUpEmptyButKeepsFalsyValues) {
  // In b, the list d loses its null and its empty map and is then empty itself; with c null as
  // well, b goes entirely. In i the null goes and the last map keeps only k, which leaves
  // [1,{"k":2}].
  const auto input = Json::parse(
      R"({"a":null,"b":{"c":null,"d":[null,{}]},"e":[],"f":"","g":false,"h":0,"i":[null,1,{"j":null,"k":2}]})");
  EXPECT_EQ(V2RayURL::removeNulls(input).dump(), R"({"f":"","g":false,"h":0,"i":[1,{"k":2}]})");
  // When nothing survives, the result is null and not an empty map.
  EXPECT_TRUE(V2RayURL::removeNulls(Json::parse(R"({"a":{"b":null}})")).is_null());
}

// The stream settings depend on this: their constructor sets the slots to null to fix the order,
// and the populate methods fill them later.
TEST(RemoveNulls, AKeyFirstNullKeepsItsPlaceWhenSetLater) {
  Json map = Json::object();
  map["first"] = nullptr;
  map["second"] = 2;
  // Assigning to a key that exists changes its value in place; only a new key is appended at the
  // end.
  map["first"] = 1;
  EXPECT_EQ(V2RayURL::removeNulls(map).dump(), R"({"first":1,"second":2})");
}

}  // namespace
}  // namespace zelk::v2ray
