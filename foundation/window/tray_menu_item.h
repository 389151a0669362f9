#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zelk::window {

// One entry of the tray's context menu; a separator is always disabled.
struct TrayMenuItem {
  QString key;
  QString label;
  std::optional<QString> tooltip;
  bool enabled = true;
  bool separator = false;

  [[nodiscard]] static TrayMenuItem separatorItem() { return TrayMenuItem{{}, {}, std::nullopt, false, true}; }

  bool operator==(const TrayMenuItem&) const = default;
};

using TrayMenu = std::vector<TrayMenuItem>;

}  // namespace zelk::window
