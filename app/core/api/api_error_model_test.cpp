#include "app/core/api/api_client_core.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/api/api_test_support.h"

#include <gtest/gtest.h>

namespace zelk::api {
namespace {

using testing::viewOf;

std::exception_ptr thrown(const std::shared_ptr<ApiException>& error) {
  try {
    error->raise();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

HttpResponse reply(std::optional<int> status, Json body) {
  HttpResponse response;
  response.statusCode = status;
  response.body = std::move(body);
  return response;
}

struct MappingCase {
  const char* name;
  std::optional<int> status;
  Json body;
  QString className;
  std::optional<int> expectedStatus;
  std::optional<QString> code;
  QString message;
  std::optional<Json> errors;
};

TEST(ApiErrorModel, HandleErrorMapsStatusesAndBodies) {
  const auto unknown = QStringLiteral("Unknown error occurred");
  const MappingCase cases[] = {
      {"400 reads as 422",
       400,
       {{"message", "bad input"}},
       "ValidationException",
       422,
       "validation_error",
       "bad input",
       {}},
      {"401", 401, {{"message", "who"}}, "UnauthorizedException", 401, "unauthorized", "who", {}},
      {"403", 403, {{"error", "no"}}, "ForbiddenException", 403, "forbidden", "no", {}},
      {"404", 404, Json::object(), "NotFoundException", 404, "not_found", unknown, {}},
      {"422 keeps errors",
       422,
       {{"message", "bad"}, {"errors", {{"name", {"required"}}}}},
       "ValidationException",
       422,
       "validation_error",
       "bad",
       Json{{"name", {"required"}}}},
      {"429 has no retry-after",
       429,
       {{"message", "slow"}, {"retry_after", 9}},
       "RateLimitException",
       429,
       "rate_limit_exceeded",
       "slow",
       {}},
      {"503", 503, {{"message", "later"}}, "MaintenanceException", 503, "maintenance", "later", {}},
      {"402 keeps error_code",
       402,
       {{"message", "pay"}, {"error_code", "payment_required"}},
       "ServerException",
       402,
       "payment_required",
       "pay",
       {}},
      {"405 falls back to code as text", 405, {{"message", "m"}, {"code", 17}}, "ServerException", 405, "17", "m", {}},
      {"418 without code", 418, {{"message", "teapot"}}, "ServerException", 418, std::nullopt, "teapot", {}},
      {"no status", std::nullopt, {{"message", "x"}}, "ServerException", 0, std::nullopt, "x", {}},
      {"blank message hides error",
       500,
       {{"message", "   "}, {"error", "x"}},
       "ServerException",
       500,
       std::nullopt,
       unknown,
       {}},
      {"object error is rendered",
       500,
       {{"error", {{"reason", "x"}}}},
       "ServerException",
       500,
       std::nullopt,
       "{\"reason\":\"x\"}",
       {}},
      {"number message", 500, {{"message", 5}}, "ServerException", 500, std::nullopt, unknown, {}},
      {"null message gives way to error",
       500,
       {{"message", nullptr}, {"error", "x"}},
       "ServerException",
       500,
       std::nullopt,
       "x",
       {}},
      {"null error_code gives way to code",
       402,
       {{"message", "m"}, {"error_code", nullptr}, {"code", "c"}},
       "ServerException",
       402,
       "c",
       "m",
       {}},
      {"only nulls",
       500,
       {{"message", nullptr}, {"error", nullptr}, {"code", nullptr}},
       "ServerException",
       500,
       std::nullopt,
       unknown,
       {}},
      {"body not an object", 400, "plain text", "ValidationException", 422, "validation_error", unknown, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = viewOf(thrown(ApiClientCore::handleError(reply(c.status, c.body))));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->className, c.className);
    EXPECT_EQ(view->statusCode, c.expectedStatus);
    EXPECT_EQ(view->code, c.code);
    EXPECT_EQ(view->message, c.message);
    EXPECT_EQ(view->errors, c.errors);
    EXPECT_FALSE(view->dataKind.has_value());
  }
}

struct FailureCase {
  const char* name;
  FailureKind kind;
  bool withReply;
  QString message;
  QString className;
  QString expectedMessage;
  std::optional<QString> code;
  bool keepsFailure;
};

TEST(ApiErrorModel, HandleRequestErrorMapsFailureKinds) {
  const FailureCase cases[] = {
      {"connect time-out",
       FailureKind::connectionTimeout,
       false,
       {},
       "TimeoutException",
       "Request timeout",
       "timeout",
       true},
      {"send time-out", FailureKind::sendTimeout, false, {}, "TimeoutException", "Request timeout", "timeout", true},
      {"receive time-out",
       FailureKind::receiveTimeout,
       false,
       {},
       "TimeoutException",
       "Request timeout",
       "timeout",
       true},
      {"bad response with reply",
       FailureKind::badResponse,
       true,
       {},
       "MaintenanceException",
       "down",
       "maintenance",
       false},
      {"bad response without reply",
       FailureKind::badResponse,
       false,
       {},
       "ServerException",
       "Bad response from server",
       std::nullopt,
       true},
      {"cancelled", FailureKind::cancelled, false, {}, "ApiException", "Request cancelled", std::nullopt, true},
      {"connection error",
       FailureKind::connectionError,
       false,
       {},
       "NetworkException",
       "Network connection error",
       std::nullopt,
       true},
      {"bad certificate", FailureKind::badCertificate, false, "cert", "ApiException", "cert", std::nullopt, true},
      {"unknown without message", FailureKind::unknown, false, {}, "ApiException", "Unknown error", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpFailure failure(c.kind, HttpRequest{}, c.message);
    if (c.withReply) {
      failure.response = reply(503, Json{{"message", "down"}});
    }
    const auto view = viewOf(thrown(ApiClientCore::handleRequestError(failure)));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->className, c.className);
    EXPECT_EQ(view->message, c.expectedMessage);
    EXPECT_EQ(view->code, c.code);
    EXPECT_EQ(view->dataKind.has_value(), c.keepsFailure);
  }
}

TEST(ApiErrorModel, TextFormPrintsTheStatusInTheCodePlace) {
  EXPECT_EQ(ApiException(QStringLiteral("x")).toString(), QStringLiteral("ApiException: x (code: null)"));
  EXPECT_EQ(NotFoundException(QStringLiteral("gone"), 404, QStringLiteral("not_found")).toString(),
            QStringLiteral("ApiException: gone (code: 404)"));
}

TEST(ApiEndpoints, IdsArePercentEncodedAsOneSegment) {
  struct Case {
    QString id;
    QString encoded;
  };
  const Case cases[] = {
      {QStringLiteral("acct-1"), QStringLiteral("acct-1")},
      {QStringLiteral("qr.A_b~9"), QStringLiteral("qr.A_b~9")},
      {QStringLiteral("a+b/c=="), QStringLiteral("a%2Bb%2Fc%3D%3D")},
      {QStringLiteral("../admin"), QStringLiteral("..%2Fadmin")},
      {QStringLiteral("a%2Fb"), QStringLiteral("a%252Fb")},
      {QStringLiteral("a?x=1#f"), QStringLiteral("a%3Fx%3D1%23f")},
      {QStringLiteral("a b"), QStringLiteral("a%20b")},
      {QStringLiteral("caf\u00e9"), QStringLiteral("caf%C3%A9")},
      {QString(300, QLatin1Char('a')), QString(300, QLatin1Char('a'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_EQ(ApiEndpoints::revokeAccountSession(c.id), QStringLiteral("/api/v1/account/sessions/") + c.encoded);
    EXPECT_EQ(ApiEndpoints::qrAuthConfirm(c.id), QStringLiteral("/api/v1/auth/qr/confirm/") + c.encoded);
    EXPECT_EQ(ApiEndpoints::terminateSession(c.id),
              QStringLiteral("/api/v1/sessions/") + c.encoded + QStringLiteral("/terminate"));
  }

  // No encoding keeps these one segment of their own.
  for (const auto& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_THROW((void)ApiEndpoints::terminateSession(id), ValidationException);
    EXPECT_THROW((void)ApiEndpoints::qrAuthConfirm(id), ValidationException);
    EXPECT_THROW((void)ApiEndpoints::revokeAccountSession(id), ValidationException);
  }
}

}  // namespace
}  // namespace zelk::api
