/*
 * Sorts a scanned text by trying the two link forms first and the bare code last. A link that fits
 * neither form falls through and is judged as plain text, while a sign-in link with a bad token
 * stops at BadToken.
 */
#include "app/screens/devices/qr_payload.h"

#include <QUrl>
#include <QUrlQuery>

namespace zelk::screens {

namespace {

constexpr int kMinBareCodeLength = 8;
const QString kScheme = QStringLiteral("zelklink");
const QString kCodePrefix = QStringLiteral("ZELK-");
constexpr int kMaxTokenLength = 256;

// 1..256 characters of [A-Za-z0-9._~-], not "." or "..".
bool isPlainToken(const QString& token) {
  if (token.isEmpty() || token.size() > kMaxTokenLength || token == QLatin1String(".") ||
      token == QLatin1String("..")) {
    return false;
  }
  // Compared by code unit against ASCII ranges, so accented letters fail, as does a slash that was
  // percent-encoded in the link.
  for (const QChar c : token) {
    const auto u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                    u == '_' || u == '~' || u == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

}  // namespace

QrPayload QrPayload::parse(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (url.isValid() && url.scheme().toLower() == kScheme) {
    const QString host = url.host().toLower();
    const QUrlQuery query(url);
    if (host == QLatin1String("qr-auth") && query.hasQueryItem(QStringLiteral("token"))) {
      const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
      // Sign-in tokens are plain text; anything else is no token of ours and is refused
      // before a request is made.
      return {isPlainToken(token) ? Kind::ConfirmSignIn : Kind::BadToken, token};
    }
    if (host == QLatin1String("auth") && query.hasQueryItem(QStringLiteral("code"))) {
      return {Kind::AccessCode, query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)};
    }
  }
  // Upper-casing applies to bare codes; a code from a link keeps its case. "zelk-ab" passes by its
  // prefix with 7 characters, "abcdefg" fails with 7.
  const QString bare = text.trimmed().toUpper();
  if (bare.startsWith(kCodePrefix) || bare.size() >= kMinBareCodeLength) {
    return {Kind::AccessCode, bare};
  }
  return {Kind::Unrecognized, {}};
}

}  // namespace zelk::screens
