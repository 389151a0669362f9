#pragma once

#include "app/core/api/mixins/payment_api_mixin.h"
#include "app/features/payment/package.h"

#include <QCoroTask>

#include <memory>

namespace zelk::payment {

// The packages on offer, from the backend or, when it cannot be read, the built-in ones.
class PaymentService {
 public:
  explicit PaymentService(std::shared_ptr<api::PaymentApiMixin> api);

  // Never fails. An empty list from the backend stays empty.
  [[nodiscard]] QCoro::Task<QList<Package>> getPackages();

 private:
  std::shared_ptr<api::PaymentApiMixin> _api;
};

}  // namespace zelk::payment
