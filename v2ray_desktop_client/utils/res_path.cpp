/*
 * Finds the folder of the running program and builds file names and paths for the platform.
 */
#include "v2ray_desktop_client/utils/res_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelk::v2ray {

QCoro::Task<std::optional<QString>> geResPath() {
  const auto path = QCoreApplication::applicationFilePath();
  if (path.isEmpty()) {
    co_return std::nullopt;
  }
  const QFileInfo info(path);
  const auto resolved = info.canonicalFilePath();
  // The canonical path is empty if the file no longer exists, so the unresolved path is used
  // instead. A link /usr/bin/app to /opt/app/app gives /opt/app.
  const QFileInfo executable(resolved.isEmpty() ? path : resolved);
  co_return QDir::toNativeSeparators(executable.absolutePath());
}

QString programFileName(const QString& program) {
#ifdef Q_OS_WIN
  return program + QStringLiteral(".exe");
#else
  return program;
#endif
}

QString joinPath(const QString& directory, const QString& name) { return directory + QDir::separator() + name; }

}  // namespace zelk::v2ray
