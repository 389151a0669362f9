#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace zelk::storage {
class SecureStore;
}

namespace zelk::app {

// The route a start would begin on, from the stored sign-in: "/home" while the stored code
// has not expired, "/access-code" otherwise. Only reported on the debug console; the code
// gate picks the first screen from preferences.
class InitialRoute {
 public:
  static constexpr auto kHome = "/home";
  static constexpr auto kAccessCode = "/access-code";

  // Never fails: a read error or an unreadable record gives "/access-code".
  static QCoro::Task<QString> determine(storage::SecureStore& store, QDateTime now);

  // "<package>|<ISO expiry>[|<days>]": the expiry is the second part of a two-part record
  // and the second from the right otherwise, so a package name holding "|" cannot shift it.
  [[nodiscard]] static QString fromRecord(const QString& codeData, const QDateTime& now);

  InitialRoute() = delete;
};

}  // namespace zelk::app
