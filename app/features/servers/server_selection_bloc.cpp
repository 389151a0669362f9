/*
 * Keeps the selected server as a bloc state that each event replaces, and reads it back as an
 * optional.
 */
#include "app/features/servers/server_selection_bloc.h"

namespace zelk::servers {

std::optional<Server> selectedServerOf(const ServerSelectionState& state) {
  if (const auto* selected = std::get_if<ServerSelected>(&state)) {
    return selected->server;
  }
  return std::nullopt;
}

ServerSelectionBloc::ServerSelectionBloc() : Bloc(QStringLiteral("ServerSelectionBloc"), ServerSelectionInitial{}) {
  on<selection::SelectServer>([this](selection::SelectServer event) -> QCoro::Task<> {
    emit(ServerSelected{std::move(event.server)});
    co_return;
  });
  on<selection::ClearSelectedServer>([this](selection::ClearSelectedServer) -> QCoro::Task<> {
    // Clearing does not return to ServerSelectionInitial, so that state is left for good at the
    // first event.
    emit(ServerSelectionPersisted{});
    co_return;
  });
}

}  // namespace zelk::servers
