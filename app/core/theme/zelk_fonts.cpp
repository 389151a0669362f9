#include "app/core/theme/zelk_fonts.h"

#include "foundation/assets/asset_bundle.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace zelk::ui {
namespace {
Q_LOGGING_CATEGORY(lcFonts, "zelk.ui.fonts")
}

QStringList ZelkFonts::defaultDirectories() {
  QStringList dirs;
  // The faces the program ships in its assets come first.
  dirs << assets::AssetBundle::filePath(QStringLiteral("assets/fonts"));
  if (QCoreApplication::instance()) {
    dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
  }
  dirs << QStringLiteral("/usr/share/fonts/opentype/inter") << QStringLiteral("/usr/share/fonts/truetype/inter")
       << QStringLiteral("/usr/local/share/zelk/fonts");
  return dirs;
}

QStringList ZelkFonts::registerFonts(const QStringList& directories) {
  QStringList families;
  for (const QString& dir : directories) {
    // The folders after the first are fallbacks, read only while a family is missing: each file
    // is parsed on the way to the first frame.
    if (families.contains(kRaleway) && families.contains(kInter)) {
      break;
    }
    QDirIterator it(dir, {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      const int id = QFontDatabase::addApplicationFont(file);
      if (id < 0) {
        qCWarning(lcFonts) << "could not load font" << file;
        continue;
      }
      for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
        if (!families.contains(family)) {
          families << family;
        }
      }
    }
  }
  return families;
}

void ZelkFonts::applyThemeFamily() {
  if (!QFontDatabase::families().contains(kRaleway)) {
    qCWarning(lcFonts) << "Raleway is not installed; keeping the system font";
    return;
  }
  QFont font = QGuiApplication::font();
  font.setFamily(kRaleway);
  QGuiApplication::setFont(font);
}

}  // namespace zelk::ui
