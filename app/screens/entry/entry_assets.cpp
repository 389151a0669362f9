/*
 * Tries the program's directory first, then any asset roots compiled in, and returns the first
 * path that exists.
 */
#include "app/screens/entry/entry_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelk::screens {

QString entryAssetPath(const QString& relative) {
  QStringList roots{QCoreApplication::applicationDirPath()};
#if defined(ZELK_GENERATED_ASSET_ROOT)
  roots.append(QStringLiteral(ZELK_GENERATED_ASSET_ROOT));
#endif
#if defined(ZELK_SOURCE_ASSET_ROOT)
  roots.append(QStringLiteral(ZELK_SOURCE_ASSET_ROOT));
#endif
  for (const QString& root : roots) {
    const QString path = QDir(root).filePath(relative);
    if (QFileInfo::exists(path)) {
      return path;
    }
  }
  // With no match the shipped location is returned, so callers get a path, not an empty string,
  // and meet the failure on loading.
  return QDir(roots.first()).filePath(relative);
}

}  // namespace zelk::screens
