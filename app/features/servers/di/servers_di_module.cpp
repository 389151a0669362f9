/*
 * Puts three server-list objects into the container: one is built right here, the other two by a
 * factory that the container calls later.
 */
#include "app/features/servers/di/servers_di_module.h"

#include "app/core/api/api_client.h"
#include "app/features/servers/server_selection_bloc.h"
#include "app/features/servers/server_service.h"
#include "app/features/servers/tcp_latency_service.h"

namespace zelk::app {

QCoro::Task<> ServersDiModule::registerIn(di::ServiceLocator& container) {
  // The API client is looked up inside the factory, so it need not be registered yet when this
  // runs.
  container.registerLazySingleton<servers::ServerService>(
      [&container] { return std::make_shared<servers::ServerService>(container.get<api::ApiClient>()); });
  container.registerSingleton(std::make_shared<servers::ServerSelectionBloc>());
  container.registerLazySingleton<servers::IServerPreloader>([&container] {
    (void)container.get<servers::ServerService>();
    (void)servers::TcpLatencyService::instance();
    return std::make_shared<servers::ServerPreloaderImpl>();
  });
  co_return;
}

}  // namespace zelk::app
