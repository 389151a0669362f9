/*
 * Maps asset keys to files below a root folder. The root is worked out on each call, from the
 * explicit setting, then the environment, then the executable's folder, or the current directory
 * while no application object exists. Keys are judged by their text alone before being joined to
 * it.
 */
#include "foundation/assets/asset_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelk::assets {
namespace {
QString& explicitRoot() {
  static QString root;
  return root;
}
}  // namespace

void AssetBundle::setRoot(const QString& directory) { explicitRoot() = directory; }

QString AssetBundle::root() {
  if (!explicitRoot().isEmpty()) {
    return explicitRoot();
  }
  if (const QString fromEnvironment = qEnvironmentVariable("ZELK_ASSET_ROOT"); !fromEnvironment.isEmpty()) {
    return fromEnvironment;
  }
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

bool AssetBundle::isSafeKey(const QString& key) {
  if (!key.startsWith(QLatin1String("assets/")) || key.contains(QLatin1Char('\\')) || key.contains(QChar(0))) {
    return false;
  }
  const QStringList segments = key.split(QLatin1Char('/'));
  for (const QString& segment : segments) {
    // Whole segments are compared, so "assets/a..b.svg" passes while "assets/../secret" does not.
    if (segment == QLatin1String("..") || segment == QLatin1String(".")) {
      return false;
    }
  }
  return true;
}

QString AssetBundle::filePath(const QString& key) {
  if (!isSafeKey(key)) {
    return {};
  }
  return QDir(root()).filePath(key);
}

bool AssetBundle::exists(const QString& key) {
  const QString path = filePath(key);
  // A refused key gives an empty path and ends here without a disk lookup; a folder does not count
  // as an asset.
  return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace zelk::assets
