/*
 * Checks the diagnostic record, mostly through its JSON form, under a fixed virtual clock. One
 * test sends two exception types through fromException and checks type names, key order and empty
 * fields. Another plants secrets in the URL, headers and bodies of a failed request and searches
 * the whole output for them. The last covers a failure that has no reply, message or body.
 */
#include "app/shared/models/debug_error_info.h"

#include "app/core/api/api_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelk::shared {
namespace {

// There is no deviceManufacturer here, so that field must come out null. The record has no field
// for buildNumber, so the key is ignored and the output stays at 31 entries.
const Json kDevice = {{"appVersion", "0.1.0"}, {"appBuildNumber", "1"},           {"osName", "Windows"},
                      {"osVersion", "22H2"},   {"deviceModel", "Windows 10 Pro"}, {"buildNumber", 19045}};
// serverCountry, assignedIp and torEnabled are absent, which leaves their fields empty.
const Json kContext = {
    {"state", "VpnConnecting"}, {"serverName", "Singapore"}, {"serverId", "worker-sgp-001"}, {"sessionId", "sess-1"}};

class DebugErrorInfoTest : public ::testing::Test {
 protected:
  DebugErrorInfoTest() : _scoped(clock) {
    // The 250 ms show that the timestamp keeps its milliseconds. Since toJson writes local time, a
    // local time here makes the expected text the same in every time zone.
    clock.setNow(QDateTime(QDate(2026, 1, 31), QTime(12, 0, 0, 250), Qt::LocalTime));
  }
  // Must be declared before _scoped: members are built in order and destroyed in reverse, so the
  // clock outlives the override that was given a reference to it.
  time::VirtualClock clock;

 private:
  time::ScopedGlobalClock _scoped;
};

TEST_F(DebugErrorInfoTest, FromExceptionFillsDeviceAndContextAndLeavesTheRestEmpty) {
  const api::NotFoundException notFound(QStringLiteral("gone"), 404, QStringLiteral("not_found"));
  const std::runtime_error plain("boom");
  struct Case {
    const std::exception* error;
    QString type;
    QString message;
  };
  // The first case takes the className route and the second the demangling route. The first
  // message also shows that the exception's text carries a prefix and the status code, not just
  // "gone".
  const Case cases[] = {{&notFound, "NotFoundException", "ApiException: gone (code: 404)"},
                        {&plain, "std::runtime_error", "boom"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.toStdString());
    const auto info = DebugErrorInfo::fromException(*c.error, QStringLiteral("#0 main"), kDevice,
                                                    QStringLiteral("session_creation_error"), kContext);
    EXPECT_EQ(info.errorType, c.type);
    EXPECT_EQ(info.message, c.message);
    const auto json = info.toJson();
    ASSERT_EQ(json.size(), 31u);
    EXPECT_EQ(json.begin().key(), "errorType");
    // end() is one past the last entry, so a single step back gives the key inserted last.
    EXPECT_EQ((--json.end()).key(), "connectionAttempts");
    EXPECT_EQ(json["timestamp"], "2026-01-31T12:00:00.250");
    EXPECT_EQ(json["errorId"], std::to_string(clock.now().toMSecsSinceEpoch()));
    EXPECT_EQ(json["code"], "session_creation_error");
    EXPECT_EQ(json["stackTrace"], "#0 main");
    EXPECT_EQ(json["osVersion"], "22H2");
    EXPECT_EQ(json["serverId"], "worker-sgp-001");
    EXPECT_EQ(json["vpnState"], "VpnConnecting");
    // Absent keys stay empty: no tor flag is not "false", and no manufacturer on this platform.
    EXPECT_TRUE(json["torEnabled"].is_null());
    EXPECT_TRUE(json["deviceManufacturer"].is_null());
    EXPECT_TRUE(json["serverCountry"].is_null());
    for (const char* key : {"requestUrl", "requestMethod", "requestHeaders", "requestBody", "responseStatusCode",
                            "responseHeaders", "responseBody", "additionalContext", "tunnelLogs", "appGroupSnapshot",
                            "vpnFailureReason", "connectionAttempts"}) {
      EXPECT_TRUE(json[key].is_null()) << key;
    }
  }
  // A flag that is present and false has to be kept as false. An empty optional does not compare
  // equal to false, so the check also fails if the flag is lost.
  auto withTor = kContext;
  withTor["torEnabled"] = false;
  EXPECT_EQ(DebugErrorInfo::fromException(plain, std::nullopt, kDevice, std::nullopt, withTor).torEnabled, false);
}

TEST_F(DebugErrorInfoTest, FromRequestErrorKeepsMethodPathAndStatusButNoSecret) {
  api::HttpRequest request;
  request.method = QStringLiteral("POST");
  request.path = QStringLiteral("/api/v1/auth/qr/confirm/qr-secret-token");
  // The URL carries two secrets: the token in the last path segment, which must be masked, and the
  // code in the query, which must be dropped. Host and port have to survive.
  request.uri =
      QUrl(QStringLiteral("https://backend.test:8443/api/v1/auth/qr/confirm/qr-secret-token?code=ZELK-SECRET"));
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer tok-secret"));
  request.headers.set(QStringLiteral("X-Signature"), QStringLiteral("sig-secret"));
  request.body = Json{{"code", "ZELK-SECRET"}, {"password", "pw-secret"}};

  api::HttpFailure failure(api::FailureKind::badResponse, request,
                           QStringLiteral("The request failed with status 401"));
  api::HttpResponse reply;
  reply.statusCode = 401;
  reply.headers.add(QStringLiteral("Set-Cookie"), QStringLiteral("sid=cookie-secret"));
  reply.body = Json{{"access_token", "tok-secret"}};
  failure.response = reply;

  const auto info = DebugErrorInfo::fromRequestError(failure, kDevice, QStringLiteral("vpn_exception"), kContext);
  const auto json = info.toJson();
  EXPECT_EQ(json["errorType"], "HttpFailure (badResponse)");
  EXPECT_EQ(json["requestMethod"], "POST");
  EXPECT_EQ(json["requestUrl"], "https://backend.test:8443/api/v1/auth/qr/confirm/[redacted]");
  EXPECT_EQ(json["responseStatusCode"], 401);
  EXPECT_EQ(json["requestHeaders"]["Authorization"], "[redacted]");
  // Response headers are masked as lists, so the marker is expected inside an array, unlike the
  // request header above.
  EXPECT_EQ(json["responseHeaders"]["Set-Cookie"], Json::array({"[redacted]"}));
  EXPECT_EQ(json["requestBody"], "[redacted]");
  EXPECT_EQ(json["responseBody"], "[redacted]");
  // Searching the whole output also catches a secret that slips into a field without a check of
  // its own, such as the message.
  const auto text = json.dump();
  for (const char* secret :
       {"tok-secret", "sig-secret", "ZELK-SECRET", "pw-secret", "cookie-secret", "qr-secret-token"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(DebugErrorInfoTest, AFailureWithoutReplyOrMessage) {
  api::HttpRequest request;
  request.method = QStringLiteral("GET");
  request.uri = QUrl(QStringLiteral("https://backend.test/api/v1/servers"));
  // No message is passed, so the fallback text is expected below.
  const api::HttpFailure failure(api::FailureKind::connectionError, request);
  // Empty device and context objects are valid input and leave all the fields read from them null.
  const auto json = DebugErrorInfo::fromRequestError(failure, Json::object(), std::nullopt, Json::object()).toJson();
  EXPECT_EQ(json["message"], "Unknown network error");
  // The one response field that is not null without a reply: the headers come out as an empty
  // object.
  EXPECT_EQ(json["responseHeaders"], Json::object());
  EXPECT_TRUE(json["responseStatusCode"].is_null());
  EXPECT_TRUE(json["responseBody"].is_null());
  EXPECT_TRUE(json["requestBody"].is_null());
  EXPECT_EQ(json["requestUrl"], "https://backend.test/api/v1/servers");
  EXPECT_TRUE(json["osName"].is_null());
}

}  // namespace
}  // namespace zelk::shared
