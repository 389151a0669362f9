/*
 * Joins the backend's server list, the stored favourites and the shared selection into one
 * published state. Events enter through add() and go to handlers, which fetch or write what they
 * need and then emit a state derived from the current one. Selection changes made elsewhere arrive
 * by a subscription that turns each into an event of this bloc. Handlers that wait check a guard
 * before they touch the bloc again.
 */
#include "app/features/servers/server_bloc.h"

#include "app/core/services/logger.h"

#include <algorithm>
#include <exception>

namespace zelk::servers {

namespace {
// The first value is 1, so a state made by copyWith differs from a freshly constructed one, whose
// revision is 0.
std::uint64_t nextRevision() {
  static std::uint64_t counter = 0;
  return ++counter;
}
}  // namespace

ServerState ServerState::copyWith(std::optional<ServerList> servers, std::optional<Server> selectedServer,
                                  std::optional<bool> isLoading) const {
  ServerState next = *this;
  // A null list is ignored too, which keeps servers() non-null.
  if (servers && *servers) {
    next._servers = std::move(*servers);
  }
  if (selectedServer) {
    next._selectedServer = std::move(selectedServer);
  }
  if (isLoading) {
    next._isLoading = *isLoading;
  }
  next._revision = nextRevision();
  return next;
}

// The base class is initialised first, so selection is still readable for the starting state
// before it is moved into the member.
ServerBloc::ServerBloc(std::shared_ptr<ServerService> serverService, std::shared_ptr<ServerSelectionBloc> selection,
                       std::shared_ptr<storage::PreferencesStore> preferences)
    : Bloc(QStringLiteral("ServerBloc"), ServerState(selection->selectedServer())),
      _serverService(std::move(serverService)),
      _selection(std::move(selection)),
      _favorites(std::make_shared<FavoriteServersService>(std::move(preferences))) {
  on<LoadServers>([this](LoadServers event) { return _onLoadServers(event); });
  on<SelectServer>([this](SelectServer event) { return _onSelectServer(std::move(event)); });
  on<ToggleFavorite>([this](ToggleFavorite event) { return _onToggleFavorite(std::move(event)); });
  on<SelectionChanged>([this](SelectionChanged event) { return _onSelectionChanged(std::move(event)); });
  // Subscribed after the SelectionChanged handler is in place. The callback holds a bare this, so
  // both close() and the destructor cancel it.
  _selectionSubscription =
      _selection->listen([this](const ServerSelectionState& state) { add(SelectionChanged{state}); });
}

ServerBloc::~ServerBloc() { _selectionSubscription.cancel(); }

void ServerBloc::close() {
  _selectionSubscription.cancel();
  Bloc::close();
}

QCoro::Task<> ServerBloc::_onLoadServers(LoadServers) {
  const auto guard = this->guard();
  // Local copies keep both services alive while the coroutine is suspended, even if the bloc goes
  // away meanwhile.
  auto service = _serverService;
  auto favorites = _favorites;
  emit(state().copyWith(std::nullopt, std::nullopt, true));
  const ServerList servers = co_await service->getServers();
  if (!guard) {
    co_return;
  }
  // Unreadable favourites are logged by the service and count as none.
  const QStringList favoriteIds = co_await favorites->load();
  if (!guard) {
    co_return;
  }
  // The service's list is kept as it is when the favourites change no mark in it (none stored,
  // the usual case): a thousand servers are then held once, not once more here.
  const auto markChanges = [&](const Server& server) { return server.isFavorite != favoriteIds.contains(server.id); };
  ServerList marked = servers;
  if (std::any_of(servers->begin(), servers->end(), markChanges)) {
    std::vector<Server> copy;
    copy.reserve(servers->size());
    for (const auto& server : *servers) {
      copy.push_back(server.copyWith(favoriteIds.contains(server.id)));
    }
    marked = std::make_shared<const std::vector<Server>>(std::move(copy));
  }
  // The selection is read after the waits, so a change during the load counts. If the holder has
  // no server, the empty optional keeps the one shown.
  emit(state().copyWith(std::move(marked), _selection->selectedServer(), false));
}

QCoro::Task<> ServerBloc::_onSelectServer(SelectServer event) {
  // This line copies the server because the next one moves it away.
  _selection->add(selection::SelectServer{event.server});
  emit(state().copyWith(std::nullopt, std::move(event.server)));
  co_return;
}

QCoro::Task<> ServerBloc::_onToggleFavorite(ToggleFavorite event) {
  const auto guard = this->guard();
  const auto& servers = *state().servers();
  const auto found =
      std::find_if(servers.begin(), servers.end(), [&](const Server& server) { return server.id == event.serverId; });
  if (found == servers.end()) {
    co_return;
  }
  // Decided before the first wait: found points into a list that another event may replace while
  // the write runs.
  const bool mark = !found->isFavorite;
  auto favorites = _favorites;
  try {
    if (mark) {
      (void)co_await favorites->addFavorite(event.serverId);
    } else {
      (void)co_await favorites->removeFavorite(event.serverId);
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to save favourite servers"), QString::fromUtf8(error.what()));
    co_return;
  }
  if (!guard) {
    co_return;
  }
  // Built from the list current now, so marks that other toggles set during the write survive.
  std::vector<Server> updated;
  updated.reserve(state().servers()->size());
  for (const auto& server : *state().servers()) {
    updated.push_back(server.id == event.serverId ? server.copyWith(mark) : server);
  }
  emit(state().copyWith(std::make_shared<const std::vector<Server>>(std::move(updated))));
}

QCoro::Task<> ServerBloc::_onSelectionChanged(SelectionChanged event) {
  // A selection state without a server emits nothing, and the last server stays shown.
  if (auto server = selectedServerOf(event.selectionState)) {
    emit(state().copyWith(std::nullopt, std::move(server)));
  }
  co_return;
}

}  // namespace zelk::servers
