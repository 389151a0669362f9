#pragma once

#include "app/core/di/di_module.h"

namespace zelk::servers {

// The server-list preloader: no operations yet; nothing looks it up.
class IServerPreloader {
 public:
  virtual ~IServerPreloader() = default;
};
class ServerPreloaderImpl final : public IServerPreloader {};

}  // namespace zelk::servers

namespace zelk::app {

// The server service, the selection holder and the preloader.
class ServersDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 15; }
  [[nodiscard]] const char* name() const override { return "ServersDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app
