/*
 * Assembles the application's nine modules and registers them through an aggregator that lives for
 * one run. initialize fills whichever container it is given, while configureDependencies picks the
 * process-wide one.
 */
#include "app/core/di/di_initializer.h"

#include "app/core/di/di_aggregator.h"
#include "app/features/auth/di/auth_di_module.h"
#include "app/features/multihop/di/multihop_di_module.h"
#include "app/features/payment/di/payment_di_module.h"
#include "app/features/referral/di/referral_di_module.h"
#include "app/features/servers/di/servers_di_module.h"
#include "app/features/settings/di/settings_di_module.h"
#include "app/features/tor/di/tor_di_module.h"

namespace zelk::app {

std::vector<std::shared_ptr<DiModule>> DiInitializer::modules() const {
  // List order counts only between equal priorities: payment and referral both have 100, so
  // payment registers first. Each call makes new module objects.
  return {std::make_shared<CoreDiModule>(_options.core),
          std::make_shared<VpnDiModule>(_options.vpn),
          std::make_shared<ServersDiModule>(),
          std::make_shared<AuthDiModule>(),
          std::make_shared<SettingsDiModule>(),
          std::make_shared<PaymentDiModule>(),
          std::make_shared<ReferralDiModule>(),
          std::make_shared<MultihopDiModule>(),
          std::make_shared<TorDiModule>()};
}

QCoro::Task<> DiInitializer::initialize(di::ServiceLocator& container) {
  DiAggregator aggregator(modules());
  co_await aggregator.registerAll(container);
}

QCoro::Task<> configureDependencies(DependencyOptions options) {
  // The initializer lives in this coroutine's frame, so its options last until the awaited
  // registration ends.
  DiInitializer initializer(std::move(options));
  co_await initializer.initialize(di::ServiceLocator::instance());
}

}  // namespace zelk::app
