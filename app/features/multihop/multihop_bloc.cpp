/*
 * Turns the stored hop ids into full server records and publishes them as one state. A load event
 * reads the selection, waits for the server list, then matches ids against it. If anything throws,
 * the error is logged and the previous state stays.
 */
#include "app/features/multihop/multihop_bloc.h"

#include "app/core/services/logger.h"
#include "foundation/di/service_locator.h"

#include <map>

namespace zelk::multihop {

MultihopBloc::MultihopBloc(std::shared_ptr<MultihopRepository> repository,
                           std::shared_ptr<servers::ServerService> serverService)
    : Bloc(QStringLiteral("MultihopBloc"), MultihopState{}),
      _repository(std::move(repository)),
      _serverService(serverService ? std::move(serverService)
                                   : di::ServiceLocator::instance().get<servers::ServerService>()) {
  // The lambdas only pass on the member's task and are not coroutines themselves, so no suspended
  // frame depends on their captures.
  on<LoadMultihop>([this](LoadMultihop event) { return _onLoad(event); });
  on<UpdateSelection>([this](UpdateSelection event) { return _onUpdate(event); });
}

QCoro::Task<> MultihopBloc::_onLoad(LoadMultihop) {
  // Taken before the wait and tested after it, so that a bloc that is gone by then is not touched
  // by emit. The two shared pointers are copied for the same reason.
  const auto guard = this->guard();
  const auto repository = _repository;
  const auto serverService = _serverService;
  try {
    const auto selection = repository->load();
    const auto list = co_await serverService->getServers();
    if (!guard) {
      co_return;
    }
    std::map<QString, servers::Server> byId;
    if (list) {
      for (const auto& server : *list) {
        // If an id occurs twice in the list, the later server wins.
        byId.insert_or_assign(server.id, server);
      }
    }
    const auto find = [&](const std::optional<QString>& id) -> std::optional<servers::Server> {
      if (!id) {
        return std::nullopt;
      }
      const auto it = byId.find(*id);
      return it == byId.end() ? std::nullopt : std::optional<servers::Server>(it->second);
    };
    // enabled comes from the selection alone. Without a list, or with an unknown id, the hop is
    // empty while enabled can still be true.
    emit(MultihopState{selection.isValid(), find(selection.entryId), find(selection.middleId), find(selection.exitId)});
  } catch (const std::exception& e) {
    app::Logger::error(QStringLiteral("Failed to load multihop state"), QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> MultihopBloc::_onUpdate(UpdateSelection) { co_return; }

}  // namespace zelk::multihop
