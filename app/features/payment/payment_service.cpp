/*
 * Fetches the backend's records, has PaymentAdapter reshape them and reads each into a Package; if
 * a step throws a standard or API exception, the built-in packages are returned instead.
 */
#include "app/features/payment/payment_service.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"
#include "app/features/payment/payment_adapter.h"

#include <exception>

namespace zelk::payment {

PaymentService::PaymentService(std::shared_ptr<api::PaymentApiMixin> api) : _api(std::move(api)) {}

QCoro::Task<QList<Package>> PaymentService::getPackages() {
  auto api = _api;
  QString failure;
  try {
    const auto records = co_await api->getPackages();
    QList<Package> packages;
    for (const auto& record : PaymentAdapter::transformPackageList(records)) {
      packages.append(Package::fromJson(record));
    }
    co_return packages;
  } catch (const api::ApiException& error) {
    failure = error.toString();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // Success returns inside the try, so reaching this point means a failure; packages read before
  // it are dropped.
  app::Logger::error(QStringLiteral("Error fetching packages from backend"), failure);
  co_return Package::getMockPackages();
}

}  // namespace zelk::payment
