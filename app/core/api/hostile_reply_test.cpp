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
#include "testing/support/peak_memory.h"
#include "testing/support/task_helpers.h"
#include "testing/support/thread_stall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>

namespace zelk::api {
namespace {

using namespace std::chrono_literals;
using testing::expectCancelled;
using testing::viewOf;
using zelk::testing::FakeBackend;
using zelk::testing::HostileHttpServer;
using zelk::testing::HostileHttpServerThread;
using zelk::testing::PeakGrowth;
using zelk::testing::runTask;
using zelk::testing::Stall;
using Mode = HostileHttpServer::Mode;

constexpr qint64 kMiB = 1024 * 1024;

QString certFolder() { return QFileInfo(FakeBackend::caFile()).absolutePath(); }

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

// Refused is refused: the host's connection is closed instead of read on (and thrown away) in
// the background, for as long as the host keeps sending.
TEST(RefusedAnswers, NothingMoreIsReadAfterTheRefusal) {
  const struct {
    const char* name;
    bool oneShot;
    bool http2;
  } cases[] = {
      {"shared, HTTP/1.1", false, false},
      {"shared, HTTP/2", false, true},
      {"one-shot", true, false},
  };
  NetworkTransport transport{NetworkTransport::loadRoots(FakeBackend::caFile())};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileHttpServerThread server({.mode = Mode::chunked, .size = 1024 * kMiB, .http2 = c.http2}, certFolder());
    const auto outcome = perform(transport, server.origin(), c.oneShot, 10s, 10s);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::badResponse) << outcome.failure->message.toStdString();
    const auto atRefusal = server.server().bodyBytesSent();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1500) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const auto after = server.server().bodyBytesSent() - atRefusal;
    // What was already under way when the refusal came: the kernel's socket buffers at most.
    EXPECT_LT(after, 16 * kMiB);
    std::printf("[ figures  ] %s, 1 GB refused: %.1f MB sent by the refusal, %.1f MB in the 1.5 s after\n", c.name,
                double(atRefusal) / kMiB, double(after) / kMiB);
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
  PeakGrowth growth;
  QElapsedTimer timer;
  timer.start();
  QString message;
  try {
    (void)runTask(client.validateCode(QStringLiteral("ZELK-1")));
    ADD_FAILURE() << "validateCode took the answer";
  } catch (const HttpFailure& failure) {
    message = failure.message;
    EXPECT_EQ(failure.kind, FailureKind::badResponse);
    EXPECT_TRUE(failure.message.contains(QLatin1String("nested more than 256 levels")));
  }
  const double seconds = double(timer.elapsed()) / 1000;
  const auto peak = growth.stop();
  // 200 KB of brackets: nothing of its depth is built, so the process takes in little more.
  EXPECT_LT(peak, 16 * kMiB);
  std::printf("[ figures  ] validateCode, 100,000 levels deep: %s after %.2f s, peak grew %.1f MB (resident %.1f MB)\n",
              qPrintable(message), seconds, double(peak) / kMiB, double(growth.resident()) / kMiB);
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
