#pragma once

#include <QString>
#include <QStringList>

namespace zelk::ui {

// The two families of the interface: Raleway for titles, labels and buttons,
// Inter for numbers, timers and plan cards.
class ZelkFonts {
 public:
  static inline const QString kRaleway = QStringLiteral("Raleway");
  static inline const QString kInter = QStringLiteral("Inter");

  // Where the installed font files are looked for: the shipped "assets/fonts", "fonts" beside
  // the executable, Inter's system folders and the folder the set-up script puts Raleway in.
  [[nodiscard]] static QStringList defaultDirectories();
  // Registers the .ttf and .otf files found under `directories`, folder by folder until both
  // families are there; returns the families that became available.
  static QStringList registerFonts(const QStringList& directories = defaultDirectories());
  // Makes Raleway the application's default family, when it is available.
  static void applyThemeFamily();
};

}  // namespace zelk::ui
