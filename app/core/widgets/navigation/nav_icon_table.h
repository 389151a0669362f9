#pragma once

#include <QString>

#include <map>
#include <vector>

namespace zelk::ui {

// The outline of one drawn icon: path data in the SVG path syntax, each path stroked or filled,
// inside a view box. Widths are in view-box units.
struct SvgIconDef {
  enum class Style { Stroke, Fill };
  struct PathData {
    QString data;
    Style style = Style::Stroke;
    double strokeWidth = 0;
  };
  struct ViewBox {
    double x = 0, y = 0, width = 0, height = 0;
  };

  std::vector<PathData> paths;
  ViewBox viewBox;
};

// The icons that draw themselves in, keyed by the asset path of the picture each one traces.
class NavIconTable {
 public:
  static inline const QString kServers = QStringLiteral("assets/icons/nav_servers.svg");
  static inline const QString kDevices = QStringLiteral("assets/icons/nav_devices.svg");
  static inline const QString kHome = QStringLiteral("assets/icons/nav_home.svg");
  static inline const QString kMultihop = QStringLiteral("assets/icons/nav_multihop.svg");
  static inline const QString kSettings = QStringLiteral("assets/icons/nav_settings.svg");

  [[nodiscard]] static const std::map<QString, SvgIconDef>& entries();
  // Null for an asset the table has no drawing of.
  [[nodiscard]] static const SvgIconDef* find(const QString& iconAsset);
};

}  // namespace zelk::ui
