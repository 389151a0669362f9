/*
 * Turns the sign-in and account calls into backend requests on the shared ApiClientCore.
 * validateCode and getAuthToken use the HTTP client directly and pass the reply to handleResponse,
 * while the others give sendAndUnwrap a function that picks the useful part out of the answer. A
 * failed send differs in type: validateCode lets the HttpFailure through, getAuthToken raises the
 * ApiException mapped from it.
 */
#include "app/core/api/mixins/auth_api_mixin.h"

#include "app/core/api/api_endpoints.h"
#include "app/core/services/logger.h"

#include <stdexcept>

namespace zelk::api {

namespace {

// Prefers the inner object: {"data": {"a": 1}} gives {"a": 1}. An object whose "data" is missing
// or a list comes back whole, and an answer that is no object throws.
Json dataObjectOrAnswer(const Json& answer) {
  if (answer.is_object() && answer.contains("data") && answer["data"].is_object()) {
    return answer["data"];
  }
  if (!answer.is_object()) {
    throw std::runtime_error("Expected a JSON object in the answer");
  }
  return answer;
}

}  // namespace

QCoro::Task<Json> AuthApiMixin::validateCode(QString code, std::optional<QString> nonce) {
  Json body = Json::object();
  body["code"] = code.toStdString();
  // Without a nonce the key is still sent, with the value null.
  body["nonce"] = nonce ? Json(nonce->toStdString()) : Json(nullptr);
  auto request = makeRequest(QStringLiteral("POST"), ApiEndpoints::codesValidate, body);
  std::optional<HttpResponse> response;
  try {
    response = co_await _core.httpClient().send(std::move(request));
  } catch (const HttpFailure& failure) {
    app::Logger::error(QStringLiteral("Code validation failed: ") + failure.toString());
    throw;
  }
  co_return ApiClientCore::handleResponse(*response);
}

QCoro::Task<Json> AuthApiMixin::getAuthToken(QString code, QString deviceId, QString deviceName) {
  Json body = Json::object();
  body["code"] = code.toStdString();
  body["device_id"] = deviceId.toStdString();
  body["device_name"] = deviceName.toStdString();
  body["platform"] = "windows";
  auto request = makeRequest(QStringLiteral("POST"), ApiEndpoints::authToken, body);
  // Makes NetworkTransport write the request once, on a connection of its own; Qt could otherwise
  // repeat it after an early close and ask for a second token.
  request.extras[extra::kNoResendAfterSent] = true;
  std::optional<HttpResponse> response;
  std::shared_ptr<ApiException> mapped;
  try {
    response = co_await _core.httpClient().send(std::move(request));
  } catch (const HttpFailure& failure) {
    app::Logger::error(QStringLiteral("Token request failed: ") + failure.toString());
    mapped = ApiClientCore::handleRequestError(failure);
  }
  // Set only when the send failed. response is empty then, so raise() has to leave before it is
  // dereferenced below.
  if (mapped) {
    mapped->raise();
  }
  co_return ApiClientCore::handleResponse(*response);
}

QCoro::Task<Json> AuthApiMixin::requestTrial(QString deviceId) {
  Json body = Json::object();
  body["device_id"] = deviceId.toStdString();
  auto request = makeRequest(QStringLiteral("POST"), ApiEndpoints::authTrial, body);
  request.extras[extra::kNoResendAfterSent] = true;
  co_return co_await _core.sendAndUnwrap(std::move(request), dataObjectOrAnswer,
                                         QStringLiteral("Trial request failed: "));
}

QCoro::Task<JsonList> AuthApiMixin::getAccountSessions() {
  const auto list = co_await _core.sendAndUnwrap(
      makeRequest(QStringLiteral("GET"), ApiEndpoints::accountSessions),
      [](const Json& answer) {
        if (answer.is_object() && answer.contains("data") && answer["data"].is_array()) {
          // One element that is no object fails the whole call, whereas an answer without a list
          // in "data" yields an empty list.
          for (const auto& element : answer["data"]) {
            if (!element.is_object()) {
              throw std::runtime_error("Expected session objects in the answer");
            }
          }
          return answer["data"];
        }
        return Json::array();
      },
      QStringLiteral("Get account sessions failed: "));
  co_return JsonList(list.begin(), list.end());
}

QCoro::Task<> AuthApiMixin::revokeAccountSession(QString sessionId) {
  const auto path = ApiEndpoints::revokeAccountSession(sessionId);
  // The body of the answer is dropped, so a failure reaches the caller only as an exception.
  co_await _core.sendAndUnwrap(
      makeRequest(QStringLiteral("DELETE"), path), [](const Json&) { return Json(); },
      QStringLiteral("Revoke account session failed: "));
}

QCoro::Task<> AuthApiMixin::qrAuthConfirm(QString token) {
  const auto path = ApiEndpoints::qrAuthConfirm(token);
  co_await _core.sendAndUnwrap(
      makeRequest(QStringLiteral("POST"), path), [](const Json&) { return Json(); },
      QStringLiteral("QR auth confirm failed: "));
}

}  // namespace zelk::api
