/*
 * Builds endpoint paths that contain a caller's value, passing each value through segment so that
 * it stays a single path part. A value that isValidSegment refuses throws a ValidationException
 * before any path is returned.
 */
#include "app/core/api/api_endpoints.h"

#include "app/core/api/api_exception.h"

#include <QUrl>

namespace zelk::api {

namespace {

QString segment(const QString& value, const QString& what) {
  if (!ApiEndpoints::isValidSegment(value)) {
    throw ValidationException(QStringLiteral("Invalid %1").arg(what), 422, QStringLiteral("validation_error"));
  }
  // Everything but the unreserved characters is encoded, "/" and "%" included.
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

bool ApiEndpoints::isValidSegment(const QString& value) {
  // Dots are unreserved, so encoding would leave "." and ".." as they are, free to be resolved as
  // relative steps.
  return !value.isEmpty() && value != QLatin1String(".") && value != QLatin1String("..");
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
