#pragma once

#include "foundation/storage/async_mutex.h"
#include "foundation/storage/preferences_store.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace zelk::servers {

// The favourite server ids, in the order they were marked, under "favorite_server_ids_v1".
// The read-modify-write steps run one after another, so quick toggles lose nothing.
class FavoriteServersService {
 public:
  static inline const QString kKey = QStringLiteral("favorite_server_ids_v1");

  explicit FavoriteServersService(std::shared_ptr<storage::PreferencesStore> preferences);

  // The stored ids; none when the key is absent. An unreadable value is logged and counts as none.
  [[nodiscard]] QCoro::Task<QStringList> load();
  // Appends the id unless it is there already, and saves; gives the list.
  [[nodiscard]] QCoro::Task<QStringList> addFavorite(QString id);
  // Removes the first occurrence (if any) and always saves; gives the list.
  [[nodiscard]] QCoro::Task<QStringList> removeFavorite(QString id);
  // Throws storage::PreferencesError when the write fails.
  QCoro::Task<> saveFavorites(QStringList ids);

  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace zelk::servers
