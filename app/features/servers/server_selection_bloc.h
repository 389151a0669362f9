#pragma once

#include "app/features/servers/server.h"
#include "foundation/bloc/bloc.h"

#include <optional>
#include <variant>

namespace zelk::servers {

// Which server is selected, for the whole process: the screens and the engine share it.
//
// ServerSelectionInitial: the first state, nothing selected.
// ServerSelected: entered on SelectServer; a server equal to the selected one changes nothing.
// ServerSelectionPersisted: entered on ClearSelectedServer; carries no server.
struct ServerSelectionInitial {
  bool operator==(const ServerSelectionInitial&) const = default;
};
struct ServerSelected {
  Server server;
  bool operator==(const ServerSelected&) const = default;
};
struct ServerSelectionPersisted {
  bool operator==(const ServerSelectionPersisted&) const = default;
};
using ServerSelectionState = std::variant<ServerSelectionInitial, ServerSelected, ServerSelectionPersisted>;

[[nodiscard]] std::optional<Server> selectedServerOf(const ServerSelectionState& state);

namespace selection {
struct SelectServer {
  Server server;
  bool operator==(const SelectServer&) const = default;
};
struct ClearSelectedServer {
  bool operator==(const ClearSelectedServer&) const = default;
};
}  // namespace selection
using ServerSelectionEvent = std::variant<selection::SelectServer, selection::ClearSelectedServer>;

class ServerSelectionBloc : public bloc::Bloc<ServerSelectionEvent, ServerSelectionState> {
 public:
  ServerSelectionBloc();

  [[nodiscard]] std::optional<Server> selectedServer() const { return selectedServerOf(state()); }
};

}  // namespace zelk::servers
