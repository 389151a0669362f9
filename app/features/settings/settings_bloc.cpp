/*
 * Turns settings events into stored values and published states. Each loading or storing handler
 * is a coroutine that awaits a service and publishes the outcome only if its guard still holds.
 * The two switch updates start from the loaded state, so they do nothing until a load has
 * succeeded. When storing fails they publish an error and then a loaded state again, while a
 * failed load stays in the error.
 */
#include "app/features/settings/settings_bloc.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/settings/kill_switch_control_service.h"
#include "foundation/di/service_locator.h"
#include "foundation/failure/failure_text.h"

namespace zelk::settings {

namespace {
template <class T>
std::shared_ptr<T> orFromContainer(std::shared_ptr<T> given) {
  // The container is asked only when the argument is null, so a caller that passes a service does
  // not need it registered.
  return given ? std::move(given) : di::ServiceLocator::instance().get<T>();
}
}  // namespace

SettingsBloc::SettingsBloc(std::shared_ptr<vpn::KillSwitchSettingsService> killSwitchSettings,
                           std::shared_ptr<vpn::VpnConnectionBloc> vpnConnectionBloc)
    : Bloc(QStringLiteral("SettingsBloc"), SettingsInitial{}),
      _killSwitchSettings(orFromContainer(std::move(killSwitchSettings))),
      _antiBlockingSettings(di::ServiceLocator::instance().get<vpn::AntiBlockingSettingsService>()),
      _autoConnectSettings(di::ServiceLocator::instance().get<vpn::AutoConnectSettingsService>()),
      _vpnConnectionBloc(orFromContainer(std::move(vpnConnectionBloc))) {
  on<LoadSettings>([this](LoadSettings) { return _onLoadSettings(); });
  on<UpdateKillSwitch>([this](UpdateKillSwitch e) { return _onUpdateKillSwitch(e); });
  on<UpdateAntiBlocking>([this](UpdateAntiBlocking e) { return _onUpdateAntiBlocking(e); });
  // The return type is written out because a lambda with co_return cannot have it deduced.
  on<UpdateAutoConnect>([this](UpdateAutoConnect) -> QCoro::Task<> {
    if (std::holds_alternative<SettingsLoaded>(state())) {
      app::Logger::error(QStringLiteral("Failed to update auto-connect setting"));
    }
    co_return;
  });
  // The listener ignores what it is given; _onUpdateKillSwitch reads the connection's state itself
  // when it needs it.
  _vpnSubscription = _vpnConnectionBloc->listen([](const vpn::VpnState&) {});
}

void SettingsBloc::close() {
  _vpnSubscription = {};
  Bloc::close();
}

void SettingsBloc::_fail(const QString& key, const QString& error) {
  emit(SettingsError{
      key, std::make_shared<const QMap<QString, QString>>(QMap<QString, QString>{{QStringLiteral("error"), error}})});
}

QCoro::Task<> SettingsBloc::_onLoadSettings() {
  const auto guard = this->guard();
  emit(SettingsLoading{});
  // Local copies keep the services alive across the waits, even if the bloc goes meanwhile.
  auto killSwitch = _killSwitchSettings;
  auto antiBlocking = _antiBlockingSettings;
  auto autoConnect = _autoConnectSettings;
  std::optional<QString> failure;
  try {
    SettingsLoaded loaded;
    // The reads run one after another and nothing is published until all three have succeeded; one
    // that throws discards the earlier values.
    loaded.killSwitchEnabled = co_await killSwitch->getKillSwitchEnabled();
    loaded.antiBlockingEnabled = co_await antiBlocking->getAntiBlockingEnabled();
    loaded.autoConnectEnabled = co_await autoConnect->getAutoConnect();
    if (guard) {
      emit(loaded);
    }
    co_return;
  } catch (const std::exception& error) {
    failure = failure::textOf(error);
  }
  // Reached only through the catch block, as the successful path has returned, so failure holds a
  // text here.
  if (guard) {
    app::Logger::error(QStringLiteral("Failed to load settings"), *failure);
    _fail(QStringLiteral("errors.settings_load_failed"), *failure);
  }
}

QCoro::Task<> SettingsBloc::_onUpdateKillSwitch(UpdateKillSwitch event) {
  const auto* current = std::get_if<SettingsLoaded>(&state());
  if (!current) {
    co_return;
  }
  // A copy, because current points into the state, which can be replaced while this waits.
  const auto start = *current;
  const auto guard = this->guard();
  auto settings = _killSwitchSettings;
  std::optional<QString> failure;
  try {
    // Stored before anything is published, so a value the store refused is never shown as set.
    co_await settings->setKillSwitchEnabled(event.enabled);
  } catch (const std::exception& error) {
    failure = failure::textOf(error);
  }
  if (!guard) {
    co_return;
  }
  if (failure) {
    app::Logger::error(QStringLiteral("Failed to update kill switch setting"), *failure);
    _fail(QStringLiteral("errors.kill_switch_update_failed"), *failure);
    // Back to the settings as they were, so that later changes are not ignored.
    emit(start);
    co_return;
  }
  emit(start.copyWith(event.enabled));
  const auto& vpnState = _vpnConnectionBloc->state();
  if (std::holds_alternative<vpn::VpnConnected>(vpnState) || std::holds_alternative<vpn::VpnConnecting>(vpnState) ||
      std::holds_alternative<vpn::VpnDisconnecting>(vpnState)) {
    // The engine applies the stored setting when the connection ends.
    co_return;
  }
  // In the remaining states, such as disconnected or error, the change is applied here. A failure
  // is only logged: the stored value and the published state stay.
  try {
    if (event.enabled) {
      co_await vpn::KillSwitchControlService::enableKillSwitch();
    } else {
      co_await vpn::KillSwitchControlService::disableKillSwitchOnly();
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to apply kill switch change immediately"), failure::textOf(error));
  }
}

QCoro::Task<> SettingsBloc::_onUpdateAntiBlocking(UpdateAntiBlocking event) {
  const auto* current = std::get_if<SettingsLoaded>(&state());
  if (!current) {
    co_return;
  }
  const auto start = *current;
  const auto guard = this->guard();
  // Only the loading flag changes: {false, false, true, false} is published as {false, false,
  // true, true}, and the old value stays visible until the store has answered.
  emit(start.copyWith(std::nullopt, std::nullopt, true));
  auto settings = _antiBlockingSettings;
  std::optional<QString> failure;
  try {
    co_await settings->setAntiBlockingEnabled(event.enabled);
  } catch (const std::exception& error) {
    failure = failure::textOf(error);
  }
  if (!guard) {
    co_return;
  }
  if (failure) {
    app::Logger::error(QStringLiteral("Failed to update anti-blocking setting"), *failure);
    _fail(QStringLiteral("antiblock.antiblock_setup_error"), *failure);
    // A loaded state has to follow the error, or the next update would find none and return early.
    emit(start.copyWith(std::nullopt, std::nullopt, false));
    co_return;
  }
  emit(start.copyWith(std::nullopt, event.enabled, false));
}

}  // namespace zelk::settings
