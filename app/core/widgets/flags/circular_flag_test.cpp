/*
 * Checks the flag table, the round and rectangular painters, and how both behave when a picture is
 * missing or broken. Most cases paint into a small transparent image and then probe single pixels,
 * so the chosen coordinates depend on the image size and on the flag's bands. The asset root, the
 * SVG cache and the picture caches are shared by the whole process; tests that depend on their
 * state clear them first, and the failure fixture puts the root back afterwards. One test saves a
 * sheet of all flags as a reference picture.
 */
#include "app/core/widgets/flags/circular_flag.h"
#include "app/core/widgets/flags/rect_flag_painter.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/picture_cache.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zelk::ui {
namespace {

using assets::AssetBundle;
using assets::SvgAssetCache;

// Counts the warnings of the flag and picture loggers while it lives.
class WarningCounter {
 public:
  // The count is static because a Qt message handler is a plain function without an object. Each
  // new counter starts it again from zero, so two counters must not live at the same time.
  WarningCounter() {
    _count = 0;
    _previous = qInstallMessageHandler(&WarningCounter::handle);
  }
  ~WarningCounter() { qInstallMessageHandler(_previous); }
  [[nodiscard]] int count() const { return _count; }

 private:
  // Messages are not passed on to the previous handler, so nothing logged through Qt reaches it
  // while a counter lives. Matching by prefix also takes in subcategories such as
  // "zelk.ui.flags.rect".
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString&) {
    const QByteArray category(context.category ? context.category : "");
    if (type == QtWarningMsg && (category.startsWith("zelk.assets") || category.startsWith("zelk.ui.flags"))) {
      ++_count;
    }
  }
  static inline int _count = 0;
  QtMessageHandler _previous;
};

QImage paintRound(const QString& code, int side) {
  QImage image = testing::transparentImage(side, side);
  QPainter painter(&image);
  CircularFlagPainter::paint(painter, QRectF(0, 0, side, side), code);
  return image;
}

// True when every pixel whose centre lies outside the circle (by more than a pixel) is clear.
bool isRound(const QImage& image) {
  // Distances are measured from pixel centres, hence the 0.5. In a 48 pixel image r is 24, and the
  // corner pixel lies hypot(23.5, 23.5), about 33.2, from the middle, so it must be clear. The
  // extra pixel of tolerance leaves room for the antialiased edge.
  const double r = image.width() / 2.0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
      if (d > r + 1.0 && qAlpha(image.pixel(x, y)) != 0) {
        return false;
      }
    }
  }
  return true;
}

TEST(FlagTableTest, LookupsIgnoreCase) {
  for (const char* code : {"de", "De", "DE", "dE"}) {
    EXPECT_EQ(flagAssetPath(QString::fromLatin1(code)), QStringLiteral("assets/icons/flags/germany.svg")) << code;
    EXPECT_EQ(flagGlowColors(QString::fromLatin1(code)),
              (QList<QColor>{QColor::fromRgba(0xFFD80027), QColor::fromRgba(0xFFFFDA44)}))
        << code;
  }
}

TEST(FlagTableTest, OddNamesAndCodesWithoutFlags) {
  struct Case {
    const char* code;
    std::optional<QString> path;
  };
  // The last entries pin down that a lookup takes exactly two letters: a shorter code, a longer
  // one and one with a leading space find nothing, so the code is neither trimmed nor cut to fit.
  const Case cases[] = {
      {"AB", QStringLiteral("assets/icons/flags/abkhazia.svg")},
      {"CI", QStringLiteral("assets/icons/flags/ivory_coast.svg")},
      {"TL", QStringLiteral("assets/icons/flags/east_timor.svg")},
      {"XK", QStringLiteral("assets/icons/flags/kosovo.svg")},
      {"MK", QStringLiteral("assets/icons/flags/republic_of_macedonia.svg")},
      {"ST", QStringLiteral("assets/icons/flags/sao_tome_and_prince.svg")},
      {"MH", QStringLiteral("assets/icons/flags/marshall_island.svg")},
      {"uz", QStringLiteral("assets/icons/flags/uzbekist\u00e1n.svg")},
      {"", std::nullopt},
      {"QQ", std::nullopt},
      {"D", std::nullopt},
      {"DEU", std::nullopt},
      {" DE", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flagAssetPath(QString::fromLatin1(c.code)), c.path) << c.code;
  }
}

TEST(FlagTableTest, UzbekistanIsSpeltWithOnePrecomposedLetter) {
  const QString path = *flagAssetPath(QStringLiteral("UZ"));
  // The accented letter can also be written as a plain "a" followed by a combining accent. That is
  // a different string, and a file system that compares names exactly would not find the file
  // under it.
  EXPECT_EQ(path, path.normalized(QString::NormalizationForm_C));
  EXPECT_TRUE(path.contains(QChar(0x00E1)));
  EXPECT_FALSE(path.contains(QStringLiteral("uzbekistan")));
}

TEST(FlagTableTest, HasTwoHundredThirtyTwoDistinctEntries) {
  QSet<QString> codes;
  QSet<QString> names;
  for (const FlagEntry& entry : flagTable()) {
    codes.insert(QString::fromLatin1(entry.code));
    names.insert(QString::fromUtf16(entry.fileName));
    EXPECT_EQ(QString::fromLatin1(entry.code), QString::fromLatin1(entry.code).toUpper());
  }
  // The sets drop duplicates, so equal sizes for the table, the codes and the names prove that no
  // code and no file name occurs twice. Adding a flag means changing all three numbers.
  EXPECT_EQ(flagTable().size(), 232u);
  EXPECT_EQ(codes.size(), 232);
  EXPECT_EQ(names.size(), 232);
}

TEST(FlagTableTest, GlowColours) {
  const QColor grey = QColor::fromRgba(0xFF6B6B6B);
  struct Case {
    const char* code;
    QList<QColor> colours;
  };
  const Case cases[] = {
      {"PL", {QColor::fromRgba(0xFFC51918)}},
      {"nl", {QColor::fromRgba(0xFFA2001D), QColor::fromRgba(0xFF0052B4)}},
      {"BE", {QColor::fromRgba(0xFFFFDA44), QColor::fromRgba(0xFFD80027)}},
      {"IE", {QColor::fromRgba(0xFF009246), QColor::fromRgba(0xFFFF8C00)}},
      {"NZ", {QColor::fromRgba(0xFF0052B4)}},
      {"KZ", {grey}},  // a flag, but no glow of its own
      {"QQ", {grey}},
      {"", {grey}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flagGlowColors(QString::fromLatin1(c.code)), c.colours) << c.code;
  }
  EXPECT_TRUE(flagAssetPath(QStringLiteral("KZ")).has_value());
}

// The build's assets folder holds a picture for every name of the table, and each draws round.
TEST(BuiltFlagsTest, EveryFlagExistsAndRendersRound) {
  // Starts from an empty cache, so the renderers checked below do not come from an earlier test.
  SvgAssetCache::instance().clear();
  const QColor placeholder = QColor::fromRgba(CircularFlagDesign::kPlaceholder);
  for (const FlagEntry& entry : flagTable()) {
    const QString code = QString::fromLatin1(entry.code);
    const QString key = *flagAssetPath(code);
    ASSERT_TRUE(AssetBundle::exists(key)) << key.toStdString() << " under " << AssetBundle::root().toStdString();
    EXPECT_NE(SvgAssetCache::instance().renderer(key), nullptr) << key.toStdString();
    const QImage image = paintRound(code, 48);
    EXPECT_TRUE(isRound(image)) << key.toStdString();
    // The point (5, 5) is the strict one: its centre is about 26.2 from the middle, just outside
    // the radius of 24. A square picture with slightly rounded corners could pass the other four
    // and fail here.
    for (const QPoint corner : {QPoint(0, 0), QPoint(47, 0), QPoint(0, 47), QPoint(47, 47), QPoint(5, 5)}) {
      EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << key.toStdString();
    }
    EXPECT_EQ(qAlpha(image.pixel(24, 24)), 255) << key.toStdString();
    // A loaded picture shows more than the placeholder's one colour.
    QSet<QRgb> colours;
    // Samples 11 by 11 points from 8 to 38. Even the outermost, (8, 8), is about 21.9 from the
    // middle and so inside the circle; a clear pixel from outside would count as a second colour
    // and let the placeholder pass.
    for (int y = 8; y < 40; y += 3) {
      for (int x = 8; x < 40; x += 3) {
        colours.insert(image.pixel(x, y));
      }
    }
    EXPECT_TRUE(colours.size() > 1 || !colours.contains(placeholder.rgba())) << key.toStdString();
  }
}

TEST(BuiltFlagsTest, SheetOfAllFlags) {
  constexpr int kCell = 40;
  constexpr int kColumns = 20;
  // Rounds up to whole rows: 232 flags in 20 columns give (232 + 19) / 20 = 12. The sheet is one
  // row taller, for the placeholder and the rectangular flags.
  const int rows = static_cast<int>((flagTable().size() + kColumns - 1) / kColumns);
  QImage sheet(kColumns * kCell, rows * kCell + kCell, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(0xFF101010);
  QPainter painter(&sheet);
  int i = 0;
  for (const FlagEntry& entry : flagTable()) {
    // Each flag has a gap of 4 on every side of its cell: entry 25 is in column 5 of row 1, so its
    // box starts at (204, 44) and is 32 wide.
    const QRectF box((i % kColumns) * kCell + 4, (i / kColumns) * kCell + 4, kCell - 8, kCell - 8);
    CircularFlagPainter::paint(painter, box, QString::fromLatin1(entry.code));
    ++i;
  }
  // The placeholder, then rectangular flags for a few codes.
  const double y = rows * kCell + 4;
  CircularFlagPainter::paint(painter, QRectF(4, y, kCell - 8, kCell - 8), QStringLiteral("QQ"));
  int x = kCell + 4;
  for (const char* code : {"de", "us", "gb", "jp", "br", "kz", "xk", "uz", "ch", "np", "ab"}) {
    RectFlagPainter::paint(painter, QRectF(x, y + 5, 32, 24), QString::fromLatin1(code), 2.5);
    x += kCell;
  }
  // The painter has to let go of the sheet before it is saved.
  painter.end();
  testing::saveReference(sheet, QStringLiteral("flags_sheet"));
}

// Points the asset root at a temporary folder whose only flag is a France file cut off in the
// middle of an attribute. Every other code of the table therefore has a path but no file.
class FlagFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    QDir(_dir.path()).mkpath(QStringLiteral("assets/icons/flags"));
    QFile broken(_dir.filePath(QStringLiteral("assets/icons/flags/france.svg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg xmlns='http://www.w3.org/2000/svg'><path d=");
    broken.close();
    AssetBundle::setRoot(_dir.path());
    // Drops what was loaded under the previous root, which could otherwise still supply a German
    // or French flag.
    SvgAssetCache::instance().clear();
  }
  // The root and the cache outlive the fixture, while the folder is deleted with _dir, so neither
  // may go on referring to it.
  void TearDown() override {
    AssetBundle::setRoot({});
    SvgAssetCache::instance().clear();
  }
  QTemporaryDir _dir;
};

TEST_F(FlagFailureTest, NoFlagMissingFileOrBrokenFileDrawTheGreyCircle) {
  // Covers each way to the placeholder: the first two codes have no table entry, so paint never
  // asks for a picture, while the other two have an entry and fail in the render.
  for (const char* code : {"QQ", "", "DE" /* missing here */, "FR" /* broken */}) {
    const QImage image = paintRound(QString::fromLatin1(code), 32);
    EXPECT_EQ(image.pixel(16, 16), CircularFlagDesign::kPlaceholder) << code;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << code;
    EXPECT_TRUE(isRound(image)) << code;
  }
}

TEST(CircularFlagTest, SharpAtTwiceTheDensity) {
  QImage image = testing::transparentImage(28, 28, 2.0);
  QPainter painter(&image);
  CircularFlagPainter::paint(painter, QRectF(0, 0, 28, 28), QStringLiteral("DE"));
  painter.end();
  // Germany's bands meet at a third of the height: a sharp edge at 56 device pixels.
  const QRgb top = image.pixel(28, 10);
  const QRgb bottom = image.pixel(28, 46);
  EXPECT_NE(top, bottom);
  EXPECT_TRUE(isRound(image));
}

// A flag drawn round or with rounded corners keeps that one picture, not the square drawing it
// was cut from as well.
TEST(FlagPicturesTest, OnlyTheCutPictureIsKept) {
  struct Case {
    const char* name;
    std::function<void(QPainter&)> paint;
    qint64 bytes;
  };
  const Case cases[] = {
      {"round", [](QPainter& p) { CircularFlagPainter::paint(p, QRectF(0, 0, 40, 40), QStringLiteral("FR")); },
       40 * 40 * 4},
      {"rect", [](QPainter& p) { RectFlagPainter::paint(p, QRectF(0, 0, 64, 48), QStringLiteral("IT"), 8); },
       64 * 48 * 4},
  };
  for (const Case& c : cases) {
    // Empties the caches first, so a flag kept from an earlier test cannot turn the drawing below
    // into a cache hit that adds no bytes.
    paint::PictureCacheBase::releaseAll();
    const qint64 before = paint::PictureCacheBase::allBytes();
    QImage image = testing::transparentImage(64, 48);
    QPainter painter(&image);
    c.paint(painter);
    painter.end();
    // At 4 bytes per pixel the round flag adds 40 * 40 * 4 = 6400 bytes. Keeping the square
    // drawing as well would double that to 12800 and fail the test.
    EXPECT_EQ(paint::PictureCacheBase::allBytes() - before, c.bytes) << c.name;
    EXPECT_GT(qAlpha(image.pixel(20, 20)), 0) << c.name;
  }
}

TEST(RectFlagTest, CoversTheBoxInsideItsRoundedCorners) {
  SvgAssetCache::instance().clear();
  QImage image = testing::transparentImage(64, 48);
  QPainter painter(&image);
  RectFlagPainter::paint(painter, QRectF(0, 0, 64, 48), QStringLiteral("DE"), 8);
  painter.end();
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(63, 47)), 0);
  // These two points lie beside the middle of the top and left edges, away from the corners, and
  // show that the picture reaches the border of the box.
  EXPECT_EQ(qAlpha(image.pixel(32, 1)), 255);
  EXPECT_EQ(qAlpha(image.pixel(1, 24)), 255);
  // Germany from the top: black, red, gold.
  EXPECT_LT(qRed(image.pixel(32, 8)), 60);
  // The bands are 48 / 3 = 16 rows high, so rows 8, 24 and 40 are their middles, clear of blended
  // edges.
  EXPECT_GT(qRed(image.pixel(32, 24)), 180);
  EXPECT_GT(qGreen(image.pixel(32, 40)), 150);
}

// The package has no Abkhazia; ours is drawn: green and white stripes, a red canton.
TEST(RectFlagTest, EveryCodeWithARoundFlagHasARectangularOne) {
  for (const FlagEntry& entry : flagTable()) {
    EXPECT_TRUE(AssetBundle::exists(RectFlagPainter::assetPath(QString::fromLatin1(entry.code)))) << entry.code;
  }
  QImage image = testing::transparentImage(64, 48);
  QPainter painter(&image);
  // A radius of 0 keeps the corners whole, since the points probed below lie close to them.
  RectFlagPainter::paint(painter, QRectF(0, 0, 64, 48), QStringLiteral("ab"), 0);
  painter.end();
  EXPECT_GT(qRed(image.pixel(3, 3)), 150);
  EXPECT_LT(qGreen(image.pixel(3, 3)), 60);
  EXPECT_GT(qGreen(image.pixel(60, 44)), 120);
  EXPECT_LT(qRed(image.pixel(60, 44)), 60);
}

TEST(RectFlagTest, MissingFlagsDrawNothingAndWarnOnceEach) {
  SvgAssetCache::instance().clear();
  EXPECT_EQ(RectFlagPainter::assetPath(QStringLiteral("DE")), QStringLiteral("assets/icons/flags_rect/de.svg"));
  // Dots and slashes are refused outright rather than removed, so a code cannot lead out of the
  // flags folder.
  EXPECT_EQ(RectFlagPainter::assetPath(QStringLiteral("../../x")), QString());
  EXPECT_EQ(RectFlagPainter::assetPath(QStringLiteral("de/../../x")), QString());
  WarningCounter warnings;
  // Thirty frames of four codes make 120 calls but may warn only four times. The code with slashes
  // is reported by RectFlagPainter itself; the other three form a valid path, so their warnings
  // come from loading a file that is not there.
  for (int frame = 0; frame < 30; ++frame) {
    for (const char* code : {"", "ZZ", "../../etc/passwd", "Q"}) {
      QImage image = testing::transparentImage(16, 12);
      QPainter painter(&image);
      RectFlagPainter::paint(painter, QRectF(0, 0, 16, 12), QString::fromLatin1(code), 1.3);
      painter.end();
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
          ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << code;
        }
      }
    }
  }
  EXPECT_EQ(warnings.count(), 4);
}

}  // namespace
}  // namespace zelk::ui
