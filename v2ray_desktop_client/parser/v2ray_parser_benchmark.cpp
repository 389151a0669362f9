// Parse plus document text, per link kind.
#include "v2ray_desktop_client/parser/v2ray_parser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

namespace {

QString b64(const char* text) { return QString::fromLatin1(QByteArray(text).toBase64()); }

void parseAndBuild(benchmark::State& state, const QString& link) {
  for (auto _ : state) {
    zelk::v2ray::V2rayParser parser;
    parser.parseNow(link);
    auto text = parser.json();
    benchmark::DoNotOptimize(text);
  }
}

const QString kVless =
    "vless://11111111-2222-3333-4444-555555555555@vpn.example.com:443?type=tcp&security=reality"
    "&pbk=Zk9yZXZlclB1YmxpY0tleQ&sid=6ba85179e30d4fc2&sni=www.example.org&fp=chrome&flow=xtls-rprx-vision#Frankfurt";
const QString kVmess =
    "vmess://" +
    b64(R"({"v":"2","ps":"x","add":"vm.example.com","port":"443","id":"11111111-2222-3333-4444-555555555555","aid":"0","net":"ws","type":"none","host":"cdn.example.com","path":"/ws","tls":"tls"})");
const QString kTrojan = "trojan://secret@t.example.com:443?type=grpc&serviceName=svc&sni=t.example.com#T";
const QString kShadowsocks = "ss://" + b64("aes-256-gcm:password") + "@s.example.com:8388#S";
const QString kSocks = "socks://" + b64("user:pass") + "@127.0.0.1:1080#P";

}  // namespace

BENCHMARK_CAPTURE(parseAndBuild, vless_reality, kVless);
BENCHMARK_CAPTURE(parseAndBuild, vmess_ws_tls, kVmess);
BENCHMARK_CAPTURE(parseAndBuild, trojan_grpc, kTrojan);
BENCHMARK_CAPTURE(parseAndBuild, shadowsocks, kShadowsocks);
BENCHMARK_CAPTURE(parseAndBuild, socks, kSocks);

BENCHMARK_MAIN();
