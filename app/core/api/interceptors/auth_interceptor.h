#pragma once

#include "app/core/api/http_client.h"
#include "foundation/storage/secure_store.h"

#include <memory>

namespace zelk::api {

// Puts the stored bearer token on every request that needs one, holds requests back
// while the start-up check fetches a token, signs the user out when the backend
// reports the session revoked, and refreshes the token for a failed 401.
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
  QCoro::Task<> _handleRevocation(Json body);

  std::shared_ptr<storage::SecureStore> _store;
  HttpClient& _refreshClient;
  time::Clock& _clock;
};

}  // namespace zelk::api
