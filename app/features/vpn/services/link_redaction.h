#pragma once

#include <QString>

namespace zelk::vpn {

// What of a proxy link or a link-list address may go to a log: the scheme and host:port.
// User-info (a link's credential), path, query and fragment never do.
class LinkRedaction {
 public:
  // "vless://relay.example.net:443"; "<scheme>://?" when no host can be found.
  [[nodiscard]] static QString schemeAndHostPort(const QString& link);
  // The text before "://", or "" without one.
  [[nodiscard]] static QString scheme(const QString& link);

  LinkRedaction() = delete;
};

}  // namespace zelk::vpn
