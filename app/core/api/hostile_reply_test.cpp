// Answers no honest server sends, over real TLS on loopback: each ends in a clear failure
// within its deadline while the process stays small.

#include "app/core/api/api_client.h"
#include "app/core/api/api_test_support.h"
#include "app/core/api/bounded_json.h"
#include "app/core/api/network_transport.h"
#include "app/core/api/single_exchange.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/hostile_http/hostile_http_server.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef ZELK_HEAP_FROM_SANITIZER
// The sanitizer's count of bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zelk::api {
namespace {

using namespace std::chrono_literals;
using testing::expectCancelled;
using testing::viewOf;
using zelk::testing::FakeBackend;
using zelk::testing::HostileHttpServer;
using zelk::testing::HostileHttpServerThread;
using zelk::testing::runTask;
using Mode = HostileHttpServer::Mode;

constexpr qint64 kMiB = 1024 * 1024;

QString certFolder() { return QFileInfo(FakeBackend::caFile()).absolutePath(); }

// The process's resident high-water mark, which resetPeak() brings down to what is resident now.
qint64 peakResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const auto& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) {
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
  }
  return -1;
}
qint64 residentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const auto& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) {
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
  }
  return -1;
}
void resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) {
    refs.write("5");
  }
}

// The peak of what the process holds, over its threads, while an exchange runs. Under the
// address sanitizer the resident size also counts freed blocks it keeps back to catch late uses
// (up to 256 MB): there the live heap is sampled instead, every millisecond.
class PeakGrowth {
 public:
  PeakGrowth() {
    resetPeak();
    _residentBefore = residentBytes();
#ifdef ZELK_HEAP_FROM_SANITIZER
    _before = qint64(__sanitizer_get_current_allocated_bytes());
    _peak = _before;
    _sampler = std::thread([this] {
      while (!_stop) {
        const auto now = qint64(__sanitizer_get_current_allocated_bytes());
        qint64 peak = _peak;
        while (now > peak && !_peak.compare_exchange_weak(peak, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
#else
    _before = _residentBefore;
#endif
  }
  ~PeakGrowth() { stop(); }

  // Ends the sampling; the growth of the live heap (or of the resident size without the sanitizer).
  qint64 stop() {
#ifdef ZELK_HEAP_FROM_SANITIZER
    if (_sampler.joinable()) {
      _stop = true;
      _sampler.join();
    }
    return _peak - _before;
#else
    return peakResidentBytes() - _before;
#endif
  }
  // The resident high-water mark's growth, whatever it counts.
  [[nodiscard]] qint64 resident() const { return peakResidentBytes() - _residentBefore; }

 private:
  qint64 _before = 0;
  qint64 _residentBefore = 0;
  std::atomic<qint64> _peak = 0;
  std::atomic<bool> _stop = false;
  std::thread _sampler;
};

struct Outcome {
  std::optional<HttpFailure> failure;
  std::optional<TransportReply> reply;
  double seconds = 0;
  // Of the live heap (see PeakGrowth), and of the resident size.
  qint64 peakGrowth = 0;
  qint64 residentGrowth = 0;
};

Outcome perform(NetworkTransport& transport, const QUrl& origin, bool oneShot, Duration connect = 5s,
                Duration receive = 5s) {
  HttpRequest request;
  request.method = QStringLiteral("POST");
  request.uri = QUrl(origin.toString() + QStringLiteral("/api/v1/codes/validate"));
  request.body = Json{{"code", "ZELK-1"}};
  if (oneShot) {
    request.extras[extra::kNoResendAfterSent] = true;
  }
  Outcome outcome;
  PeakGrowth growth;
  QElapsedTimer timer;
  timer.start();
  try {
    outcome.reply = runTask(transport.perform(request, connect, std::nullopt, receive));
  } catch (const HttpFailure& failure) {
    outcome.failure = failure;
  }
  outcome.seconds = double(timer.elapsed()) / 1000;
  outcome.peakGrowth = growth.stop();
  outcome.residentGrowth = growth.resident();
  return outcome;
}

struct HostileCase {
  const char* name;
  HostileHttpServer::Options options;
  FailureKind kind;
  const char* message;
  double withinSeconds;
  // The whole deadline is these two together.
  Duration connect = 10s;
  Duration receive = 10s;
};

class HostileReplyTest : public ::testing::TestWithParam<bool> {
 protected:
  NetworkTransport transport{NetworkTransport::loadRoots(FakeBackend::caFile())};
};

TEST_P(HostileReplyTest, EndsInAClearFailureWithinItsDeadlineAndStaysSmall) {
  const bool oneShot = GetParam();
  const HostileCase cases[] = {
      {"1 GB announced", {.mode = Mode::sized, .size = 1024 * kMiB}, FailureKind::badResponse, "larger than 4 MB", 15},
      {"1 GB chunked", {.mode = Mode::chunked, .size = 1024 * kMiB}, FailureKind::badResponse, "larger than 4 MB", 15},
      // It never falls silent for the 1.5 s receive limit; only the whole deadline ends it.
      {"a byte every 200 ms",
       {.mode = Mode::trickle, .size = 100'000, .interval = 200ms},
       FailureKind::receiveTimeout,
       "Request timeout",
       4,
       1s,
       1500ms},
      {"closed half way", {.mode = Mode::truncated, .size = 10'000}, FailureKind::connectionError, "", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileHttpServerThread server(c.options, certFolder());
    const auto outcome = perform(transport, server.origin(), oneShot, c.connect, c.receive);
    ASSERT_TRUE(outcome.failure) << "status " << (outcome.reply ? outcome.reply->statusCode : 0) << " body "
                                 << (outcome.reply ? outcome.reply->body.toStdString() : std::string()) << " after "
                                 << outcome.seconds;
    EXPECT_EQ(outcome.failure->kind, c.kind) << outcome.failure->message.toStdString();
    EXPECT_TRUE(outcome.failure->message.contains(QLatin1String(c.message))) << outcome.failure->message.toStdString();
    EXPECT_LT(outcome.seconds, c.withinSeconds);
    EXPECT_LT(outcome.peakGrowth, 96 * kMiB);
    std::printf("[ figures  ] %s, %s: %s after %.2f s, peak grew %.1f MB (resident %.1f MB), server sent %.1f MB\n",
                oneShot ? "one-shot" : "shared", c.name, qPrintable(outcome.failure->message), outcome.seconds,
                double(outcome.peakGrowth) / kMiB, double(outcome.residentGrowth) / kMiB,
                double(server.server().bodyBytesSent()) / kMiB);
  }
}

TEST_P(HostileReplyTest, JustUnderTheLimitIsRead) {
  const bool oneShot = GetParam();
  for (const auto mode : {Mode::sized, Mode::chunked}) {
    HostileHttpServerThread server({.mode = mode, .size = HttpTransport::kMaxBodyBytes}, certFolder());
    const auto outcome = perform(transport, server.origin(), oneShot, 20s, 20s);
    ASSERT_TRUE(outcome.reply) << outcome.failure->message.toStdString();
    EXPECT_EQ(outcome.reply->body.size(), HttpTransport::kMaxBodyBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileReplyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneShot" : "Shared"; });

// The shared transport over both protocols it speaks: an endless body is refused once past the
// limit, and Qt's network thread must not read far ahead of that refusal.
class SharedTransportBounds : public ::testing::TestWithParam<bool> {
 protected:
  NetworkTransport transport{NetworkTransport::loadRoots(FakeBackend::caFile())};
};

// Stops the thread it runs on for a while soon after it is made, as a long layout or a slow
// disk would: meanwhile the network thread reads on, as far as it is let.
class Stall {
 public:
  Stall(std::chrono::milliseconds after, std::chrono::milliseconds length) {
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [length] {
      const auto end = std::chrono::steady_clock::now() + length;
      while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    _timer.start(after);
  }

 private:
  QTimer _timer;
};

TEST_P(SharedTransportBounds, AnEndlessBodyIsRefusedEarlyAndTheProcessStaysSmall) {
  const bool http2 = GetParam();
  const struct {
    const char* name;
    Mode mode;
    bool stall;
  } cases[] = {
      {"1 GB announced", Mode::sized, false},
      {"1 GB of no announced length", Mode::chunked, false},
      {"1 GB of no announced length, the taking thread stalled for 1 s", Mode::chunked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileHttpServerThread server({.mode = c.mode, .size = 1024 * kMiB, .http2 = http2}, certFolder());
    std::optional<Stall> stall;
    if (c.stall) {
      stall.emplace(50ms, 1s);
    }
    const auto outcome = perform(transport, server.origin(), false, 10s, 10s);
    stall.reset();
    ASSERT_TRUE(outcome.failure) << "status " << (outcome.reply ? outcome.reply->statusCode : 0);
    EXPECT_EQ(server.server().http2Connections(), http2 ? 1 : 0);
    EXPECT_EQ(outcome.failure->kind, FailureKind::badResponse) << outcome.failure->message.toStdString();
    EXPECT_TRUE(outcome.failure->message.contains(QLatin1String("larger than 4 MB")))
        << outcome.failure->message.toStdString();
    EXPECT_LT(outcome.seconds, 10.0);
    EXPECT_LT(outcome.peakGrowth, 32 * kMiB);
    // What left the server: the 4 MB taken, Qt's buffer and the kernel's socket buffers.
    EXPECT_LT(server.server().bodyBytesSent(), 48 * kMiB);
    if (http2) {
      // The client lets no more than about one answer's worth be under way at once.
      EXPECT_LE(server.server().largestStreamWindow(), 8 * kMiB);
      EXPECT_LE(server.server().largestConnectionWindow(), 8 * kMiB);
    }
    std::printf(
        "[ figures  ] shared, %s, %s: %s after %.2f s, peak grew %.1f MB (resident %.1f MB), server sent %.1f MB, "
        "largest windows %.2f / %.2f MB\n",
        http2 ? "HTTP/2" : "HTTP/1.1", c.name, qPrintable(outcome.failure->message), outcome.seconds,
        double(outcome.peakGrowth) / kMiB, double(outcome.residentGrowth) / kMiB,
        double(server.server().bodyBytesSent()) / kMiB, double(server.server().largestStreamWindow()) / kMiB,
        double(server.server().largestConnectionWindow()) / kMiB);
  }
}

TEST_P(SharedTransportBounds, ALargeHonestAnswerStillArrivesWhole) {
  const bool http2 = GetParam();
  for (const auto mode : {Mode::sized, Mode::chunked}) {
    SCOPED_TRACE(mode == Mode::sized ? "announced" : "of no announced length");
    for (const qint64 size : {3 * kMiB, HttpTransport::kMaxBodyBytes}) {
      HostileHttpServerThread server({.mode = mode, .size = size, .http2 = http2}, certFolder());
      const auto outcome = perform(transport, server.origin(), false, 20s, 20s);
      ASSERT_TRUE(outcome.reply) << outcome.failure->message.toStdString();
      EXPECT_EQ(server.server().http2Connections(), http2 ? 1 : 0);
      EXPECT_EQ(outcome.reply->statusCode, 200);
      ASSERT_EQ(outcome.reply->body.size(), size);
      EXPECT_TRUE(outcome.reply->body.startsWith("vless://u@h.example:443?type=tcp#x\nvless://"));
      std::printf("[ figures  ] shared, %s, %lld bytes %s: read in %.2f s\n", http2 ? "HTTP/2" : "HTTP/1.1", size,
                  mode == Mode::sized ? "announced" : "unannounced", outcome.seconds);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, SharedTransportBounds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Http2" : "Http1"; });

// A transport that goes away ends what it still carries: the caller hears "Request cancelled"
// at once instead of waiting for ever, and nothing of the transport is touched afterwards.
TEST(NetworkTransportLifetime, DestroyingTheTransportEndsARunningRequestAsCancelled) {
  HostileHttpServerThread server({.mode = Mode::trickle, .size = 100'000, .interval = 50ms}, certFolder());
  auto transport = std::make_unique<NetworkTransport>(NetworkTransport::loadRoots(FakeBackend::caFile()));
  HttpRequest request;
  request.method = QStringLiteral("GET");
  request.uri = QUrl(server.origin().toString() + QStringLiteral("/api/v1/servers"));
  auto pending = testing::track(transport->perform(request, 5s, std::nullopt, 5s));
  QElapsedTimer waited;
  waited.start();
  while (server.server().bodyBytesSent() < 3 && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_GE(server.server().bodyBytesSent(), 3) << "the answer never began";
  EXPECT_FALSE(pending->done);
  transport.reset();
  ASSERT_TRUE(pending->done);
  expectCancelled(pending->error);
  const auto failure = testing::failureOf(pending->error);
  ASSERT_TRUE(failure) << "not an HttpFailure";
  EXPECT_TRUE(failure->requestSent);
}

TEST(OneShotExchange, AChunkSizeNearTwoToTheSixtyThirdIsRefused) {
  NetworkTransport transport{NetworkTransport::loadRoots(FakeBackend::caFile())};
  HostileHttpServerThread server({.mode = Mode::chunkOverflow}, certFolder());
  const auto outcome = perform(transport, server.origin(), true);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, FailureKind::badResponse);
  EXPECT_TRUE(outcome.failure->message.contains(QLatin1String("larger than")))
      << outcome.failure->message.toStdString();
}

TEST(OneShotExchange, LargeBodiesTakeLinearTime) {
  NetworkTransport transport;
  double seconds[2] = {};
  int i = 0;
  for (const qint64 size : {8 * kMiB, 32 * kMiB}) {
    for (const auto mode : {Mode::sized, Mode::chunked}) {
      HostileHttpServerThread server({.mode = mode, .size = size});
      HttpRequest request;
      request.method = QStringLiteral("POST");
      request.uri = QUrl(server.origin().toString() + QStringLiteral("/api/v1/auth/token"));
      QElapsedTimer timer;
      timer.start();
      const auto reply = runTask(SingleExchange::run(request, {}, 5s, std::nullopt, 30s, 64 * kMiB));
      const double taken = double(timer.elapsed()) / 1000;
      EXPECT_EQ(reply.body.size(), size);
      std::printf("[ figures  ] one-shot exchange of %lld MB (%s): %.2f s\n", size / kMiB,
                  mode == Mode::sized ? "sized" : "chunked", taken);
      if (mode == Mode::sized) {
        seconds[i++] = taken;
      }
    }
  }
  // Four times the bytes: far from sixteen times the time.
  EXPECT_LT(seconds[1], seconds[0] * 8 + 0.5);
  EXPECT_LT(seconds[1], 30.0);
}

struct DepthCase {
  const char* name;
  int depth;
  BoundedJson::Outcome outcome;
};

TEST(BoundedJson, RefusesDeepNestingWhileParsing) {
  const DepthCase cases[] = {
      {"at the limit", BoundedJson::kMaxDepth, BoundedJson::Outcome::parsed},
      {"one deeper", BoundedJson::kMaxDepth + 1, BoundedJson::Outcome::tooDeep},
      {"100,000 deep", 100'000, BoundedJson::Outcome::tooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = QByteArray(c.depth, '[') + QByteArray(c.depth, ']');
    const auto result = BoundedJson::parse(text);
    EXPECT_EQ(result.outcome, c.outcome);
  }
  // Objects count as levels too, and a broken text is invalid rather than deep.
  const auto objects = QByteArray(R"({"a":)").repeated(300) + "1" + QByteArray(300, '}');
  EXPECT_EQ(BoundedJson::parse(objects).outcome, BoundedJson::Outcome::tooDeep);
  EXPECT_EQ(BoundedJson::parse("{\"a\": [1, 2").outcome, BoundedJson::Outcome::invalid);
  EXPECT_EQ(BoundedJson::parse(R"({"a":[{"b":null}]})").value, Json::parse(R"({"a":[{"b":null}]})"));
}

// The backend's own answers of 200 KB of brackets: the client refuses them instead of crashing.
TEST(HostileBackend, DeepAnswersAreABadResponse) {
  HostileHttpServerThread server({.mode = Mode::deep}, certFolder());
  ApiClientDependencies deps;
  deps.secureStore = std::make_shared<storage::MemorySecureStore>();
  deps.connectivity = std::make_shared<FixedConnectivity>();
  ApiClientSettings settings;
  settings.origin = server.origin();
  settings.extraRoots = NetworkTransport::loadRoots(FakeBackend::caFile());
  ApiClient client(app::AppConfig::getConfig(), deps, settings);
  // The code check passes the transport's failure on as it is; the token request maps it.
  try {
    (void)runTask(client.validateCode(QStringLiteral("ZELK-1")));
    ADD_FAILURE() << "validateCode took the answer";
  } catch (const HttpFailure& failure) {
    EXPECT_EQ(failure.kind, FailureKind::badResponse);
    EXPECT_TRUE(failure.message.contains(QLatin1String("nested more than 256 levels")));
  }
  std::exception_ptr error;
  try {
    (void)runTask(client.getAuthToken(QStringLiteral("ZELK-1"), QStringLiteral("dev"), QStringLiteral("PC")));
  } catch (...) {
    error = std::current_exception();
  }
  const auto view = viewOf(error);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->message, QStringLiteral("Bad response from server"));
}

}  // namespace
}  // namespace zelk::api
