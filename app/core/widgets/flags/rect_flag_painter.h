#pragma once

#include <QPainter>
#include <QString>

namespace zelk::ui {

// The rectangular 4:3 flags of the home screen's location selector.
class RectFlagPainter {
 public:
  // "assets/icons/flags_rect/" + the code in lower case + ".svg", or the empty text for a code
  // that is not a plain code (it comes from the backend and becomes part of a path).
  [[nodiscard]] static QString assetPath(const QString& countryCode);

  // The flag scaled to cover `box` and clipped to its rounded corners. Nothing is drawn when
  // the file is missing (the empty code included); that is logged once per code.
  static void paint(QPainter& painter, const QRectF& box, const QString& countryCode, double cornerRadius);
};

}  // namespace zelk::ui
