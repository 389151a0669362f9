/*
 * Checks key screening and root selection first, then the SVG cache against small pictures written
 * to a temporary asset folder, and last the scaling arithmetic by itself. The cache and the root
 * are shared by the whole process, so the fixture points the root at its own folder and resets
 * both afterwards. Drawing is judged by sampling single pixels, and memory by comparing live heap
 * readings.
 */
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "testing/support/peak_memory.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zelk::assets {
namespace {

TEST(AssetBundleTest, KeysThatCouldLeaveTheAssetsFolderAreRefused) {
  struct Case {
    const char* key;
    bool safe;
  };
  const Case cases[] = {
      {"assets/icons/flags/germany.svg", true},
      {"assets/icons/flags_rect/de.svg", true},
      {"assets/icons/flags_rect/.svg", true},  // the empty code: a plain miss
      {"assets/icons/flags_rect/../../../etc/passwd.svg", false},
      {"assets/../secret", false},
      {"assets/./icons/x.svg", false},
      {"assets\\..\\x.svg", false},
      {"/etc/passwd", false},
      {"icons/x.svg", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Both entry points are checked for every key, so filePath() cannot drift from the verdict of
    // isSafeKey().
    EXPECT_EQ(AssetBundle::isSafeKey(QString::fromUtf8(c.key)), c.safe) << c.key;
    EXPECT_EQ(AssetBundle::filePath(QString::fromUtf8(c.key)).isEmpty(), !c.safe) << c.key;
  }
}

TEST(AssetBundleTest, AnExplicitRootWinsAndCanBeCleared) {
  // Read before the override, since the default depends on the environment the tests run in.
  const QString before = AssetBundle::root();
  AssetBundle::setRoot(QStringLiteral("/some/where"));
  EXPECT_EQ(AssetBundle::filePath(QStringLiteral("assets/a.svg")), QStringLiteral("/some/where/assets/a.svg"));
  AssetBundle::setRoot({});
  EXPECT_EQ(AssetBundle::root(), before);
}

// Clearing on both sides matters because the cache remembers failures and renderings by key, not
// by folder: a picture from one test would otherwise answer for the same key in the next.
class SvgAssetCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    QDir(_dir.path()).mkpath(QStringLiteral("assets"));
    // A view box twice as wide as high, filled completely with red, so any transparent pixel in a
    // rendering comes from the fitting.
    write(
        QStringLiteral("assets/wide.svg"),
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect width="20" height="10" fill="#f00"/></svg>)");
    // Cut off in the middle of a tag: the file exists, so this reaches the parse failure and not
    // the missing-file one.
    write(QStringLiteral("assets/broken.svg"), "<svg><rect");
    AssetBundle::setRoot(_dir.path());
    SvgAssetCache::instance().clear();
  }
  void TearDown() override {
    SvgAssetCache::instance().clear();
    AssetBundle::setRoot({});
  }
  void write(const QString& key, const QByteArray& text) {
    QFile file(_dir.filePath(key));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir _dir;
};

TEST_F(SvgAssetCacheTest, MissingAndBrokenFilesAreReportedOnceEach) {
  auto& cache = SvgAssetCache::instance();
  EXPECT_NE(cache.renderer(QStringLiteral("assets/wide.svg")), nullptr);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(cache.renderer(QStringLiteral("assets/missing.svg")), nullptr);
    EXPECT_EQ(cache.renderer(QStringLiteral("assets/broken.svg")), nullptr);
    // image() fails through renderer(), so it shares the remembered failure. The 150 failing
    // requests of this loop therefore count as two keys.
    EXPECT_TRUE(cache.image(QStringLiteral("assets/missing.svg"), QSize(8, 8)).isNull());
  }
  EXPECT_EQ(cache.reportedFailures(), 2);
}

TEST_F(SvgAssetCacheTest, ContainLeavesBandsAndCoverFillsTheBox) {
  auto& cache = SvgAssetCache::instance();
  const QImage contained = cache.image(QStringLiteral("assets/wide.svg"), QSize(20, 20));
  ASSERT_EQ(contained.size(), QSize(20, 20));
  // To fit inside, the scale is min(20/20, 20/10) = 1, so the picture covers rows 5 to 14, leaving
  // rows 2 and 17 transparent and row 10 red.
  EXPECT_EQ(qAlpha(contained.pixel(10, 2)), 0);
  EXPECT_EQ(contained.pixel(10, 10), 0xFFFF0000);
  EXPECT_EQ(qAlpha(contained.pixel(10, 17)), 0);

  const QImage covered = cache.image(QStringLiteral("assets/wide.svg"), QSize(20, 20), SvgAssetCache::Fit::Cover);
  // To cover, the scale is 2: the picture becomes 40 by 20 and spans x from -10 to 30, so even the
  // corners are red.
  EXPECT_EQ(covered.pixel(10, 0), 0xFFFF0000);
  EXPECT_EQ(covered.pixel(0, 19), 0xFFFF0000);
  EXPECT_TRUE(cache.image(QStringLiteral("assets/wide.svg"), QSize(0, 5)).isNull());
}

// A detailed picture rendered leaves only its rendering behind: its parsed elements and the
// outlines its paths kept once drawn go, which for a flag with thousands of shapes is megabytes.
TEST_F(SvgAssetCacheTest, ARenderingKeepsNoParsedPicture) {
  QByteArray detailed = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 300 200">)";
  for (int i = 0; i < 3000; ++i) {
    // The multiplication scatters the colours, padded to six hex digits. Start points run to 289
    // across and 199 down, inside the 300 by 200 view box.
    detailed += QStringLiteral(R"(<path fill="#%1" d="M%2 %3c4 -6 9 -6 13 0s9 6 13 0l-4 9z"/>)")
                    .arg(i * 2654435761U % 0xFFFFFF, 6, 16, QLatin1Char('0'))
                    .arg(i % 290)
                    .arg(i / 15)
                    .toUtf8();
  }
  detailed += "</svg>";
  write(QStringLiteral("assets/detailed.svg"), detailed);
  auto& cache = SvgAssetCache::instance();
  // The returned pointer is a temporary that dies with this statement, so the weak pointer stays
  // alive only if something else holds the picture.
  const std::weak_ptr<QSvgRenderer> parsed = cache.renderer(QStringLiteral("assets/detailed.svg"));
  EXPECT_TRUE(parsed.expired()) << "a parsed picture was kept";

  // Read after the first parse, so that one-time allocations made by it do not count against the
  // renderings.
  const qint64 before = testing::liveHeapBytes();
  const QImage first = cache.image(QStringLiteral("assets/detailed.svg"), QSize(60, 40));
  const QImage second = cache.image(QStringLiteral("assets/detailed.svg"), QSize(90, 60));
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  const qint64 kept = testing::liveHeapBytes() - before;
  // A negative reading skips the memory check. Otherwise the pixels take 9600 + 21600 bytes, and
  // with the 16 KiB allowance the limit is 47584.
  if (before >= 0) {
    // The two renderings and the cache's bookkeeping.
    EXPECT_LT(kept, first.sizeInBytes() + second.sizeInBytes() + 16 * 1024);
  }
  // Equal cache keys mean the same image data, so this request was answered from the cache and not
  // drawn again.
  EXPECT_EQ(cache.image(QStringLiteral("assets/detailed.svg"), QSize(60, 40)).cacheKey(), first.cacheKey());
}

TEST(FittedRectTest, KeepsTheAspectAboutTheBoxCentre) {
  const QRectF box(10, 10, 40, 20);
  // The ratios are 40/4 = 10 and 20/3. Fitting inside takes the smaller, giving 80/3 by 20;
  // covering takes the larger, giving 40 by 30. Both stay centred on (30, 20), and an empty source
  // gets the box itself.
  EXPECT_EQ(fittedRect(QSizeF(4, 3), box, SvgAssetCache::Fit::Contain), QRectF(30 - 40.0 / 3, 10, 80.0 / 3, 20));
  EXPECT_EQ(fittedRect(QSizeF(4, 3), box, SvgAssetCache::Fit::Cover), QRectF(10, 5, 40, 30));
  EXPECT_EQ(fittedRect(QSizeF(), box, SvgAssetCache::Fit::Cover), box);
}

}  // namespace
}  // namespace zelk::assets
