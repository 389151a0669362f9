#pragma once

#include <QDir>
#include <QIcon>
#include <QString>

#include <optional>

namespace zelk::app {

// Where the tray icon came from.
enum class TrayIconOrigin { besideExecutable, shippedFallback, builtIn };

struct TrayIconChoice {
  QIcon icon;
  TrayIconOrigin origin = TrayIconOrigin::builtIn;
  // The file read; empty for the built-in picture.
  QString path;
  // Why the path beside the executable was not used; empty when it was.
  QString failure;
};

// Finds the tray icon: "tray_icon.ico" in the folder the executable path names up to its
// last separator (the backslash on Windows, the slash elsewhere); a path without one fails
// that step, so the icon shipped in the executable's folder is tried next, then the built-in
// picture.
class TrayIconSource {
 public:
  static inline const QString kFileName = QStringLiteral("tray_icon.ico");

  // The folder up to the last separator plus the separator and "tray_icon.ico", or none
  // without a separator.
  [[nodiscard]] static std::optional<QString> pathFromExecutable(const QString& executablePath,
                                                                 QChar separator = QDir::separator());
  [[nodiscard]] static TrayIconChoice resolve(const QString& executablePath, const QString& executableDir,
                                              QChar separator = QDir::separator());

  TrayIconSource() = delete;
};

}  // namespace zelk::app
