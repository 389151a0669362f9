/*
 * Decides from its text alone whether a proxy address has the form host:port; no name is looked
 * up. The port is checked first, then the host as a bracketed IPv6 literal or a host name.
 */
#include "v2ray_desktop_client/utils/system_proxy_control.h"

#include <QRegularExpression>

namespace zelk::v2ray {

namespace {

bool isHostName(const QString& host) {
  static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  if (host.isEmpty() || host.size() > 253) {
    return false;
  }
  const auto labels = host.split('.');
  // An empty label, as in "a..b", fails because the pattern needs at least one character.
  for (const auto& part : labels) {
    if (!label.match(part).hasMatch()) {
      return false;
    }
  }
  // All-numeric names are dotted quads or nonsense.
  static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
  if (numeric.match(host).hasMatch()) {
    static const QRegularExpression quad(
        QStringLiteral("^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)$"));
    return quad.match(host).hasMatch();
  }
  return true;
}

bool isIpv6Literal(const QString& host) {
  static const QRegularExpression ipv6(QStringLiteral("^\\[[0-9A-Fa-f:.]{2,45}\\]$"));
  return ipv6.match(host).hasMatch() && host.count(':') >= 2;
}

}  // namespace

bool isValidProxyAddress(const QString& address) {
  // The last colon is the separator, so "[::1]:8080" splits into "[::1]" and "8080". Position 0
  // means an empty host.
  const auto colon = address.lastIndexOf(':');
  if (colon <= 0) {
    return false;
  }
  const auto host = address.left(colon);
  const auto portText = address.mid(colon + 1);
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  if (!digits.match(portText).hasMatch()) {
    return false;
  }
  // Five digits always fit an int; 99999 gets this far and fails the range check.
  const int port = portText.toInt();
  if (port < 1 || port > 65535) {
    return false;
  }
  return host.startsWith('[') ? isIpv6Literal(host) : isHostName(host);
}

}  // namespace zelk::v2ray
