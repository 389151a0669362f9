/*
 * Picks the tray icon from three places in turn, moving on whenever a file is missing or cannot be
 * decoded. The last place is drawn in code and needs no file, so resolve() always has an icon to
 * return.
 */
#include "app/tray/tray_icon_source.h"

#include "app/tray/tray_icon_painter.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

namespace zelk::app {

namespace {

// An icon from a file that really holds a picture; QIcon itself accepts any path.
std::optional<QIcon> loadIcon(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    return std::nullopt;
  }
  QImageReader reader(path);
  // Decoding now reveals a damaged file while there is still another place to try.
  const QImage image = reader.read();
  if (image.isNull()) {
    return std::nullopt;
  }
  return QIcon(QPixmap::fromImage(image));
}

QIcon builtInIcon() {
  QIcon icon;
  // Each size is drawn from the shapes, which spares small icons the blur of shrinking a large
  // one.
  for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
    icon.addPixmap(QPixmap::fromImage(TrayIconPainter::render(size)));
  }
  return icon;
}

}  // namespace

std::optional<QString> TrayIconSource::pathFromExecutable(const QString& executablePath, QChar separator) {
  const auto cut = executablePath.lastIndexOf(separator);
  if (cut < 0) {
    return std::nullopt;
  }
  // The separator is put back after the cut, so "/zelk" gives "/tray_icon.ico".
  return executablePath.left(cut) + separator + kFileName;
}

TrayIconChoice TrayIconSource::resolve(const QString& executablePath, const QString& executableDir, QChar separator) {
  TrayIconChoice choice;
  if (const auto path = pathFromExecutable(executablePath, separator)) {
    if (auto icon = loadIcon(*path)) {
      return TrayIconChoice{*icon, TrayIconOrigin::besideExecutable, *path, {}};
    }
    // This reason stays in the result when a later place supplies the icon.
    choice.failure = QStringLiteral("no icon at ") + *path;
  } else {
    choice.failure = QStringLiteral("the executable path has no separator: ") + executablePath;
  }
  const QString shipped = QDir(executableDir).filePath(kFileName);
  if (auto icon = loadIcon(shipped)) {
    choice.icon = *icon;
    choice.origin = TrayIconOrigin::shippedFallback;
    choice.path = shipped;
    return choice;
  }
  choice.icon = builtInIcon();
  choice.origin = TrayIconOrigin::builtIn;
  return choice;
}

}  // namespace zelk::app
