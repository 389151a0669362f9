/*
 * Builds the backend client in steps: configuration and one environment variable become settings,
 * settings become base request options, and the dependencies become a transport and a set of
 * interceptors. The constructor depends on that order: the core comes first with its transport,
 * then the mixins that share it, and last the interceptors, which need the core's HTTP clients and
 * clock. Defaults are filled in on the constructor's own copy of the dependencies, so the caller's
 * struct stays as it was.
 */
#include "app/core/api/api_client.h"

#include "app/core/api/interceptors/auth_interceptor.h"
#include "app/core/api/interceptors/network_connectivity_interceptor.h"
#include "app/core/api/interceptors/rate_limit_interceptor.h"
#include "app/core/api/interceptors/retry_interceptor.h"
#include "app/core/api/interceptors/signing_interceptor.h"
#include "app/core/api/network_transport.h"

#include <QProcessEnvironment>

namespace zelk::api {

ApiClientSettings ApiClientSettings::fromEnvironment() {
  ApiClientSettings settings;
  settings.origin = QUrl(app::AppConfig::getConfig().apiBaseUrl);
  const auto env = QProcessEnvironment::systemEnvironment();
  const auto caFile = env.value(QStringLiteral("ZELK_API_CA_FILE"));
  // An unset variable and an empty one both read as an empty string here, and either leaves
  // extraRoots at its default.
  if (!caFile.isEmpty()) {
    settings.extraRoots = ExtraRoots::fromFile(caFile, QStringLiteral("ZELK_API_CA_FILE"));
  }
  return settings;
}

BaseOptions ApiClient::baseOptions(const ApiClientSettings& settings) {
  BaseOptions options;
  options.baseUrl = settings.origin;
  options.connectTimeout = settings.connectTimeout;
  options.receiveTimeout = settings.receiveTimeout;
  options.headers = HttpHeaders{
      {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
      {QStringLiteral("Accept"), QStringLiteral("application/json")},
      {QStringLiteral("X-Client-Type"), QStringLiteral("mobile")},
      {QStringLiteral("X-Platform"), QStringLiteral("windows")},
      {QStringLiteral("X-App-Version"), QStringLiteral("0.1.0")},
  };
  return options;
}

namespace {

// Runs while the base class is still being built, so it is a free function that touches no member
// of the client.
std::shared_ptr<HttpTransport> transportFor(ApiClientDependencies& dependencies, const ApiClientSettings& settings) {
  if (!dependencies.transport) {
    dependencies.transport = std::make_shared<NetworkTransport>(settings.extraRoots);
  }
  return dependencies.transport;
}

}  // namespace

ApiClient::ApiClient(const app::AppConfig& config, ApiClientDependencies dependencies, ApiClientSettings settings)
    : ApiClientCore(baseOptions(settings), transportFor(dependencies, settings),
                    dependencies.clock ? *dependencies.clock : time::Clock::global()),
      AuthApiMixin(static_cast<ApiClientCore&>(*this)),
      ServerApiMixin(static_cast<ApiClientCore&>(*this)),
      SessionApiMixin(static_cast<ApiClientCore&>(*this)),
      PaymentApiMixin(static_cast<ApiClientCore&>(*this)),
      ReferralApiMixin(static_cast<ApiClientCore&>(*this)),
      _config(config) {
  _setupInterceptors(dependencies);
}

// Fills in what the caller left empty, then registers the interceptors. secureStore gets no
// default and is passed on as it came.
void ApiClient::_setupInterceptors(ApiClientDependencies& dependencies) {
  if (!dependencies.connectivity) {
    dependencies.connectivity = std::make_shared<NetworkInformationConnectivity>();
  }
  if (!dependencies.signingKeySource) {
    dependencies.signingKeySource = std::make_shared<security::UnavailableSigningKeySource>();
  }
  if (!dependencies.fingerprint) {
    dependencies.fingerprint = std::make_shared<security::DeviceFingerprintService>();
  }
  auto& main = httpClient();
  main.addInterceptor(std::make_unique<NetworkConnectivityInterceptor>(dependencies.connectivity));
  main.addInterceptor(std::make_unique<RateLimitInterceptor>(clock()));
  main.addInterceptor(
      std::make_unique<SigningInterceptor>(dependencies.fingerprint, dependencies.signingKeySource, clock()));
  // This interceptor is handed the refresh client, which gets no interceptors here; the retry one
  // below holds the very client that owns it.
  main.addInterceptor(std::make_unique<AuthInterceptor>(dependencies.secureStore, refreshHttpClient(), clock()));
  main.addInterceptor(std::make_unique<RetryInterceptor>(main, clock()));
}

}  // namespace zelk::api
