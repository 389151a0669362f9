/*
 * Runs the cache against real PNG files written to a temporary directory, with each test building
 * its own cache instead of using the shared instance. Tasks are driven to their end by runTask(),
 * so the decode and the code that resumes after it have both run before a count is checked. The
 * tests cover the two limits, joined requests, failed files and a clear during a decode.
 */
#include "foundation/paint/decoded_image_cache.h"

#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace zelk::paint {
namespace {

QImage runTask(QCoro::Task<QImage> task) { return QCoro::waitFor(std::move(task)); }

class DecodedImageCacheTest : public ::testing::Test {
 protected:
  // Pictures of 100 x 50 pixels, 20,000 bytes each once decoded.
  QString picture(int n) {
    const QString path = _dir.filePath(QStringLiteral("p%1.png").arg(n));
    if (!QFile::exists(path)) {
      QImage image(100, 50, QImage::Format_ARGB32);
      image.fill(QColor(n, 0, 0));
      image.save(path);
    }
    return path;
  }

  QTemporaryDir _dir;
};

TEST_F(DecodedImageCacheTest, KeepsPicturesWithinCountAndByteLimits) {
  // The byte limit is far out of reach here, so the count alone decides: of pictures 0 to 4, the
  // last three stay.
  DecodedImageCache cache(3, 1LL << 30);
  for (int n = 0; n < 5; ++n) {
    EXPECT_FALSE(runTask(cache.precache(picture(n))).isNull());
  }
  EXPECT_EQ(cache.count(), 3u);
  EXPECT_FALSE(cache.contains(picture(0)));
  EXPECT_TRUE(cache.contains(picture(4)));

  // Two pictures take exactly 40,000 bytes, which shows that a total equal to the limit is
  // allowed.
  cache.setLimits(100, 2 * 20000);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.bytes(), 40000);

  // Raised, 97 pictures stay; restored, the ordinary limits hold.
  cache.setLimits(147, 300LL * 1024 * 1024);
  // 97 pictures take 1,940,000 bytes, well under the ordinary 100 MiB, so restoring the limits
  // below drops none.
  for (int n = 0; n < 97; ++n) {
    (void)runTask(cache.precache(picture(n)));
  }
  EXPECT_EQ(cache.count(), 97u);
  cache.restoreDefaultLimits();
  EXPECT_EQ(cache.maxCount(), 1000u);
  EXPECT_EQ(cache.maxBytes(), 100LL * 1024 * 1024);
  EXPECT_EQ(cache.count(), 97u);
  cache.clear();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.bytes(), 0);
}

TEST_F(DecodedImageCacheTest, DecodesOnceAndScalesToTheAskedSize) {
  DecodedImageCache cache;
  const QString path = picture(1);
  // A QCoro task starts running when called, so the first request is already registered, or even
  // kept, when the second asks.
  auto first = cache.precache(path, QSize(50, 50));
  auto second = cache.precache(path, QSize(50, 50));
  const QImage a = runTask(std::move(first));
  const QImage b = runTask(std::move(second));
  EXPECT_EQ(cache.decodeCount(), 1);
  EXPECT_EQ(a.size(), QSize(50, 25));  // fitted, shape kept
  EXPECT_EQ(b.size(), QSize(50, 25));
  EXPECT_EQ(a.format(), QImage::Format_ARGB32_Premultiplied);
  (void)runTask(cache.precache(path, QSize(50, 50)));
  EXPECT_EQ(cache.decodeCount(), 1);
  ASSERT_TRUE(cache.find(path, QSize(50, 50)).has_value());
  // Without a size the key differs, so the scaled picture is not found.
  EXPECT_FALSE(cache.find(path).has_value());
}

TEST_F(DecodedImageCacheTest, UnreadableFileGivesNullAndKeepsNothing) {
  DecodedImageCache cache;
  QFile broken(_dir.filePath("broken.webp"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  EXPECT_TRUE(runTask(cache.precache(broken.fileName())).isNull());
  EXPECT_TRUE(runTask(cache.precache(_dir.filePath("missing.png"))).isNull());
  EXPECT_EQ(cache.count(), 0u);
}

TEST_F(DecodedImageCacheTest, ClearWhileDecodingKeepsNothingFromBefore) {
  DecodedImageCache cache;
  auto task = cache.precache(picture(7));
  // The suspended task holds its own copy of the future, so the picture still reaches it although
  // its pending entry is gone.
  cache.clear();
  EXPECT_FALSE(runTask(std::move(task)).isNull());
  EXPECT_EQ(cache.count(), 0u);
}

}  // namespace
}  // namespace zelk::paint
