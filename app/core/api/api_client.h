#pragma once

#include "app/core/api/api_client_core.h"
#include "app/core/api/extra_roots.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/api/mixins/auth_api_mixin.h"
#include "app/core/api/mixins/payment_api_mixin.h"
#include "app/core/api/mixins/referral_api_mixin.h"
#include "app/core/api/mixins/server_api_mixin.h"
#include "app/core/api/mixins/session_api_mixin.h"
#include "app/core/config/app_config.h"
#include "app/core/security/device_fingerprint_service.h"
#include "app/core/security/signing_key_source.h"
#include "foundation/storage/secure_store.h"

namespace zelk::api {

// Where the client talks to.
struct ApiClientSettings {
  QUrl origin;
  // Roots trusted on top of the system's (the stand-in backend's test CA).
  ExtraRoots extraRoots;
  Duration connectTimeout{30000};
  Duration receiveTimeout{30000};

  // The configuration record's origin (app::BackendOrigin); ZELK_API_CA_FILE names a PEM
  // file of extra roots, read by the first request.
  [[nodiscard]] static ApiClientSettings fromEnvironment();
};

// What the client is built from; empty members get the production defaults.
struct ApiClientDependencies {
  std::shared_ptr<storage::SecureStore> secureStore;
  std::shared_ptr<security::DeviceFingerprintService> fingerprint;
  std::shared_ptr<security::SigningKeySource> signingKeySource;
  std::shared_ptr<ConnectivityQuery> connectivity;
  std::shared_ptr<HttpTransport> transport;
  time::Clock* clock = nullptr;
};

// The application's one gateway to the backend.
class ApiClient : public ApiClientCore,
                  public AuthApiMixin,
                  public ServerApiMixin,
                  public SessionApiMixin,
                  public PaymentApiMixin,
                  public ReferralApiMixin {
 public:
  ApiClient(const app::AppConfig& config, ApiClientDependencies dependencies,
            ApiClientSettings settings = ApiClientSettings::fromEnvironment());

  [[nodiscard]] const app::AppConfig& config() const { return _config; }
  [[nodiscard]] static BaseOptions baseOptions(const ApiClientSettings& settings);

 private:
  void _setupInterceptors(ApiClientDependencies& dependencies);

  app::AppConfig _config;
};

}  // namespace zelk::api
