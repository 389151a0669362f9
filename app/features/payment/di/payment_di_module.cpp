/*
 * Registers what the payment bloc needs. Both services are built immediately, so the API client
 * must already be obtainable from the container; blocs are built later by the factory, which
 * refers to the container and needs it alive.
 */
#include "app/features/payment/di/payment_di_module.h"

#include "app/core/api/api_client.h"
#include "app/features/payment/mobile_wallet_service.h"
#include "app/features/payment/payment_bloc.h"
#include "app/features/payment/payment_service.h"

namespace zelk::app {

QCoro::Task<> PaymentDiModule::registerIn(di::ServiceLocator& container) {
  container.registerSingleton(std::make_shared<payment::PaymentService>(container.get<api::ApiClient>()));
  // Registered under the interface type, which is what the factory asks for. It is created without
  // a host and therefore reports no wallet.
  container.registerSingleton<payment::MobileWalletService>(std::make_shared<payment::DefaultMobileWalletService>());
  container.registerFactory<payment::PaymentBloc>([&container] {
    return std::make_shared<payment::PaymentBloc>(container.get<payment::PaymentService>(),
                                                  container.get<payment::MobileWalletService>());
  });
  co_return;
}

}  // namespace zelk::app
