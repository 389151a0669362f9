/*
 * Resolves an asset's path by probing the disk in a fixed order at each call; the first folder
 * that holds the file wins.
 */
#include "app/core/utils/asset_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelk::ui {

QString assetPath(const QString& relative) {
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(relative);
  if (QFileInfo::exists(beside)) {
    return beside;
  }
  for (const char* root : {"ZELK_BINARY_DIR", "ZELK_SOURCE_DIR"}) {
    const QString dir = qEnvironmentVariable(root);
    // QDir takes an empty path as the current folder, so an unset variable is skipped.
    if (!dir.isEmpty()) {
      const QString candidate = QDir(dir).filePath(relative);
      if (QFileInfo::exists(candidate)) {
        return candidate;
      }
    }
  }
  return beside;
}

}  // namespace zelk::ui
