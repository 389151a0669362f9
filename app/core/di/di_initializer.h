#pragma once

#include <QCoroTask>
#include <memory>
#include <vector>

#include "app/core/di/core_di_module.h"
#include "app/core/di/di_module.h"
#include "app/features/vpn/di/vpn_di_module.h"

namespace zelk::app {

struct DependencyOptions {
  CoreDiOptions core;
  VpnDiOptions vpn;
};

// Builds the module list and has the aggregator register it.
class DiInitializer {
 public:
  explicit DiInitializer(DependencyOptions options = {}) : _options(std::move(options)) {}

  // Core, VPN, servers, authentication, settings, payment, referral, multi-hop, Tor; the
  // aggregator runs them by priority.
  [[nodiscard]] std::vector<std::shared_ptr<DiModule>> modules() const;
  QCoro::Task<> initialize(di::ServiceLocator& container);

 private:
  DependencyOptions _options;
};

// Fills the process's one container.
QCoro::Task<> configureDependencies(DependencyOptions options = {});

}  // namespace zelk::app
