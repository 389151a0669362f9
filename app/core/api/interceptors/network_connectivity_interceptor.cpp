/*
 * Asks for the current connection kinds before a request goes on and rejects it if they contain
 * none; otherwise the request passes on.
 */
#include "app/core/api/interceptors/network_connectivity_interceptor.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"

namespace zelk::api {

QCoro::Task<RequestStep> NetworkConnectivityInterceptor::onRequest(HttpRequest request) {
  const auto kinds = co_await _connectivity->checkConnectivity();
  if (kinds.contains(ConnectionKind::none)) {
    app::Logger::error(QStringLiteral("No internet connection available"));
    HttpFailure failure(FailureKind::connectionError, request, QStringLiteral("No internet connection"));
    // The typed exception travels inside the failure and carries no status, since no server
    // answered.
    failure.error = std::make_exception_ptr(
        NoConnectionException(QStringLiteral("No internet connection"), std::nullopt, QStringLiteral("no_connection")));
    co_return Reject{std::move(failure)};
  }
  co_return PassRequest{std::move(request)};
}

}  // namespace zelk::api
