#pragma once

#include "app/core/api/http_client.h"
#include "foundation/storage/secure_store.h"

#include <memory>
#include <optional>

namespace zelk::api {

// Puts the stored bearer token on every request that needs one, holds requests back
// while the start-up check fetches a token, signs the user out when the backend
// reports the session revoked, and on any other 401 of such a request refreshes the
// token once and sends the request once more; a refused code signs the user out.
class AuthInterceptor final : public Interceptor {
 public:
  AuthInterceptor(std::shared_ptr<storage::SecureStore> store, HttpClient& refreshClient,
                  time::Clock& clock = time::Clock::global());

  [[nodiscard]] QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
  [[nodiscard]] QCoro::Task<ResponseStep> onResponse(HttpResponse response) override;
  [[nodiscard]] QCoro::Task<ErrorStep> onError(HttpFailure failure) override;

  [[nodiscard]] static bool shouldSkipAuth(const QString& path);
  // The 401 body's "message", else its "error", as text; empty for a body that is no object.
  [[nodiscard]] static QString revocationReason(const Json& body);

  QCoro::Task<> clearTokens();
  QCoro::Task<> saveTokens(QString token);

  static void startTokenAcquisition();
  static void completeTokenAcquisition();

  static constexpr Duration kGateLimit = std::chrono::seconds(10);

 private:
  [[nodiscard]] QCoro::Task<bool> _attemptTokenRefresh();
  // Refreshes the token and sends the request again through the refresh client; nothing
  // when the refresh or the resend failed.
  [[nodiscard]] QCoro::Task<std::optional<HttpResponse>> _refreshAndResend(HttpRequest request);
  QCoro::Task<> _handleRevocation(Json body);

  std::shared_ptr<storage::SecureStore> _store;
  HttpClient& _refreshClient;
  time::Clock& _clock;
};

}  // namespace zelk::api
