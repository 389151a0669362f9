/*
 * Attaches the stored bearer token on the way out and deals with 401 answers on the way back,
 * whether they arrive as responses or as failures. Both paths look for a revocation first, which
 * clears the token and notifies; otherwise they may trade the stored access code for a new token
 * and resend once, marked as a retry. The store is the shared state: the refresh writes the token
 * there and the resend reads it back. A token acquisition that is started must also be completed,
 * or requests wait out the limit.
 */
#include "app/core/api/interceptors/auth_interceptor.h"

#include "app/core/api/interceptors/auth_failure_notifier.h"
#include "app/core/api/interceptors/token_acquisition_gate.h"
#include "app/core/services/logger.h"

namespace zelk::api {

namespace {

const QString kAccessToken = QStringLiteral("access_token");
const QString kAccessCode = QStringLiteral("access_code");
const QString kSessionId = QStringLiteral("session_id");
const QString kDeviceId = QStringLiteral("zelk_device_fingerprint_v1");
const QString kAuthorization = QStringLiteral("Authorization");

// A value that is no string becomes its JSON text, so a search for a word also reaches nested
// values: {"code":"revoked"} still contains revoked.
QString textOf(const Json& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  return QString::fromStdString(value.dump());
}

}  // namespace

// The refresh client and the clock are held by reference and must outlive this object.
AuthInterceptor::AuthInterceptor(std::shared_ptr<storage::SecureStore> store, HttpClient& refreshClient,
                                 time::Clock& clock)
    : _store(std::move(store)), _refreshClient(refreshClient), _clock(clock) {}

void AuthInterceptor::startTokenAcquisition() { TokenAcquisitionGate::instance().start(); }
void AuthInterceptor::completeTokenAcquisition() { TokenAcquisitionGate::instance().complete(); }

bool AuthInterceptor::shouldSkipAuth(const QString& path) {
  static const QStringList kSkip = {QStringLiteral("/api/v1/codes/validate"), QStringLiteral("/api/v1/health"),
                                    QStringLiteral("/api/v1/auth/register"), QStringLiteral("/api/v1/auth/token")};
  for (const auto& skip : kSkip) {
    if (path.contains(skip)) {
      return true;
    }
  }
  return false;
}

QString AuthInterceptor::revocationReason(const Json& body) {
  if (!body.is_object()) {
    return {};
  }
  // A null field counts as absent.
  for (const char* key : {"message", "error"}) {
    // The first key with a value decides, even if it says nothing of a revocation: message "nope"
    // with error "revoked" gives "nope".
    if (const auto it = body.find(key); it != body.end() && !it->is_null()) {
      return textOf(*it);
    }
  }
  return {};
}

// Only the access token goes; the access code, session id and device id stay, so a later refresh
// can still use the code.
QCoro::Task<> AuthInterceptor::clearTokens() { co_await _store->remove(kAccessToken); }

QCoro::Task<> AuthInterceptor::saveTokens(QString token) { co_await _store->write(kAccessToken, token); }

QCoro::Task<RequestStep> AuthInterceptor::onRequest(HttpRequest request) {
  // Exempt requests pass before the gate: the token request is among them, and would otherwise
  // wait for the very acquisition it serves.
  if (shouldSkipAuth(request.path)) {
    co_return PassRequest{std::move(request)};
  }
  // The token is read after the wait, so one stored meanwhile is used. When the limit runs out
  // first, the request goes on with whatever the store holds.
  co_await TokenAcquisitionGate::instance().wait(kGateLimit, _clock);
  const auto token = co_await _store->read(kAccessToken);
  if (token && !token->isEmpty()) {
    request.headers.set(kAuthorization, QStringLiteral("Bearer ") + *token);
  } else {
    // A resend must not carry a token that was deleted since the first send.
    request.headers.remove(kAuthorization);
  }
  co_return PassRequest{std::move(request)};
}

QCoro::Task<> AuthInterceptor::_handleRevocation(Json body) {
  if (revocationReason(body).contains(QLatin1String("revoked"))) {
    // The token goes first, so that a listener reacting to the message no longer finds it in the
    // store.
    co_await clearTokens();
    AuthFailureNotifier::instance().notify(AuthFailureNotifier::kSessionRevoked);
  }
}

QCoro::Task<ResponseStep> AuthInterceptor::onResponse(HttpResponse response) {
  if (response.statusCode != 401) {
    co_return PassResponse{std::move(response)};
  }
  // This comes before any refresh, which would otherwise ask for a new token for a session the
  // backend has ended.
  if (revocationReason(response.body).contains(QLatin1String("revoked"))) {
    co_await _handleRevocation(response.body);
    co_return PassResponse{std::move(response)};
  }
  // Any other 401 of a request that carried a bearer means the backend no longer knows
  // the token (it expired, or the backend forgot it): one refresh and one resend, or the
  // user stays stuck with a valid code. Without a bearer there was nothing to forget (a
  // revoked session's token is already gone); exempt paths are the sign-in itself.
  if (!response.request.headers.contains(kAuthorization) || shouldSkipAuth(response.request.path) ||
      extraAs<bool>(response.request.extras, extra::kIsRetry).value_or(false)) {
    co_return PassResponse{std::move(response)};
  }
  if (auto resent = co_await _refreshAndResend(response.request)) {
    co_return PassResponse{std::move(*resent)};
  }
  co_return PassResponse{std::move(response)};
}

QCoro::Task<std::optional<HttpResponse>> AuthInterceptor::_refreshAndResend(HttpRequest request) {
  if (!co_await _attemptTokenRefresh()) {
    co_return std::nullopt;
  }
  const auto token = co_await _store->read(kAccessToken);
  if (!token || token->isEmpty()) {
    co_return std::nullopt;
  }
  request.headers.set(kAuthorization, QStringLiteral("Bearer ") + *token);
  // Both answer handlers refuse to refresh for a request with this mark, which keeps a second 401
  // from starting another round.
  request.extras[extra::kIsRetry] = true;
  QString error;
  try {
    co_return co_await _refreshClient.send(request);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  app::Logger::error(QStringLiteral("Failed to retry request after token refresh"), error);
  co_return std::nullopt;
}

// The counterpart of onResponse for a 401 inside a failure; a successful resend settles the chain,
// so the caller sees a response.
QCoro::Task<ErrorStep> AuthInterceptor::onError(HttpFailure failure) {
  if (!failure.response || failure.response->statusCode != 401) {
    co_return PassFailure{std::move(failure)};
  }
  if (revocationReason(failure.response->body).contains(QLatin1String("revoked"))) {
    co_await _handleRevocation(failure.response->body);
    co_return PassFailure{std::move(failure)};
  }
  if (extraAs<bool>(failure.request.extras, extra::kIsRetry).value_or(false)) {
    co_return PassFailure{std::move(failure)};
  }
  if (auto resent = co_await _refreshAndResend(failure.request)) {
    co_return Settle{std::move(*resent)};
  }
  co_return PassFailure{std::move(failure)};
}

// True means a new token is in the store. After a refusal, an unusable answer or a missing access
// code the token is removed and a message sent; after a network error the token stays and no
// message goes out, so a later 401 can try again.
QCoro::Task<bool> AuthInterceptor::_attemptTokenRefresh() {
  auto& notifier = AuthFailureNotifier::instance();
  try {
    const auto code = co_await _store->read(kAccessCode);
    if (!code) {
      co_await clearTokens();
      notifier.notify(AuthFailureNotifier::kNoAccessCode);
      co_return false;
    }
    const auto deviceId = co_await _store->read(kDeviceId);
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/api/v1/auth/token");
    Json body = Json::object();
    body["code"] = code->toStdString();
    if (deviceId) {
      body["device_id"] = deviceId->toStdString();
    }
    request.body = body;
    bool refreshed = false;
    bool expired = false;
    try {
      const auto response = co_await _refreshClient.send(request);
      // The backend answers a refused code with 401 or 403, which arrive as responses.
      expired = response.statusCode == 401 || response.statusCode == 403;
      if (response.statusCode == 200 || response.statusCode == 201) {
        const auto& answer = response.body;
        // The fields may sit under "data" or at the top level: {"data":{"access_token":"a"}} and
        // {"access_token":"a"} are both read.
        const Json data = answer.is_object() && answer.contains("data") ? answer["data"] : answer;
        if (data.is_object() && data.contains("access_token") && data["access_token"].is_string()) {
          co_await saveTokens(QString::fromStdString(data["access_token"].get<std::string>()));
          if (data.contains("session_id") && data["session_id"].is_string()) {
            co_await _store->write(kSessionId, QString::fromStdString(data["session_id"].get<std::string>()));
          }
          refreshed = true;
        }
      }
    } catch (const HttpFailure& failure) {
      // Without a response the status is empty and equals neither 401 nor 403, so the failure
      // counts as a network error.
      const auto status = failure.response ? failure.response->statusCode : std::nullopt;
      if (status == 401 || status == 403) {
        // co_await is not allowed inside a catch handler, so only the flag is set here and the
        // token is cleared below.
        expired = true;
      } else {
        app::Logger::error(QStringLiteral("Network error during JWT refresh"), failure.toString());
        co_return false;
      }
    }
    if (expired) {
      co_await clearTokens();
      notifier.notify(AuthFailureNotifier::kAccessCodeExpired);
      co_return false;
    }
    if (!refreshed) {
      co_await clearTokens();
      notifier.notify(AuthFailureNotifier::kSessionExpired);
    }
    co_return refreshed;
  } catch (...) {
    app::Logger::error(QStringLiteral("Unexpected error during JWT refresh"));
    co_return false;
  }
}

}  // namespace zelk::api
