/*
 * Checks that the interface fonts are real faces in every weight used and that folders are
 * searched in the right order. One test asks the font database for each family and weight after
 * registration, another opens the shipped files directly, and a third builds temporary folders to
 * see when fallbacks are read. declaredWeight serves the first two by reading the weight from the
 * font's own table. The last test checks the default family of the application.
 */
#include "app/core/theme/zelk_fonts.h"
#include "foundation/assets/asset_bundle.h"

#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

// The weight class a face's own file declares (the OpenType OS/2 table), which a synthesised
// bold does not change.
int declaredWeight(const QRawFont& font) {
  // The table is empty when the face has none. The weight class is a big-endian 16-bit number at
  // offset 4, so at least 6 bytes are needed; -1 matches no weight in the tests.
  const QByteArray os2 = font.fontTable("OS/2");
  if (os2.size() < 6) {
    return -1;
  }
  return qFromBigEndian<quint16>(os2.constData() + 4);
}

TEST(ZelkFontsTest, EveryWeightTheScreensUseIsARealFace) {
  ZelkFonts::registerFonts();
  struct Case {
    QString family;
    int weight;
  };
  QList<Case> cases;
  for (const int weight : {400, 500, 600, 700, 800, 900}) {
    cases.append({ZelkFonts::kRaleway, weight});
    cases.append({ZelkFonts::kInter, weight});
  }
  for (const Case& c : cases) {
    QFont font(c.family);
    font.setWeight(static_cast<QFont::Weight>(c.weight));
    font.setPixelSize(24);
    // Gives the face Qt really picked, which may be a substitute, so the family is compared as
    // well as the weight.
    const QRawFont raw = QRawFont::fromFont(font);
    const std::string what = c.family.toStdString() + " " + std::to_string(c.weight);
    ASSERT_TRUE(raw.isValid()) << what;
    EXPECT_EQ(raw.familyName(), c.family) << what;
    EXPECT_EQ(declaredWeight(raw), c.weight)
        << what << " is drawn from the " << raw.styleName().toStdString() << " face";
    // An italic face with the right weight must not pass.
    EXPECT_EQ(raw.style(), QFont::StyleNormal) << what;
  }
}

// The program brings its own faces: one file per family and weight in the shipped fonts folder.
TEST(ZelkFontsTest, ShippedFolderHoldsAFacePerWeight) {
  QSet<QString> found;
  // Without the subdirectory flag only files directly in the folder count.
  QDirIterator it(assets::AssetBundle::filePath(QStringLiteral("assets/fonts")),
                  {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
  while (it.hasNext()) {
    // Opened from the file and not through the font database, so a font installed on the system
    // cannot stand in for a shipped one.
    const QRawFont raw(it.next(), 20);
    ASSERT_TRUE(raw.isValid()) << it.filePath().toStdString();
    // The key joins family and declared weight, as in "Inter 700"; the loop below looks up the
    // same form.
    found.insert(raw.familyName() + QLatin1Char(' ') + QString::number(declaredWeight(raw)));
  }
  for (const QString& family : {ZelkFonts::kRaleway, ZelkFonts::kInter}) {
    for (const int weight : {400, 500, 600, 700, 800, 900}) {
      EXPECT_TRUE(found.contains(family + QLatin1Char(' ') + QString::number(weight)))
          << family.toStdString() << " " << weight;
    }
  }
}

// A folder after the first is a fallback: read while a family is missing, skipped once both
// are there.
TEST(ZelkFontsTest, FallbackFoldersAreReadOnlyWhileAFamilyIsMissing) {
  const QString shipped = assets::AssetBundle::filePath(QStringLiteral("assets/fonts"));
  const QString raleway = shipped + QStringLiteral("/Raleway_400Regular.ttf");
  const QString inter = shipped + QStringLiteral("/Inter-Regular.otf");
  // DejaVu Sans serves as a marker: it belongs to neither family, so its presence in the result
  // shows that a fallback folder was read.
  const QString other = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!QFile::exists(raleway) || !QFile::exists(inter) || !QFile::exists(other)) {
    GTEST_SKIP() << "the font files are not here";
  }
  const struct {
    const char* name;
    QStringList first, second;
    bool secondRead;
  } cases[] = {
      {"both families first", {raleway, inter}, {other}, false},
      {"Inter missing", {raleway}, {inter, other}, true},
      {"Raleway missing", {inter}, {raleway, other}, true},
      {"nothing first", {}, {raleway, inter, other}, true},
  };
  for (const auto& c : cases) {
    // New folders for each case, so files copied for one case are not found by the next.
    QTemporaryDir first, second, third;
    for (const auto& [files, dir] : {std::pair{c.first, &first}, std::pair{c.second, &second}}) {
      for (const QString& file : files) {
        ASSERT_TRUE(QFile::copy(file, dir->filePath(QFileInfo(file).fileName())));
      }
    }
    QFile::copy(other, third.filePath(QStringLiteral("late.ttf")));
    const QStringList families = ZelkFonts::registerFonts({first.path(), second.path(), third.path()});
    EXPECT_TRUE(families.contains(ZelkFonts::kRaleway)) << c.name;
    EXPECT_TRUE(families.contains(ZelkFonts::kInter)) << c.name;
    // The third folder is never needed; the second only when the first lacks a family.
    EXPECT_EQ(families.contains(QStringLiteral("DejaVu Sans")), c.secondRead) << c.name;
  }
}

TEST(ZelkFontsTest, ThemeFamilyBecomesTheDefault) {
  // Registration comes first, because applyThemeFamily() keeps the current font while Raleway is
  // unknown to the database.
  ZelkFonts::registerFonts();
  ZelkFonts::applyThemeFamily();
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), ZelkFonts::kRaleway);
}

}  // namespace
}  // namespace zelk::ui
