#pragma once

#include "app/features/servers/favorite_servers_service.h"
#include "app/features/servers/server.h"
#include "app/features/servers/server_selection_bloc.h"
#include "app/features/servers/server_service.h"
#include "foundation/async/subscription.h"
#include "foundation/bloc/bloc.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace zelk::servers {

// The list on the server screens with the favourite marks, and the selection mirrored from
// ServerSelectionBloc. Not compared by value: every state made by copyWith is new and
// reaches the listeners.
class ServerState {
 public:
  ServerState() = default;
  explicit ServerState(std::optional<Server> selectedServer) : _selectedServer(std::move(selectedServer)) {}

  // Never null.
  [[nodiscard]] const ServerList& servers() const { return _servers; }
  [[nodiscard]] const std::optional<Server>& selectedServer() const { return _selectedServer; }
  [[nodiscard]] bool isLoading() const { return _isLoading; }

  // An absent argument keeps the current value, so the selection cannot be cleared here.
  [[nodiscard]] ServerState copyWith(std::optional<ServerList> servers = std::nullopt,
                                     std::optional<Server> selectedServer = std::nullopt,
                                     std::optional<bool> isLoading = std::nullopt) const;

  bool operator==(const ServerState& other) const { return _revision == other._revision; }

 private:
  ServerList _servers = std::make_shared<const std::vector<Server>>();
  std::optional<Server> _selectedServer;
  bool _isLoading = false;
  std::uint64_t _revision = 0;
};

struct LoadServers {
  bool operator==(const LoadServers&) const = default;
};
struct SelectServer {
  Server server;
  bool operator==(const SelectServer&) const = default;
};
struct ToggleFavorite {
  QString serverId;
  bool operator==(const ToggleFavorite&) const = default;
};
// Sent by ServerBloc itself for every state of the selection holder.
struct SelectionChanged {
  ServerSelectionState selectionState;
  bool operator==(const SelectionChanged&) const = default;
};
using ServerEvent = std::variant<LoadServers, SelectServer, ToggleFavorite, SelectionChanged>;

// All events are handled concurrently; each handler builds its state from the one current
// when it emits, so a toggle that ends during a load is overwritten by the load's list.
class ServerBloc : public bloc::Bloc<ServerEvent, ServerState> {
 public:
  ServerBloc(std::shared_ptr<ServerService> serverService, std::shared_ptr<ServerSelectionBloc> selection,
             std::shared_ptr<storage::PreferencesStore> preferences);
  ~ServerBloc() override;

  void close() override;

 private:
  QCoro::Task<> _onLoadServers(LoadServers event);
  QCoro::Task<> _onSelectServer(SelectServer event);
  QCoro::Task<> _onToggleFavorite(ToggleFavorite event);
  QCoro::Task<> _onSelectionChanged(SelectionChanged event);

  std::shared_ptr<ServerService> _serverService;
  std::shared_ptr<ServerSelectionBloc> _selection;
  std::shared_ptr<FavoriteServersService> _favorites;
  async::Subscription _selectionSubscription;
};

}  // namespace zelk::servers
