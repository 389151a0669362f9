/*
 * Recognises activation and referral links by fixed words in the host or path, and takes the
 * referral code from the query or the path. The parsers keep no state and return none for a link
 * they don't recognise, so the same link can be given to both.
 */
#include "app/core/services/link_parsing.h"

#include <QStringList>
#include <QUrlQuery>

namespace zelk::app {

namespace {

// "/a/b" gives a and b; "" and "/" give none; a trailing slash gives a last empty segment.
QStringList pathSegments(const QUrl& uri) {
  // Decoding comes before the split, so "A%20B" becomes "A B" and an encoded slash separates
  // segments too.
  QString path = uri.path(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1Char('/'))) {
    path.remove(0, 1);
  }
  if (path.isEmpty()) {
    return {};
  }
  return path.split(QLatin1Char('/'));
}

bool isReferralWord(const QString& word) {
  return word == QLatin1String("referral") || word == QLatin1String("invite");
}

}  // namespace

std::optional<ParsedActivation> parseActivation(const QUrl& uri) {
  static const QString kWord = QStringLiteral("access-code");
  const QStringList segments = pathSegments(uri);
  if (uri.host() == kWord || uri.path() == QLatin1Char('/') + kWord || (!segments.isEmpty() && segments[0] == kWord)) {
    return ParsedActivation{uri};
  }
  return std::nullopt;
}

std::optional<ParsedReferral> parseReferral(const QUrl& uri) {
  const QStringList segments = pathSegments(uri);
  const QString host = uri.host();
  const QString path = uri.path();
  const bool candidate = isReferralWord(host) || path == QLatin1String("/referral") ||
                         path == QLatin1String("/invite") || (!segments.isEmpty() && isReferralWord(segments[0]));
  if (!candidate) {
    return std::nullopt;
  }
  const QUrlQuery query(uri);
  const bool codeGiven = query.hasQueryItem(QStringLiteral("code"));
  QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty() && !segments.isEmpty()) {
    bool found = false;
    // Stops one short of the end because the code is the segment after the word: "/invite/ABC"
    // gives ABC, a lone "/referral" gives nothing.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
      if (isReferralWord(segments[i])) {
        code = segments[i + 1];
        found = true;
        break;
      }
    }
    // With the word as host the first segment is the code, so "referral/ABC" gives ABC. An empty
    // "code=" still counts as given and blocks this step, but not the loop above.
    if (!found && !codeGiven && isReferralWord(host)) {
      code = segments[0];
    }
  }
  if (code.isEmpty()) {
    return std::nullopt;
  }
  return ParsedReferral{code};
}

QString linkForLog(const QUrl& uri) {
  return uri.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace zelk::app
