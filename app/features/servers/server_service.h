#pragma once

#include "app/core/api/mixins/server_api_mixin.h"
#include "app/features/servers/random_source.h"
#include "app/features/servers/server.h"
#include "app/features/servers/server_mapper.h"
#include "foundation/time/clock.h"

#include <QCoroTask>
#include <QDateTime>

#include <map>
#include <memory>

namespace zelk::servers {

// The process-wide source of the server list. Lists are cached for 300 s per kind (all or
// Tor only); concurrent callers of one kind share one request; whenever the backend gives
// nothing usable the stale list, else two built-in servers, stand in. Never fails.
//
// Every delivery draws fresh latencies (20..149 ms) and sorts by them; the cache keeps the
// figures drawn at fetch time. A delivered list is shared: never change it in place.
class ServerService {
 public:
  static constexpr time::Duration kCacheLifetime = std::chrono::seconds(300);
  static inline const QString kHiddenServerId = QStringLiteral("worker-sgp-001");

  explicit ServerService(std::shared_ptr<api::ServerApiMixin> api,
                         std::shared_ptr<RandomSource> random = std::make_shared<DefaultRandomSource>(),
                         time::Clock& clock = time::Clock::global());

  [[nodiscard]] QCoro::Task<ServerList> getServers(bool torOnly = false);
  // Forgets both cached lists; a running request still stores its list when it ends.
  void clearCache();

  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace zelk::servers
