#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "app/features/vpn/settings/auto_connect_settings_service.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"
#include "foundation/async/subscription.h"
#include "foundation/bloc/bloc.h"

namespace zelk::settings {

struct SettingsInitial {
  bool operator==(const SettingsInitial&) const = default;
};
struct SettingsLoading {
  bool operator==(const SettingsLoading&) const = default;
};
struct SettingsLoaded {
  bool killSwitchEnabled = false;
  bool autoConnectEnabled = false;
  bool antiBlockingEnabled = true;
  // An anti-blocking change is being stored.
  bool antiBlockingLoading = false;

  [[nodiscard]] SettingsLoaded copyWith(std::optional<bool> killSwitch = std::nullopt,
                                        std::optional<bool> antiBlocking = std::nullopt,
                                        std::optional<bool> antiBlockingLoad = std::nullopt) const {
    return {killSwitch.value_or(killSwitchEnabled), autoConnectEnabled, antiBlocking.value_or(antiBlockingEnabled),
            antiBlockingLoad.value_or(antiBlockingLoading)};
  }
  bool operator==(const SettingsLoaded&) const = default;
};
// A translation key with its arguments ({"error": the failure's text}). Every failure makes
// its own arguments, so a repeated failure is published again.
struct SettingsError {
  QString messageKey;
  std::shared_ptr<const QMap<QString, QString>> args;
  bool operator==(const SettingsError& other) const { return messageKey == other.messageKey && args == other.args; }
};
using SettingsState = std::variant<SettingsInitial, SettingsLoading, SettingsLoaded, SettingsError>;

struct LoadSettings {
  bool operator==(const LoadSettings&) const = default;
};
struct UpdateKillSwitch {
  bool enabled = false;
  bool operator==(const UpdateKillSwitch&) const = default;
};
struct UpdateAntiBlocking {
  bool enabled = false;
  bool operator==(const UpdateAntiBlocking&) const = default;
};
// Nothing sends it: the auto-connect setting cannot be changed here.
struct UpdateAutoConnect {
  bool operator==(const UpdateAutoConnect&) const = default;
};
using SettingsEvent = std::variant<LoadSettings, UpdateKillSwitch, UpdateAntiBlocking, UpdateAutoConnect>;

// The settings screen's holder: loads the connection settings, stores changes and applies a
// kill-switch change at once while no connection is up or being set up.
class SettingsBloc final : public bloc::Bloc<SettingsEvent, SettingsState> {
 public:
  // Absent arguments, and the anti-blocking and auto-connect services, come from the container.
  explicit SettingsBloc(std::shared_ptr<vpn::KillSwitchSettingsService> killSwitchSettings = nullptr,
                        std::shared_ptr<vpn::VpnConnectionBloc> vpnConnectionBloc = nullptr);

  void close() override;

 private:
  QCoro::Task<> _onLoadSettings();
  QCoro::Task<> _onUpdateKillSwitch(UpdateKillSwitch event);
  QCoro::Task<> _onUpdateAntiBlocking(UpdateAntiBlocking event);
  void _fail(const QString& key, const QString& error);

  std::shared_ptr<vpn::KillSwitchSettingsService> _killSwitchSettings;
  std::shared_ptr<vpn::AntiBlockingSettingsService> _antiBlockingSettings;
  std::shared_ptr<vpn::AutoConnectSettingsService> _autoConnectSettings;
  std::shared_ptr<vpn::VpnConnectionBloc> _vpnConnectionBloc;
  async::Subscription _vpnSubscription;
};

}  // namespace zelk::settings
