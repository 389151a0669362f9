#pragma once

#include "app/features/multihop/multihop_repository.h"
#include "app/features/servers/server.h"
#include "app/features/servers/server_service.h"
#include "foundation/bloc/bloc.h"

#include <memory>
#include <optional>
#include <variant>

namespace zelk::multihop {

struct LoadMultihop {
  bool operator==(const LoadMultihop&) const = default;
};

// Nothing sends it; its handler changes nothing.
struct UpdateSelection {
  bool operator==(const UpdateSelection&) const = default;
};

using MultihopEvent = std::variant<LoadMultihop, UpdateSelection>;

// The stored selection resolved to servers. First state: not enabled, no servers.
struct MultihopState {
  // The loaded selection is valid.
  bool enabled = false;
  std::optional<servers::Server> entry;
  std::optional<servers::Server> middle;
  std::optional<servers::Server> exit;

  bool operator==(const MultihopState&) const = default;
};

class MultihopBloc final : public bloc::Bloc<MultihopEvent, MultihopState> {
 public:
  // Without a server service, the container's is taken.
  explicit MultihopBloc(std::shared_ptr<MultihopRepository> repository,
                        std::shared_ptr<servers::ServerService> serverService = nullptr);

 private:
  QCoro::Task<> _onLoad(LoadMultihop event);
  QCoro::Task<> _onUpdate(UpdateSelection event);

  std::shared_ptr<MultihopRepository> _repository;
  std::shared_ptr<servers::ServerService> _serverService;
};

}  // namespace zelk::multihop
