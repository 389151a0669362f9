#include "app/core/api/api_endpoints.h"

#include "app/core/api/api_exception.h"

#include <QUrl>

namespace zelk::api {

namespace {

QString segment(const QString& value, const QString& what) {
  if (!ApiEndpoints::isValidSegment(value)) {
    throw ValidationException(QStringLiteral("Invalid %1").arg(what), 422, QStringLiteral("validation_error"));
  }
  // The allowed characters are all unreserved, so this changes nothing today; it keeps
  // the id one segment should the rule ever widen.
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

bool ApiEndpoints::isValidSegment(const QString& value) {
  if (value.isEmpty() || value.size() > kMaxSegmentLength || value == QLatin1String(".") ||
      value == QLatin1String("..")) {
    return false;
  }
  for (const QChar c : value) {
    const auto u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                    u == '_' || u == '~' || u == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

QString ApiEndpoints::revokeAccountSession(const QString& sessionId) {
  return QLatin1String(kPrefix) + QStringLiteral("/account/sessions/") +
         segment(sessionId, QStringLiteral("session id"));
}

QString ApiEndpoints::qrAuthConfirm(const QString& token) {
  return QLatin1String(kPrefix) + QStringLiteral("/auth/qr/confirm/") + segment(token, QStringLiteral("QR token"));
}

QString ApiEndpoints::terminateSession(const QString& sessionId) {
  return QLatin1String(kPrefix) + QStringLiteral("/sessions/") + segment(sessionId, QStringLiteral("session id")) +
         QStringLiteral("/terminate");
}

}  // namespace zelk::api
