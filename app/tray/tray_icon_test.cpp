/*
 * Tests the drawn icon by sampling pixels and the icon lookup by laying out files in a temporary
 * folder. The lookup cases cover each of the three origins, and separate tests pin down how the
 * path is cut and what the platform's own separator gives. The painter also serves the lookup
 * tests, as the source of the valid icon files they write.
 */
#include "app/tray/tray_icon_painter.h"
#include "app/tray/tray_icon_source.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

TEST(TrayIconPainterTest, DarkTileWithGoldenShieldAndClearCorners) {
  // At 64 pixels one grid unit is one pixel, so the positions below can be read straight from the
  // painter's coordinates.
  const QImage image = TrayIconPainter::render(64);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners stay clear";
  // Left of the shield, whose edge starts at x = 13, and inside the 2-unit border.
  const QColor tile = image.pixelColor(6, 32);
  EXPECT_LT(tile.value(), 16);
  const QColor shield = image.pixelColor(32, 16);
  EXPECT_NEAR(shield.red(), 255, 2);
  EXPECT_GT(shield.green(), 200);
  // Close to the shield's top, where the gradient has moved about 13 percent from blue 138 towards
  // 99, giving roughly 133.
  EXPECT_LT(shield.blue(), 150);
  // Next to the corner of the check mark at (29.5, 38.5), well within its 5-unit stroke.
  const QColor mark = image.pixelColor(29, 38);
  EXPECT_LT(mark.value(), 60) << "the dark check mark on the shield";
  const QString out = qEnvironmentVariable("ZELK_BINARY_DIR") + "/test/reference_png";
  QDir().mkpath(out);
  TrayIconPainter::render(256).save(out + "/tray_icon_256.png");
}

struct SourceCase {
  // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
  const char* name;
  bool backslashPathHasIcon;
  bool shippedIcon;
  // Writes to the same path as shippedIcon, so a case sets at most one of the two.
  bool shippedIsGarbage;
  bool backslashInPath;
  TrayIconOrigin expected;
};

class TrayIconSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(TrayIconSourceTest, FallsBackFromThePathToTheShippedFileToTheBuiltInPicture) {
  const auto& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A Linux file name may hold a backslash, which lets the first step succeed here.
  const QString windowsStyleDir = dir.filePath("C:\\Program Files\\Zelk");
  // Cutting at the last backslash gives exactly the name under which the first icon below is
  // written; the executable itself need not exist.
  const QString executable =
      c.backslashInPath ? windowsStyleDir + "\\zelk_vpn_mobile.exe" : dir.filePath("zelk_vpn_mobile");
  const QImage picture = TrayIconPainter::render(32);
  if (c.backslashPathHasIcon) {
    ASSERT_TRUE(QImageWriter(windowsStyleDir + "\\tray_icon.ico", "ico").write(picture));
  }
  if (c.shippedIcon) {
    ASSERT_TRUE(QImageWriter(dir.filePath("tray_icon.ico"), "ico").write(picture));
  }
  if (c.shippedIsGarbage) {
    QFile file(dir.filePath("tray_icon.ico"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an icon");
  }
  // The Windows rule, with its backslash.
  const auto choice = TrayIconSource::resolve(executable, dir.path(), QLatin1Char('\\'));
  EXPECT_EQ(choice.origin, c.expected);
  EXPECT_FALSE(choice.icon.isNull());
  EXPECT_FALSE(choice.icon.pixmap(16, 16).isNull());
  // A reason is given exactly when the first place was not used, and a path exactly when a file
  // was read.
  EXPECT_EQ(choice.failure.isEmpty(), c.expected == TrayIconOrigin::besideExecutable);
  EXPECT_EQ(choice.path.isEmpty(), c.expected == TrayIconOrigin::builtIn);
}

// The first row has both files, which shows that the one beside the executable wins. The last has
// a file that exists but does not decode, so the built-in picture is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayIconSourceTest,
    ::testing::Values(SourceCase{"windowsPath", true, true, false, true, TrayIconOrigin::besideExecutable},
                      SourceCase{"windowsPathWithoutFile", false, true, false, true, TrayIconOrigin::shippedFallback},
                      SourceCase{"noBackslash", false, true, false, false, TrayIconOrigin::shippedFallback},
                      SourceCase{"nothingShipped", false, false, false, false, TrayIconOrigin::builtIn},
                      SourceCase{"shippedFileNotAnImage", false, false, true, false, TrayIconOrigin::builtIn}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrayIconSourceTest, PathIsCutAtTheLastSeparator) {
  const QChar backslash = QLatin1Char('\\');
  const QChar slash = QLatin1Char('/');
  EXPECT_EQ(TrayIconSource::pathFromExecutable("C:\\Apps\\Zelk\\zelk.exe", backslash),
            QString("C:\\Apps\\Zelk\\tray_icon.ico"));
  // A slash is an ordinary character when the backslash is the separator, so this path has nothing
  // to cut.
  EXPECT_EQ(TrayIconSource::pathFromExecutable("/opt/zelk/zelk_vpn_mobile", backslash), std::nullopt);
  EXPECT_EQ(TrayIconSource::pathFromExecutable("/opt/zelk/zelk_vpn_mobile", slash), QString("/opt/zelk/tray_icon.ico"));
  EXPECT_EQ(TrayIconSource::pathFromExecutable("zelk_vpn_mobile", slash), std::nullopt);
}

// The program's own start: its native path finds the file beside it, with nothing to report.
TEST(TrayIconSourceTest, TheNativePathOfTheExecutableFindsTheIconBesideIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QImageWriter(dir.filePath("tray_icon.ico"), "ico").write(TrayIconPainter::render(32)));
  // The separator argument is left out, so the platform's own applies, and the path must be
  // converted to match it.
  const auto choice = TrayIconSource::resolve(QDir::toNativeSeparators(dir.filePath("zelk_vpn_mobile")), dir.path());
  EXPECT_EQ(choice.origin, TrayIconOrigin::besideExecutable);
  EXPECT_EQ(choice.failure, QString());
  EXPECT_EQ(choice.path, QDir::toNativeSeparators(dir.filePath("tray_icon.ico")));
}

}  // namespace
}  // namespace zelk::app
