#pragma once

#include "app/features/vpn/models/vpn_state.h"

#include <QString>

namespace zelk::app {

// The tray icon's tooltip for each engine state.
class TrayTooltip {
 public:
  // Until the first state change.
  static inline const QString kInitial = QStringLiteral("ZELK VPN");

  [[nodiscard]] static QString forState(const vpn::VpnState& state);

  TrayTooltip() = delete;
};

}  // namespace zelk::app
