/*
 * Keeps the favourites as one stored list that is read, changed and written back as a whole. The
 * public methods only pass the shared state to free coroutines, which take the mutex first and
 * hold it until they finish, so each step starts from what the previous one wrote. A failed read
 * ends in an empty list, while a failed write reaches the caller.
 */
#include "app/features/servers/favorite_servers_service.h"

#include "app/core/services/logger.h"

#include <exception>

namespace zelk::servers {

// Each coroutine has its own shared pointer to this, so a running step keeps the store and the
// mutex alive even after the service is gone.
struct FavoriteServersService::State {
  std::shared_ptr<storage::PreferencesStore> preferences;
  storage::detail::AsyncMutex mutex;

  [[nodiscard]] QStringList read() const {
    try {
      return preferences->getStringList(kKey).value_or(QStringList());
    } catch (const std::exception& error) {
      app::Logger::error(QStringLiteral("Failed to read favourite servers"), QString::fromUtf8(error.what()));
      return {};
    }
  }
};

namespace {
using State = FavoriteServersService::State;

QCoro::Task<QStringList> update(std::shared_ptr<State> state, QString id, bool add) {
  const auto lock = co_await state->mutex.lock();
  QStringList ids = state->read();
  if (add) {
    // A duplicate leaves before the write: adding b to [b, a] returns [b, a] and stores nothing.
    if (ids.contains(id)) {
      co_return ids;
    }
    ids.append(id);
  } else {
    ids.removeOne(id);
  }
  state->preferences->setStringList(FavoriteServersService::kKey, ids);
  co_return ids;
}

QCoro::Task<QStringList> loadIds(std::shared_ptr<State> state) {
  const auto lock = co_await state->mutex.lock();
  co_return state->read();
}

QCoro::Task<> save(std::shared_ptr<State> state, QStringList ids) {
  const auto lock = co_await state->mutex.lock();
  state->preferences->setStringList(FavoriteServersService::kKey, ids);
}
}  // namespace

FavoriteServersService::FavoriteServersService(std::shared_ptr<storage::PreferencesStore> preferences)
    : _state(std::make_shared<State>()) {
  _state->preferences = std::move(preferences);
}

QCoro::Task<QStringList> FavoriteServersService::load() { return loadIds(_state); }

QCoro::Task<QStringList> FavoriteServersService::addFavorite(QString id) { return update(_state, std::move(id), true); }

QCoro::Task<QStringList> FavoriteServersService::removeFavorite(QString id) {
  return update(_state, std::move(id), false);
}

QCoro::Task<> FavoriteServersService::saveFavorites(QStringList ids) { return save(_state, std::move(ids)); }

}  // namespace zelk::servers
