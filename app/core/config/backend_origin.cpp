/*
 * Picks the backend origin: the environment's override if it passes the scheme and host check,
 * otherwise the one compiled in.
 */
#include "app/core/config/backend_origin.h"

#include <QHostAddress>
#include <QLoggingCategory>

#ifndef ZELK_API_DEFAULT_ORIGIN
#error "ZELK_API_DEFAULT_ORIGIN must be set by the build"
#endif

namespace zelk::app {

namespace {

Q_LOGGING_CATEGORY(lcBackendOrigin, "zelk.config.origin")

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

QUrl BackendOrigin::builtIn() { return QUrl(QStringLiteral(ZELK_API_DEFAULT_ORIGIN)); }

bool BackendOrigin::isAllowed(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) {
    return false;
  }
  const auto scheme = url.scheme().toLower();
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

QUrl BackendOrigin::fromEnvironment() {
  const auto override = qEnvironmentVariable("ZELK_API_ORIGIN");
  // An unset variable and an empty one both mean no override, without a warning.
  if (override.isEmpty()) {
    return builtIn();
  }
  const QUrl url(override, QUrl::StrictMode);
  if (!isAllowed(url)) {
    qCWarning(lcBackendOrigin) << "Ignoring ZELK_API_ORIGIN: the backend origin must use https";
    return builtIn();
  }
  return url;
}

}  // namespace zelk::app
