#pragma once

#include "app/core/api/api_client_core.h"

namespace zelk::api {

// Payment packages.
class PaymentApiMixin {
 public:
  explicit PaymentApiMixin(ApiClientCore& core) : _core(core) {}

  // GET /payment/packages; the status is not examined. Failures are logged and rethrown unchanged.
  [[nodiscard]] QCoro::Task<JsonList> getPackages();

 private:
  ApiClientCore& _core;
};

}  // namespace zelk::api
