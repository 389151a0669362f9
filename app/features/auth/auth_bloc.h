#pragma once

#include "app/core/api/mixins/auth_api_mixin.h"
#include "app/core/security/device_id_service.h"
#include "app/core/services/app_status_bridge.h"
#include "app/features/auth/auth_state.h"
#include "app/features/auth/code_validation.h"
#include "app/features/vpn/settings/kill_switch_port.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"
#include "foundation/async/subscription.h"
#include "foundation/bloc/bloc.h"
#include "foundation/storage/secure_store.h"
#include "foundation/time/clock.h"

#include <cstdint>
#include <memory>

namespace zelk::auth {

struct AuthBlocDependencies {
  std::shared_ptr<api::AuthApiMixin> api;
  std::shared_ptr<security::DeviceIdService> deviceId;
  std::shared_ptr<vpn::KillSwitchSettingsService> killSwitchSettings;
  std::shared_ptr<storage::SecureStore> secureStore;
  std::shared_ptr<app::AppStatusBridge> statusBridge;
  // Block mode; the plugin's when empty.
  std::shared_ptr<vpn::KillSwitchPort> killSwitch;
};

// Signs a user in with an access code, keeps the accepted code in the secure store, restores
// it at start, rechecks it every 300 s and signs out when the backend revokes the session.
//
// Events of every kind are handled concurrently. Each handler that waits on the network
// belongs to the sign-in generation it started in; Logout and every new sign-in start a new
// one, and a handler whose generation has passed stops without storing or emitting.
class AuthBloc : public bloc::Bloc<AuthEvent, AuthState> {
 public:
  static constexpr time::Duration kRecheckInterval = std::chrono::seconds(300);

  explicit AuthBloc(AuthBlocDependencies dependencies, time::Clock& clock = time::Clock::global());
  ~AuthBloc() override;

  // Stops the recheck timer and the revocation subscription, then closes the holder.
  void close() override;

  struct Shared;

 private:
  QCoro::Task<> _onCheckAuthStatus(CheckAuthStatus event);
  QCoro::Task<> _onValidateAccessCode(ValidateAccessCode event);
  QCoro::Task<> _onLogout(Logout event);
  QCoro::Task<> _onClearAuthError(ClearAuthError event);
  QCoro::Task<> _onRefreshAuthStatus(RefreshAuthStatus event);
  QCoro::Task<> _onRequestFreeAccess(RequestFreeAccess event);

  void _startExpiryCheckTimer();

  std::shared_ptr<Shared> _shared;
  time::TimerHandle _expiryTimer;
  async::Subscription _failureSubscription;
};

}  // namespace zelk::auth
