/*
 * Exercises BackendService in-process, with no sockets: the helpers build an HttpExchange, pass it
 * to handle and parse the JSON body of the answer. Tests of signed-in routes first trade a code
 * for an access token, which later requests carry as a bearer header. The service keeps sessions
 * and tokens between calls, so calls within a test build on one another, and a test that needs
 * clean state makes a new service. The checks cover both the routes and the contents of the two
 * data files.
 */
#include "testing/fake_backend/backend_service.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace zelk::testing {
namespace {

// A file that does not open is recorded as a failure but does not stop the function; parsing the
// empty text then throws, which ends the test.
Json readData(const char* path) {
  QFile file(QString::fromUtf8(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  return Json::parse(file.readAll().toStdString());
}

Json demoData() { return readData(ZELK_FAKE_BACKEND_DATA); }
Json localRunData() { return readData(ZELK_LOCAL_RUN_DATA); }

// A null body leaves the payload empty, and an empty token leaves out the Authorization header.
// The same text goes into path and rawPath, so pass a path that needs no decoding and has no
// query.
HttpExchange request(const char* method, const char* path, const Json& body = nullptr, const QString& token = {}) {
  HttpExchange exchange;
  exchange.method = QString::fromLatin1(method);
  exchange.path = exchange.rawPath = QString::fromLatin1(path);
  if (!body.is_null()) {
    exchange.body = QByteArray::fromStdString(body.dump());
  }
  if (!token.isEmpty()) {
    exchange.headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token});
  }
  exchange.peerAddress = QStringLiteral("127.0.0.1");
  return exchange;
}

Json bodyOf(const HttpAnswer& answer) { return Json::parse(answer.body.toStdString()); }

// The default device id is the same for each call, so a test that wants a particular device must
// name it.
QString signIn(BackendService& service, const QString& code, const QString& deviceId = QStringLiteral("dev-test")) {
  const auto answer = service.handle(request(
      "POST", "/api/v1/auth/token",
      Json{{"code", code.toStdString()}, {"device_id", deviceId.toStdString()}, {"device_name", "DESKTOP-TEST"}}));
  EXPECT_EQ(answer.status, 200) << code.toStdString() << " " << answer.body.toStdString();
  return QString::fromStdString(bodyOf(answer)["data"].value("access_token", ""));
}

TEST(FakeBackendServerCountTest, GrowsTheListToTheCountWithDistinctServers) {
  const Json data = demoData();
  // The starting length marks where made-up servers begin: entries below it must equal the input,
  // entries from it on are checked for address and country code.
  const auto listed = data["servers"].size();
  const Json grown = BackendService::withServerCount(data, 1000);
  ASSERT_EQ(grown["servers"].size(), 1000u);
  QSet<QString> ids;
  for (std::size_t i = 0; i < grown["servers"].size(); ++i) {
    const auto& server = grown["servers"][i];
    ids.insert(QString::fromStdString(server["id"].get<std::string>()));
    if (i < listed) {
      EXPECT_EQ(server, data["servers"][i]) << "the listed servers come first, unchanged";
    } else {
      EXPECT_EQ(server["public_ip"], "127.0.0.1");
      EXPECT_EQ(server["country_code"].get<std::string>().size(), 2u);
    }
  }
  // The set folds duplicates together, so 1000 entries from 1000 servers means that no id repeats.
  EXPECT_EQ(ids.size(), 1000);
  // Never shrunk.
  EXPECT_EQ(BackendService::withServerCount(data, 1)["servers"].size(), listed);
}

// The refused samples each break one part of the form, such as a missing group, a last group of
// three or five characters, lower case, or a repeated prefix.
TEST(FakeBackendCodesTest, OnlyCodesTheEntryFieldCanProduceFit) {
  const struct {
    const char* code;
    bool fits;
  } cases[] = {
      {"ZELK-DEMO-PREM-2026", true},  {"ZELK-0000-AAAA-9Z9Z", true},  {"ZELK-DEMO-PREMIUM", false},
      {"ZELK-DEMO-PREM-IUM", false},  {"ZELK-demo-prem-2026", false}, {"ZELK-DEMO-PREM-2026X", false},
      {"ZELK-ZELK-PREM-2026", false}, {"ZELK-TRIAL-ABCD1234", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackendService::fitsEntryMask(QString::fromLatin1(c.code)), c.fits) << c.code;
  }
  // main refuses to start on a data file with a code that does not fit, so both files are held to
  // the mask here.
  for (const auto& data : {demoData(), localRunData()}) {
    EXPECT_TRUE(BackendService::codesMisfittingEntryMask(data).isEmpty())
        << BackendService::codesMisfittingEntryMask(data).join(' ').toStdString();
  }
}

TEST(FakeBackendCodesTest, ATrialCodeFitsTheFieldAndSignsInAgain) {
  BackendService service(demoData());
  const auto trial = service.handle(request("POST", "/api/v1/auth/trial", Json{{"device_id", "dev-trial"}}));
  ASSERT_EQ(trial.status, 200);
  const auto code = QString::fromStdString(bodyOf(trial)["data"]["access_code"].get<std::string>());
  EXPECT_TRUE(BackendService::fitsEntryMask(code)) << code.toStdString();
  EXPECT_FALSE(signIn(service, code, QStringLiteral("dev-trial")).isEmpty());
}

// The data a new user meets in the local run.
class LocalRunDataTest : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so sign-ins and revocations in one test do
  // not show in the next.
  BackendService service{localRunData()};
};

TEST_F(LocalRunDataTest, ServesARealisticListWithFullAndHiddenServers) {
  const QString token = signIn(service, QStringLiteral("ZELK-DEMO-BASC-2026"));
  const auto answer = service.handle(request("GET", "/api/v1/servers", nullptr, token));
  ASSERT_EQ(answer.status, 200);
  const auto servers = bodyOf(answer)["data"]["servers"];
  QSet<QString> countries;
  int shown = 0, premium = 0, free = 0;
  bool hidden = false;
  for (const auto& server : servers) {
    // Skipped before the counting, so the totals below cover only servers that a user sees.
    if (server["id"] == "worker-sgp-001") {
      hidden = true;  // the client drops this one
      continue;
    }
    ++shown;
    countries.insert(QString::fromStdString(server["country_code"].get<std::string>()));
    const auto& caps = server["capabilities"];
    // The array holds JSON values, so the text is wrapped in Json to compare like with like.
    const bool isPremium = std::find(caps.begin(), caps.end(), Json("premium")) != caps.end();
    ++(isPremium ? premium : free);
    // Holds in both directions: a premium server must score above 80, and a server at exactly 80
    // must not be premium.
    EXPECT_EQ(isPremium, server["performance_score"].get<double>() > 80) << server["id"];
    EXPECT_FALSE(server.contains("full")) << "the capacity mark stays inside the stand-in";
  }
  EXPECT_TRUE(hidden);
  EXPECT_GT(shown, 30);
  EXPECT_GE(countries.size(), 25);
  EXPECT_GT(premium, 5);
  EXPECT_GT(free, 5);

  // Each create on a stand-in of its own: the session rate limit stays out of the way.
  const Json data = localRunData();
  int full = 0;
  for (const auto& server : data["servers"]) {
    BackendService fresh(data);
    const auto create = fresh.handle(request("POST", "/api/v1/sessions/create",
                                             Json{{"code", "ZELK-DEMO-BASC-2026"}, {"server_id", server["id"]}},
                                             signIn(fresh, QStringLiteral("ZELK-DEMO-BASC-2026"))));
    // A 400 counts as a full server only with the capacity error code; any other answer must be
    // 200, so an unrelated refusal fails the test.
    if (create.status == 400) {
      EXPECT_EQ(bodyOf(create)["error"]["code"], "SERVER_AT_CAPACITY");
      ++full;
    } else {
      EXPECT_EQ(create.status, 200) << server["id"] << " " << create.body.toStdString();
    }
  }
  // The range keeps some full servers in the list to try out while most of it stays usable.
  EXPECT_GE(full, 2);
  EXPECT_LE(full, 5);
}

TEST_F(LocalRunDataTest, ThePremiumCodeHasASecondDeviceToLogOut) {
  const QString token = signIn(service, QStringLiteral("ZELK-DEMO-PREM-2026"));
  auto list = bodyOf(service.handle(request("GET", "/api/v1/account/sessions", nullptr, token)))["data"];
  ASSERT_EQ(list.size(), 2u);
  // The order of the list is not relied on; the entry that is not current is the one to revoke.
  const auto other = list[0]["is_current"] == true ? list[1] : list[0];
  EXPECT_EQ(other["is_current"], false);
  EXPECT_EQ(other["device_name"], "LAPTOP-HOME");
  const std::string path = "/api/v1/account/sessions/" + other["id"].get<std::string>();
  auto revoke = request("DELETE", path.c_str(), nullptr, token);
  revoke.rawPath = revoke.path;
  EXPECT_EQ(service.handle(revoke).status, 200);
  list = bodyOf(service.handle(request("GET", "/api/v1/account/sessions", nullptr, token)))["data"];
  int revoked = 0;
  for (const auto& item : list) {
    revoked += item["is_revoked"] == true ? 1 : 0;
  }
  // A revoked session stays in the list with its mark set, and exactly one mark shows that the
  // session making the request was left alone.
  EXPECT_EQ(revoked, 1);
  // A basic code has no other device.
  const QString basic = signIn(service, QStringLiteral("ZELK-DEMO-BASC-2026"));
  EXPECT_EQ(bodyOf(service.handle(request("GET", "/api/v1/account/sessions", nullptr, basic)))["data"].size(), 1u);
}

TEST_F(LocalRunDataTest, TheRevokedDeviceCodeSignsInAndIsThenRefusedAsRevoked) {
  // The sign-in itself succeeds; the refusal comes when the token is first used.
  const QString token = signIn(service, QStringLiteral("ZELK-DEMO-RVKD-2026"));
  ASSERT_FALSE(token.isEmpty());
  const auto answer = service.handle(request("GET", "/api/v1/servers", nullptr, token));
  EXPECT_EQ(answer.status, 401);
  EXPECT_NE(bodyOf(answer)["message"].get<std::string>().find("revoked"), std::string::npos);
  // Signing in again gives a new session, logged out the same way.
  EXPECT_EQ(service.handle(request("GET", "/api/v1/servers", nullptr, signIn(service, "ZELK-DEMO-RVKD-2026"))).status,
            401);
}

TEST_F(LocalRunDataTest, TheExpiredCodeIsRefusedWithItsReason) {
  const auto answer =
      service.handle(request("POST", "/api/v1/codes/validate", Json{{"code", "ZELK-DEMO-EXPD-2026"}, {"nonce", "n"}}));
  const auto body = bodyOf(answer);
  // The refusal is read from the body's valid and reason fields, not from the HTTP status.
  EXPECT_EQ(body["data"]["valid"], false);
  EXPECT_EQ(body["data"]["reason"], "expired");
}

}  // namespace
}  // namespace zelk::testing
