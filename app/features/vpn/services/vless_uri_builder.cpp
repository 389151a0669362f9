#include "app/features/vpn/services/vless_uri_builder.h"

#include <QUrl>

#include <utility>
#include <vector>

namespace zelk::vpn {

namespace {

const QString kRemark = QStringLiteral("VeviDAD");

QString hostForLink(const QString& host) {
  // A colon means an IPv6 address, which would run into the port: "::1" becomes "[::1]", and a
  // bracketed one stays.
  if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) {
    return QLatin1Char('[') + host + QLatin1Char(']');
  }
  return host;
}

}  // namespace

QString VlessUriBuilder::encodeComponent(const QString& text) {
  // Keeps the same marks as JavaScript's encodeURIComponent; "a&b" becomes "a%26b" and cannot
  // split a pair.
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString VlessUriBuilder::build(const VlessRealityConfig& config) {
  std::vector<std::pair<QString, QString>> query = {
      {QStringLiteral("type"), QStringLiteral("tcp")},
      {QStringLiteral("security"), QStringLiteral("reality")},
      {QStringLiteral("encryption"), QStringLiteral("none")},
      {QStringLiteral("pbk"), config.realityPublicKey},
      {QStringLiteral("sid"), config.realityShortId},
      {QStringLiteral("sni"), config.tlsSni},
      {QStringLiteral("fp"), config.fingerprint},
  };
  // Only flow and spiderX are left out when empty; an empty short id still gives "sid=".
  if (!config.flow.isEmpty()) {
    query.emplace_back(QStringLiteral("flow"), config.flow);
  }
  if (!config.spiderX.isEmpty()) {
    query.emplace_back(QStringLiteral("spx"), config.spiderX);
  }
  QStringList pairs;
  for (const auto& [key, value] : query) {
    pairs.append(encodeComponent(key) + QLatin1Char('=') + encodeComponent(value));
  }
  return QStringLiteral("vless://") + config.uuid + QLatin1Char('@') + hostForLink(config.connectionHost()) +
         QLatin1Char(':') + QString::number(config.relayPort) + QLatin1Char('?') + pairs.join(QLatin1Char('&')) +
         QLatin1Char('#') + encodeComponent(kRemark);
}

}  // namespace zelk::vpn
