/*
 * Tells the container how to build the referral service and its bloc, creating neither at
 * registration.
 */
#include "app/features/referral/di/referral_di_module.h"

#include "app/core/api/api_client.h"
#include "app/features/referral/referral_bloc.h"
#include "app/features/referral/referral_service.h"

namespace zelk::app {

QCoro::Task<> ReferralDiModule::registerIn(di::ServiceLocator& container) {
  // The lambdas keep a reference to the container and look up dependencies when called, so it must
  // outlive them.
  container.registerLazySingleton<referral::ReferralService>(
      [&container] { return std::make_shared<referral::ReferralService>(container.get<api::ApiClient>()); });
  container.registerFactory<referral::ReferralBloc>(
      [&container] { return std::make_shared<referral::ReferralBloc>(container.get<referral::ReferralService>()); });
  co_return;
}

}  // namespace zelk::app
