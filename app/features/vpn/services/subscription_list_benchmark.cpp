// Reading a subscription's link list once its body has arrived: 100,000 links, plain and as
// Base64, the way the fetch hands the body on.
#include "app/features/vpn/services/v2ray_subscription_parser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

namespace {

// Also the number of links each pass must find.
constexpr int kLinks = 100000;

// Links of the kinds and lengths a provider's list holds, one a line.
QByteArray list(int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i) {
    switch (i % 3) {
      case 0:
        // %1 becomes `i` padded to twelve digits, the length of a UUID's last group, and both %2
        // become plain `i`: 3 gives "...-000000000003@n3" and "#Node3".
        out += QStringLiteral(
                   "vless://11111111-2222-3333-4444-%1@n%2.example.com:443?type=tcp&security=reality"
                   "&pbk=Zk9yZXZlclB1YmxpY0tleQ&sid=6ba85179&sni=www.example.org&fp=chrome#Node%2")
                   .arg(i, 12, 10, QLatin1Char('0'))
                   .arg(i)
                   .toUtf8();
        break;
      case 1:
        out += QStringLiteral("trojan://secret%1@t%1.example.com:443?type=grpc&serviceName=svc#T%1").arg(i).toUtf8();
        break;
      default:
        out += QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzc3dvcmQ@s%1.example.com:8388#S%1").arg(i).toUtf8();
        break;
    }
    // The line break ends a link for the scanner.
    out += '\n';
  }
  return out;
}

void readList(benchmark::State& state, bool base64) {
  // Built before the timed loop, so making and encoding the list is not measured.
  const QByteArray plain = list(kLinks);
  const QByteArray body = base64 ? plain.toBase64() : plain;
  for (auto _ : state) {
    const QStringList links = zelk::vpn::V2raySubscriptionParser::linksOfList(body);
    // Guards against a fast but incomplete read; after SkipWithError the loop has to be left by
    // hand.
    if (links.size() != kLinks) {
      state.SkipWithError("not every link was read");
      break;
    }
    benchmark::DoNotOptimize(links.constData());
  }
  state.counters["bytes"] = static_cast<double>(body.size());
  // The rate is links times passes per second, and inverting it gives seconds per link: 50 ms a
  // pass would show as 0.5 µs.
  state.counters["s_per_link"] = benchmark::Counter(
      static_cast<double>(kLinks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SubscriptionList100kPlain(benchmark::State& state) { readList(state, false); }
void BM_SubscriptionList100kBase64(benchmark::State& state) { readList(state, true); }
BENCHMARK(BM_SubscriptionList100kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubscriptionList100kBase64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
