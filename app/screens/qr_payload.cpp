#include "app/screens/qr_payload.h"

#include "app/core/api/api_endpoints.h"

#include <QUrl>
#include <QUrlQuery>

namespace zelk::screens {

namespace {

constexpr int kMinBareCodeLength = 8;
const QString kScheme = QStringLiteral("zelklink");
const QString kCodePrefix = QStringLiteral("ZELK-");

}  // namespace

QrPayload QrPayload::parse(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (url.isValid() && url.scheme().toLower() == kScheme) {
    const QString host = url.host().toLower();
    const QUrlQuery query(url);
    if (host == QLatin1String("qr-auth") && query.hasQueryItem(QStringLiteral("token"))) {
      const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
      // The token becomes a path segment of a request: one that could leave it, or reach
      // another endpoint, is refused before any request is made.
      return {api::ApiEndpoints::isValidSegment(token) ? Kind::ConfirmSignIn : Kind::BadToken, token};
    }
    if (host == QLatin1String("auth") && query.hasQueryItem(QStringLiteral("code"))) {
      return {Kind::AccessCode, query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)};
    }
  }
  const QString bare = text.trimmed().toUpper();
  if (bare.startsWith(kCodePrefix) || bare.size() >= kMinBareCodeLength) {
    return {Kind::AccessCode, bare};
  }
  return {Kind::Unrecognized, {}};
}

}  // namespace zelk::screens
