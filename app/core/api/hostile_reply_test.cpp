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

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace zelk::api {
namespace {

using namespace std::chrono_literals;
using testing::viewOf;
using zelk::testing::FakeBackend;
using zelk::testing::HostileHttpServer;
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

struct Outcome {
  std::optional<HttpFailure> failure;
  std::optional<TransportReply> reply;
  double seconds = 0;
  qint64 peakGrowth = 0;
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
  resetPeak();
  const auto before = residentBytes();
  QElapsedTimer timer;
  timer.start();
  try {
    outcome.reply = runTask(transport.perform(request, connect, std::nullopt, receive));
  } catch (const HttpFailure& failure) {
    outcome.failure = failure;
  }
  outcome.seconds = double(timer.elapsed()) / 1000;
  outcome.peakGrowth = peakResidentBytes() - before;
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
    HostileHttpServer server(c.options, certFolder());
    const auto outcome = perform(transport, server.origin(), oneShot, c.connect, c.receive);
    ASSERT_TRUE(outcome.failure) << "status " << (outcome.reply ? outcome.reply->statusCode : 0) << " body "
                                 << (outcome.reply ? outcome.reply->body.toStdString() : std::string()) << " after "
                                 << outcome.seconds;
    EXPECT_EQ(outcome.failure->kind, c.kind) << outcome.failure->message.toStdString();
    EXPECT_TRUE(outcome.failure->message.contains(QLatin1String(c.message))) << outcome.failure->message.toStdString();
    EXPECT_LT(outcome.seconds, c.withinSeconds);
    EXPECT_LT(outcome.peakGrowth, 96 * kMiB);
    std::printf("[ figures  ] %s, %s: %s after %.2f s, peak grew %.1f MB, server sent %.1f MB\n",
                oneShot ? "one-shot" : "shared", c.name, qPrintable(outcome.failure->message), outcome.seconds,
                double(outcome.peakGrowth) / kMiB, double(server.bodyBytesSent()) / kMiB);
  }
}

TEST_P(HostileReplyTest, JustUnderTheLimitIsRead) {
  const bool oneShot = GetParam();
  for (const auto mode : {Mode::sized, Mode::chunked}) {
    HostileHttpServer server({.mode = mode, .size = HttpTransport::kMaxBodyBytes}, certFolder());
    const auto outcome = perform(transport, server.origin(), oneShot, 20s, 20s);
    ASSERT_TRUE(outcome.reply) << outcome.failure->message.toStdString();
    EXPECT_EQ(outcome.reply->body.size(), HttpTransport::kMaxBodyBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileReplyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneShot" : "Shared"; });

TEST(OneShotExchange, AChunkSizeNearTwoToTheSixtyThirdIsRefused) {
  NetworkTransport transport{NetworkTransport::loadRoots(FakeBackend::caFile())};
  HostileHttpServer server({.mode = Mode::chunkOverflow}, certFolder());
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
      HostileHttpServer server({.mode = mode, .size = size});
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
  HostileHttpServer server({.mode = Mode::deep}, certFolder());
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
