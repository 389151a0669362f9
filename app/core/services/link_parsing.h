#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zelk::app {

// An activation link was recognised; nothing reads its value.
struct ParsedActivation {
  QUrl uri;
  bool operator==(const ParsedActivation&) const = default;
};

// A referral link with its code; nothing reads the code either.
struct ParsedReferral {
  QString code;
  bool operator==(const ParsedReferral&) const = default;
};

// Host, path or first path segment "access-code".
[[nodiscard]] std::optional<ParsedActivation> parseActivation(const QUrl& uri);
// Host, path or first path segment "referral" or "invite", with a code from the query value
// "code" or from the path.
[[nodiscard]] std::optional<ParsedReferral> parseReferral(const QUrl& uri);
// The link as it may be logged: scheme, host and path, without user-info, query or fragment,
// where codes and tokens travel.
[[nodiscard]] QString linkForLog(const QUrl& uri);

}  // namespace zelk::app
