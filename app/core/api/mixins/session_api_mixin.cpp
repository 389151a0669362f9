/*
 * Creates and ends VPN sessions over the HTTP client and turns failures into ApiException. Both
 * methods record a failure in error and raise it after the try block, so that their own catch
 * clauses do not handle it a second time. Creation is marked against resending and logs its
 * failures; termination allows a retry, waits once on status 429 and logs nothing here.
 */
#include "app/core/api/mixins/session_api_mixin.h"

#include "app/core/api/api_endpoints.h"
#include "app/core/services/logger.h"

namespace zelk::api {

namespace {

// A string comes back without quotes and other values as their JSON text, so a code of 42 reads
// "42". A missing or null value gives the fallback.
QString textOr(const Json& object, const char* key, const QString& fallback) {
  if (object.contains(key) && object[key].is_string()) {
    return QString::fromStdString(object[key].get<std::string>());
  }
  if (object.contains(key) && !object[key].is_null()) {
    return QString::fromStdString(object[key].dump());
  }
  return fallback;
}

// 404 counts as done, since a session that is not found needs no ending.
bool isAccepted(int status) { return status == 200 || status == 204 || status == 404; }

// Reads the first header value as whole seconds: "5" gives 5 s and "120" is cut to 60 s. No
// header, "0", a negative number or an HTTP date gives the 2 s default.
Duration retryAfterOf(const HttpResponse& response) {
  const auto values = response.headers.values(QStringLiteral("retry-after"));
  if (!values.isEmpty()) {
    bool ok = false;
    const auto seconds = values.first().trimmed().toLongLong(&ok);
    if (ok && seconds > 0) {
      return std::min<Duration>(std::chrono::seconds(seconds), SessionApiMixin::kMaxRetryAfter);
    }
  }
  return SessionApiMixin::kTerminateRetryDelay;
}

}  // namespace

QCoro::Task<Json> SessionApiMixin::createSession(CreateSessionRequest args) {
  Json body = Json::object();
  body["code"] = args.code.toStdString();
  body["peer_public_key"] = args.peerPublicKey.toStdString();
  body["exit_id"] = args.exitId.toStdString();
  body["server_id"] = args.serverId.toStdString();
  body["client_info"] = args.clientInfo;
  body["use_tor"] = args.useTor;
  if (args.hopConfig) {
    body["hop_config"] = *args.hopConfig;
  }
  // Absent and false look the same to the backend: the key is sent only for true.
  if (args.antiBlocking.value_or(false)) {
    body["antiblocking"] = true;
  }
  auto request = makeRequest(QStringLiteral("POST"), ApiEndpoints::sessionsCreate, body);
  request.extras[extra::kNoResendAfterSent] = true;

  std::shared_ptr<ApiException> error;
  QString logged;
  try {
    const auto response = co_await _core.httpClient().send(std::move(request));
    const auto& answer = response.body;
    const int status = response.statusCode.value_or(0);
    // An envelope refusal is read from the body whatever the HTTP status, so a 403 with
    // {"success": false, "error": {...}} keeps the code given in "error".
    const bool envelopeFailure = answer.is_object() && answer.contains("success") && answer["success"] == false;
    if (status >= 400 && !envelopeFailure) {
      // Not the refusal envelope: keep the status and code the reply carries.
      error = ApiClientCore::handleError(response);
    } else if (!answer.is_object()) {
      error = std::make_shared<ApiException>(QStringLiteral("Invalid session response format"));
    } else if (!envelopeFailure) {
      if (answer.contains("data")) {
        co_return answer;
      }
      // An object without "data" is taken as the data itself: {"id": 7} becomes {"success": true,
      // "data": {"id": 7}}.
      Json wrapped = Json::object();
      wrapped["success"] = true;
      wrapped["data"] = answer;
      co_return wrapped;
    } else if (!answer.contains("error") || !answer["error"].is_object()) {
      error = std::make_shared<ApiException>(QStringLiteral("Session creation failed"));
    } else {
      const auto& failure = answer["error"];
      const auto code = textOr(failure, "code", QStringLiteral("unknown_error"));
      const auto message = textOr(failure, "message", QStringLiteral("Request failed"));
      // Comes from the error object, not from the HTTP status; 0 when missing or not a number.
      const int failureStatus =
          failure.contains("status_code") && failure["status_code"].is_number() ? failure["status_code"].get<int>() : 0;
      if (code == QLatin1String("RATE_LIMITED") || failureStatus == 429) {
        Json errors = Json::object();
        errors["retry_after"] = failure.contains("retry_after") ? failure["retry_after"] : Json(nullptr);
        error = std::make_shared<ApiException>(message, failureStatus, code, errors);
      } else {
        error = std::make_shared<ApiException>(message, failureStatus, code);
      }
    }
  } catch (const HttpFailure& failure) {
    logged = failure.toString();
    error = ApiClientCore::handleRequestError(failure);
  } catch (const ApiException& e) {
    app::Logger::error(QStringLiteral("Error creating session"), e.toString());
    // Already logged above, so it leaves from here and skips the logging at the end.
    e.raise();
  } catch (const std::exception& e) {
    logged = QString::fromUtf8(e.what());
    error = std::make_shared<ApiException>(logged);
  }
  if (logged.isEmpty()) {
    logged = error->toString();
  }
  app::Logger::error(QStringLiteral("Error creating session"), logged);
  error->raise();
}

QCoro::Task<> SessionApiMixin::terminateSession(QString sessionId, QString reason) {
  const auto path = ApiEndpoints::terminateSession(sessionId);
  Json body = Json::object();
  body["reason"] = reason.toStdString();
  auto request = makeRequest(QStringLiteral("POST"), path, body);
  request.extras[extra::kMaxRetries] = 1;
  request.extras[extra::kRetryDelay] = kTerminateRetryDelay;
  request.sendTimeout = kTerminateTimeout;
  request.receiveTimeout = kTerminateTimeout;

  std::shared_ptr<ApiException> error;
  try {
    // Not moved from, because a 429 needs the request again.
    auto response = co_await _core.httpClient().send(request);
    int status = response.statusCode.value_or(0);
    if (status == 429) {
      // When pause() gives false the call ends as cancelled; the throw lands in the HttpFailure
      // clause below.
      if (!co_await _core.pause(retryAfterOf(response))) {
        throw HttpFailure(FailureKind::cancelled, request, QStringLiteral("Request cancelled"));
      }
      auto again = request;
      // Replaces the whole set of extras, so the second send asks for no retries; another 429 is
      // then an error.
      again.extras = {{extra::kMaxRetries, 0}};
      response = co_await _core.httpClient().send(again);
      status = response.statusCode.value_or(0);
      if (!isAccepted(status)) {
        error = ApiClientCore::handleError(response);
      }
    } else if (!isAccepted(status)) {
      error = ApiClientCore::handleError(response);
    }
  } catch (const HttpFailure& failure) {
    error = ApiClientCore::handleRequestError(failure);
  } catch (const ApiException& e) {
    e.raise();
  } catch (const std::exception& e) {
    error = std::make_shared<ApiException>(QString::fromUtf8(e.what()));
  }
  if (error) {
    error->raise();
  }
}

}  // namespace zelk::api
