/*
 * Names the three kinds of alert and gives each a text form, with an empty text for a value
 * outside them.
 */
#pragma once

#include <QString>

namespace zelk::app {

enum class AlertType { error, success, info };

// "AlertType.error", "AlertType.success", "AlertType.info".
[[nodiscard]] inline QString toString(AlertType type) {
  // Without a default case, a compiler can warn when a new kind has no text.
  switch (type) {
    case AlertType::error:
      return QStringLiteral("AlertType.error");
    case AlertType::success:
      return QStringLiteral("AlertType.success");
    case AlertType::info:
      return QStringLiteral("AlertType.info");
  }
  return {};
}

}  // namespace zelk::app
