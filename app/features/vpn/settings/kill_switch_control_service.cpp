/*
 * Sends the kill-switch state to the native plugin. Both public operations go through one helper
 * coroutine and differ only in the allowlist, the flag and the line logged on failure. Switching
 * on derives the allowlist from the configured API address at the time of the call.
 */
#include "app/features/vpn/settings/kill_switch_control_service.h"

#include "app/core/config/app_config.h"
#include "app/core/services/logger.h"
#include "foundation/failure/failure_text.h"
#include "plugin/app/vevidad_plugin.h"

#include <QHostAddress>
#include <QUrl>

#include <exception>

namespace zelk::vpn {

namespace {
QCoro::Task<> setKillSwitch(plugin::Allowlist allowlist, bool enabled, QString failureLine) {
  // Holds whatever was thrown, including types not derived from std::exception, so that it can be
  // turned into text for the log and then rethrown unchanged.
  std::exception_ptr failure;
  try {
    // The reply's value is not examined: only a thrown error is a failure.
    (void)co_await plugin::VeviDadPlugin::setKillSwitch(std::move(allowlist), enabled);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    app::Logger::error(failureLine, failure::textOf(failure));
    std::rethrow_exception(failure);
  }
}
}  // namespace

plugin::Allowlist KillSwitchControlService::blockModeAllowlist(const QString& apiBaseUrl) {
  const QString host = QUrl(apiBaseUrl).host();
  QStringList domains;
  auto append = [&domains](const QString& domain) {
    if (!domain.isEmpty() && !domains.contains(domain)) {
      domains.append(domain);
    }
  };
  append(host);
  // QHostAddress is null for a text that is no IP address, so only names get here.
  // "api.vevidad.example" has three labels, and the last two give "vevidad.example"; a name of one
  // or two labels is its own base.
  if (!host.isEmpty() && QHostAddress(host).isNull()) {
    const QStringList labels = host.split(QLatin1Char('.'));
    const QString baseDomain = labels.size() > 2 ? labels.mid(labels.size() - 2).join(QLatin1Char('.')) : host;
    append(baseDomain);
    append(QStringLiteral("*.") + baseDomain);
  }
  append(QStringLiteral("localhost"));
  append(QStringLiteral("127.0.0.1"));
  return plugin::Allowlist{domains};
}

QCoro::Task<> KillSwitchControlService::enableKillSwitch() {
  return setKillSwitch(blockModeAllowlist(app::AppConfig::getConfig().apiBaseUrl), true,
                       QStringLiteral("Failed to enable Windows kill switch"));
}

QCoro::Task<> KillSwitchControlService::disableKillSwitchOnly() {
  return setKillSwitch(plugin::Allowlist{}, false, QStringLiteral("Failed to disable Windows kill switch"));
}

}  // namespace zelk::vpn
