#pragma once

#include "app/core/api/api_client_core.h"

namespace zelk::api {

// The server list.
class ServerApiMixin {
 public:
  explicit ServerApiMixin(ApiClientCore& core) : _core(core) {}

  // GET /servers, with the query {"capabilities": value} only when a value is given.
  [[nodiscard]] QCoro::Task<JsonList> getServers(std::optional<QString> capabilities = std::nullopt);

 private:
  ApiClientCore& _core;
};

}  // namespace zelk::api
