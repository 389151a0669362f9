/*
 * Clears the preferences, then the secure store, and posts the Logout event last. Each store has
 * one entry that must survive, so it is read first, the store is wiped and the entry is written
 * back. A failure returns early with an outcome naming the store, which keeps the later steps from
 * running.
 */
#include "app/features/auth/logout_use_case.h"

#include "app/core/security/device_id_service.h"
#include "app/core/services/session_registry_service.h"

#include <QLoggingCategory>

namespace zelk::auth {
namespace {

Q_LOGGING_CATEGORY(lcLogout, "zelk.auth.logout")

}  // namespace

LogoutUseCase::LogoutUseCase(std::shared_ptr<storage::PreferencesStore> preferences,
                             std::shared_ptr<storage::SecureStore> secureStore)
    : _preferences(std::move(preferences)), _secureStore(std::move(secureStore)) {}

QCoro::Task<LogoutUseCase::Outcome> LogoutUseCase::run(std::weak_ptr<AuthBloc> auth) const {
  // Held by the task itself: the use case may be gone once it waits.
  const auto preferences = _preferences;
  const auto secure = _secureStore;
  try {
    const auto registry = preferences->getString(app::SessionRegistryServiceImpl::kKey);
    preferences->clear();
    // Without a stored registry nothing is written back, so the key stays absent instead of
    // turning up with an empty value.
    if (registry) {
      preferences->setString(app::SessionRegistryServiceImpl::kKey, *registry);
    }
  } catch (const std::exception& error) {
    qCWarning(lcLogout) << "Logout stopped: the preferences could not be cleared:" << error.what();
    co_return Outcome::PreferencesNotCleared;
  }
  try {
    const auto fingerprint = co_await secure->read(security::DeviceIdService::kStoredIdKey);
    co_await secure->removeAll();
    if (fingerprint) {
      co_await secure->write(security::DeviceIdService::kStoredIdKey, *fingerprint);
    }
  } catch (const std::exception& error) {
    qCWarning(lcLogout) << "Logout stopped: the secure store could not be cleared:" << error.what();
    co_return Outcome::SecureStoreNotCleared;
  }
  // The bloc is locked only after the last wait, so a running logout does not keep it alive.
  if (const auto bloc = auth.lock()) {
    bloc->add(Logout{});
  }
  co_return Outcome::SignedOut;
}

}  // namespace zelk::auth
