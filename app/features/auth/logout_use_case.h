#pragma once

#include "app/features/auth/auth_bloc.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/storage/secure_store.h"

#include <QCoroTask>

#include <memory>

namespace zelk::auth {

// Signs this machine out: what goes, what stays and who is told.
class LogoutUseCase {
 public:
  enum class Outcome {
    SignedOut,
    // Stopped before anything went: the preferences could not be cleared.
    PreferencesNotCleared,
    // Stopped with the preferences gone: the secure store could not be cleared.
    SecureStoreNotCleared,
  };

  LogoutUseCase(std::shared_ptr<storage::PreferencesStore> preferences,
                std::shared_ptr<storage::SecureStore> secureStore);

  // Every preference goes but the registry of backend sessions still to be ended (without it
  // they would stay open on the backend for good); then every secure entry but the device
  // identity (without it the next sign-in would count as a new device and take a device
  // slot). Then `auth`, while it lives, learns of the sign-out, and with it the tray and the
  // periodic recheck. A step that fails is logged and ends the run; nobody is told.
  [[nodiscard]] QCoro::Task<Outcome> run(std::weak_ptr<AuthBloc> auth) const;

 private:
  std::shared_ptr<storage::PreferencesStore> _preferences;
  std::shared_ptr<storage::SecureStore> _secureStore;
};

}  // namespace zelk::auth
