/*
 * Puts a switch request into one line of text, leaving its access code out.
 */
#include "app/features/vpn/models/vpn_event.h"

namespace zelk::vpn {

QString SwitchServer::toString() const {
  return QStringLiteral("SwitchServer(server: %1, useTor: %2)")
      .arg(server.displayName(), useTor ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace zelk::vpn
