#pragma once

#include "app/core/api/interceptor.h"
#include "app/core/api/interceptors/connectivity_query.h"

#include <memory>

namespace zelk::api {

// First in the chain: with no network the request ends at once, unsent and unretried.
class NetworkConnectivityInterceptor final : public Interceptor {
 public:
  explicit NetworkConnectivityInterceptor(std::shared_ptr<ConnectivityQuery> connectivity)
      : _connectivity(std::move(connectivity)) {}

  [[nodiscard]] QCoro::Task<RequestStep> onRequest(HttpRequest request) override;

 private:
  std::shared_ptr<ConnectivityQuery> _connectivity;
};

}  // namespace zelk::api
