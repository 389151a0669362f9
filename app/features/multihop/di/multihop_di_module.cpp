/*
 * Registers the chain from preferences through datasource and repository to the bloc. Each lambda
 * looks up its dependency when it runs, so the preferences store is not fetched during
 * registration. The lambdas hold the container by reference, so it must outlive them.
 */
#include "app/features/multihop/di/multihop_di_module.h"

#include "app/features/multihop/multihop_bloc.h"
#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository_impl.h"
#include "foundation/storage/preferences_store.h"

namespace zelk::app {

QCoro::Task<> MultihopDiModule::registerIn(di::ServiceLocator& container) {
  container.registerLazySingleton<multihop::MultihopLocalDatasource>([&container] {
    return std::make_shared<multihop::MultihopLocalDatasourceImpl>(container.get<storage::PreferencesStore>());
  });
  container.registerLazySingleton<multihop::MultihopRepository>([&container] {
    return std::make_shared<multihop::MultihopRepositoryImpl>(container.get<multihop::MultihopLocalDatasource>());
  });
  // The bloc gets no server service here, so its constructor takes one from
  // ServiceLocator::instance().
  container.registerFactory<multihop::MultihopBloc>(
      [&container] { return std::make_shared<multihop::MultihopBloc>(container.get<multihop::MultihopRepository>()); });
  co_return;
}

}  // namespace zelk::app
