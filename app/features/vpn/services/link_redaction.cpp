#include "app/features/vpn/services/link_redaction.h"

#include <QRegularExpression>

namespace zelk::vpn {

QString LinkRedaction::scheme(const QString& link) {
  const auto mark = link.indexOf(QStringLiteral("://"));
  return mark < 0 ? QString() : link.left(mark);
}

QString LinkRedaction::schemeAndHostPort(const QString& link) {
  const auto mark = link.indexOf(QStringLiteral("://"));
  if (mark < 0) {
    return QStringLiteral("?");
  }
  QString rest = link.mid(mark + 3);
  // The authority ends at the first of "/", "?" or "#".
  qsizetype end = rest.size();
  for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const auto at = rest.indexOf(stop);
    if (at >= 0 && at < end) {
      end = at;
    }
  }
  QString authority = rest.left(end);
  // The credential is everything up to the last "@".
  const auto at = authority.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) {
    authority = authority.mid(at + 1);
  }
  // A link whose whole body is encoded (vmess, older ss) carries its credential there: it
  // shows no host rather than the blob.
  // Proxy links always name a port; web addresses may leave it out.
  static const QRegularExpression hostPort(QStringLiteral(R"(^([A-Za-z0-9._\-]+|\[[0-9A-Fa-f:.]+\]):[0-9]{1,5}$)"));
  static const QRegularExpression webHost(QStringLiteral(R"(^([A-Za-z0-9._\-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?$)"));
  const auto linkScheme = link.left(mark);
  const bool web = linkScheme == QLatin1String("http") || linkScheme == QLatin1String("https");
  if (!(web ? webHost : hostPort).match(authority).hasMatch()) {
    authority = QStringLiteral("?");
  }
  return link.left(mark) + QStringLiteral("://") + authority;
}

}  // namespace zelk::vpn
