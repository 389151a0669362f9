#include "foundation/paint/compact_picture.h"

#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/raster/dither.h"
#include "testing/support/premultiplied_noise.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

namespace zelk::paint {
namespace {

// A dithered near-black gradient, as the backgrounds are: all greys, every level used.
QImage greyPicture(int w, int h, qreal dpr) {
  return renderDithered(QSizeF(w / dpr, h / dpr), dpr, [&](QPainter& p) {
    QLinearGradient g(0, 0, w / dpr, h / dpr);
    g.setColorAt(0, QColor(4, 4, 4));
    g.setColorAt(0.5, QColor(19, 19, 19));
    g.setColorAt(1, QColor(90, 90, 90));
    p.fillRect(QRectF(0, 0, w / dpr, h / dpr), g);
  });
}

// A blurred white ring with a swept alpha, as the home circle's is: white, every alpha used.
QImage whitePicture(int w, int h, qreal dpr) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QConicalGradient g(QPointF(w / dpr / 2, h / dpr / 2), 0);
    g.setColorAt(0, QColor(255, 255, 255, 30));
    g.setColorAt(0.6, QColor(255, 255, 255, 255));
    g.setColorAt(1, QColor(255, 255, 255, 30));
    p.setPen(QPen(QBrush(g), 6));
    p.drawEllipse(QRectF(10, 10, w / dpr - 20, h / dpr - 20));
  }
  gaussianBlurInPlace(image, 3);
  return image;
}

QImage canvas(QSize px, qreal dpr) {
  QImage image(px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::red);
  return image;
}

int maxDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  if (x.size() != y.size()) {
    return 256;
  }
  int worst = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) {
      worst = std::max({worst, std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                        std::abs(qBlue(p[c]) - qBlue(q[c])), std::abs(qAlpha(p[c]) - qAlpha(q[c]))});
    }
  }
  return worst;
}

TEST(CompactPicture, GreyPictureIsKeptGreyAndDrawsAsTheOriginal) {
  struct Case {
    qreal dpr;
    QRect source;
    QPointF target;
  };
  // Sources taller than a strip, cut at odd places and partly outside the picture.
  const Case cases[] = {
      {1.0, {0, 0, 300, 200}, {0, 0}},    {1.0, {17, 63, 211, 130}, {5, 9}},   {2.0, {0, 0, 300, 200}, {0, 0}},
      {2.0, {31, 1, 120, 65}, {3.5, 10}}, {1.25, {10, 20, 250, 170}, {8, 16}}, {1.0, {250, 150, 100, 100}, {0, 0}},
  };
  for (const Case& c : cases) {
    const QImage original = greyPicture(300, 200, c.dpr);
    ASSERT_EQ(original.format(), QImage::Format_RGB32);
    const CompactPicture picture(original);
    ASSERT_TRUE(picture.isGrey());
    EXPECT_LE(picture.image().sizeInBytes() * 4, original.sizeInBytes() + 4 * original.height());
    EXPECT_EQ(picture.devicePixelRatio(), c.dpr);

    QImage expected = canvas({360, 260}, c.dpr);
    QImage actual = expected.copy();
    {
      QPainter p(&expected);
      p.drawImage(c.target, original, QRectF(c.source & original.rect()));
    }
    {
      QPainter p(&actual);
      picture.draw(p, c.target, c.source & original.rect());
    }
    EXPECT_EQ(maxDifference(expected, actual), 0)
        << "dpr " << c.dpr << " source " << c.source.x() << "," << c.source.y();
  }
}

TEST(CompactPicture, ShadedWriteEqualsTheWriteThenTheShade) {
  // Every grey under every alpha, and a colour picture, under a shade cut by its clip, by the
  // target's edges and by the picture's own.
  QImage everyGrey(256, 256, QImage::Format_RGB32);
  QImage everyAlpha(256, 256, QImage::Format_Alpha8);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      everyGrey.setPixel(x, y, qRgb(x, x, x));
      everyAlpha.scanLine(y)[x] = static_cast<uchar>(y);
    }
  }
  const QImage noise = zelk::testing::premultipliedNoise(256, 256, 7);
  QImage alphaNoise(256, 256, QImage::Format_Alpha8);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      alphaNoise.scanLine(y)[x] = static_cast<uchar>(qAlpha(noise.pixel(x, y)));
    }
  }
  struct Case {
    const char* name;
    QImage picture;
    const QImage* shade;
    QPoint at;       // where the source's top-left lands
    QRect source;    // of the picture
    QPoint shadeAt;  // of the target
    QRect clip;      // of the target
  };
  const Case cases[] = {
      {"every grey and alpha", everyGrey, &everyAlpha, {0, 0}, {0, 0, 256, 256}, {0, 0}, {0, 0, 300, 300}},
      {"shade partly off the place", everyGrey, &alphaNoise, {10, 20}, {5, 7, 200, 190}, {-30, 60}, {0, 0, 300, 300}},
      {"clipped shade", everyGrey, &alphaNoise, {3, 4}, {0, 0, 256, 256}, {17, 9}, {40, 31, 77, 150}},
      {"off the target's edge", everyGrey, &alphaNoise, {120, 150}, {0, 0, 256, 256}, {100, 140}, {0, 0, 300, 300}},
      {"off the picture's edge", everyGrey, &alphaNoise, {0, 0}, {200, 180, 120, 120}, {0, 0}, {0, 0, 300, 300}},
      {"shade beside the place", everyGrey, &alphaNoise, {0, 0}, {0, 0, 50, 50}, {60, 0}, {0, 0, 300, 300}},
      {"colour picture",
       noise.convertToFormat(QImage::Format_RGB32),
       &alphaNoise,
       {9, 2},
       {3, 3, 240, 230},
       {21, 13},
       {25, 0, 200, 190}},
  };
  for (const Case& c : cases) {
    const CompactPicture picture(c.picture);
    ASSERT_EQ(picture.isGrey(), c.picture.pixel(1, 0) == qRgb(1, 1, 1)) << c.name;
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
      QImage expected = zelk::testing::premultipliedNoise(300, 300, 3).convertToFormat(format);
      QImage actual = expected.copy();
      picture.writeOpaqueInto(expected, c.at, c.source);
      const QRect shaded = c.clip & QRect(c.shadeAt, c.shade->size());
      shadeByAlpha(expected, shaded.topLeft(), *c.shade, shaded.translated(-c.shadeAt));
      // The shade lays only over what is written.
      const QRect written =
          QRect(c.at, c.source.size()) & expected.rect() & (c.picture.rect().translated(c.at - c.source.topLeft()));
      QImage untouched = actual.copy();
      for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
          if (!written.contains(x, y)) {
            expected.setPixel(x, y, untouched.pixel(x, y));
          }
        }
      }
      picture.writeOpaqueInto(actual, c.at, c.source, {c.shade, c.shadeAt, c.clip});
      EXPECT_EQ(maxDifference(expected, actual), 0) << c.name << " format " << format;
    }
  }
}

TEST(CompactPicture, WhiteWithAlphaIsKeptAsAlphaAndDrawsAsTheOriginal) {
  struct Case {
    qreal dpr;
    QRect source;
    QPointF target;
  };
  const Case cases[] = {
      {1.0, {0, 0, 300, 200}, {0, 0}},
      {2.0, {31, 1, 120, 65}, {3.5, 10}},
      {1.25, {10, 20, 250, 170}, {8, 16}},
  };
  for (const Case& c : cases) {
    const QImage original = whitePicture(300, 200, c.dpr);
    const CompactPicture picture(original);
    ASSERT_TRUE(picture.isWhiteAlpha());
    EXPECT_FALSE(picture.isGrey());
    EXPECT_EQ(picture.devicePixelRatio(), c.dpr);
    // Blended over colour, as Qt blends the original.
    QImage expected = canvas({360, 260}, c.dpr);
    QImage actual = expected.copy();
    QPainter(&expected).drawImage(c.target, original, QRectF(c.source));
    {
      QPainter p(&actual);
      picture.draw(p, c.target, c.source);
    }
    EXPECT_EQ(maxDifference(expected, actual), 0) << "dpr " << c.dpr;
    // Taken from a bare Alpha8 image, the same.
    QImage again = canvas({360, 260}, c.dpr);
    {
      QPainter p(&again);
      CompactPicture::drawWhiteAlpha(p, c.target, picture.image(), c.source);
    }
    EXPECT_EQ(maxDifference(expected, again), 0);
    EXPECT_EQ(maxDifference(picture.copy(QRect(-4, 7, 90, 80)), original.copy(QRect(-4, 7, 90, 80))), 0);
  }
  // An Alpha8 image blurs as one channel, and stays white.
  const CompactPicture picture(whitePicture(120, 90, 1.0));
  const CompactPicture blurred = picture.blurred(4, BlurEdge::Transparent);
  ASSERT_TRUE(blurred.isWhiteAlpha());
  EXPECT_EQ(maxDifference(blurred.copy(blurred.image().rect()),
                          gaussianBlur(whitePicture(120, 90, 1.0), 4, BlurEdge::Transparent)),
            0);
}

TEST(CompactPicture, ColourOrTransparencyKeepsTheImage) {
  QImage coloured = greyPicture(40, 30, 1.0);
  coloured.setPixel(20, 10, qRgb(10, 11, 10));
  QImage seeThrough = greyPicture(40, 30, 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  seeThrough.setPixel(0, 29, qPremultiply(qRgba(8, 8, 8, 128)));
  // White but for one faintly tinted pixel.
  QImage tinted = whitePicture(40, 30, 1.0);
  tinted.setPixel(20, 15, qPremultiply(qRgba(255, 250, 255, 200)));
  for (const QImage& image : {coloured, seeThrough, tinted}) {
    const CompactPicture picture(image);
    EXPECT_FALSE(picture.isGrey());
    EXPECT_FALSE(picture.isWhiteAlpha());
    EXPECT_EQ(picture.image().format(), image.format());
    QImage expected = canvas({40, 30}, 1.0);
    QImage actual = expected.copy();
    QPainter(&expected).drawImage(QPointF(0, 0), image);
    {
      QPainter p(&actual);
      picture.draw(p, {0, 0}, image.rect());
    }
    EXPECT_EQ(maxDifference(expected, actual), 0);
  }
}

// Written straight into a window's pixels, a grey picture leaves what drawing its original
// leaves: rows of every length the wide loop leaves a rest of, and places cut by both edges.
TEST(CompactPicture, WritesOpaqueIntoPixelsAsItsOriginalDraws) {
  const QImage original = greyPicture(300, 90, 1.0);
  const CompactPicture picture(original);
  ASSERT_TRUE(picture.isGrey());
  const struct {
    QPoint at;
    QRect source;
  } cases[] = {{{0, 0}, {0, 0, 300, 90}},  {{3, 2}, {1, 1, 1, 5}},         {{0, 0}, {7, 3, 31, 9}},
               {{5, 4}, {9, 0, 32, 7}},    {{1, 1}, {2, 5, 33, 8}},        {{40, 6}, {17, 11, 97, 30}},
               {{-9, -4}, {0, 0, 64, 20}}, {{250, 70}, {100, 10, 90, 40}}, {{10, 10}, {280, 80, 50, 50}}};
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    for (const auto& c : cases) {
      QImage expected(280, 100, format);
      expected.fill(qRgba(200, 30, 40, 255));
      QImage actual = expected.copy();
      ASSERT_TRUE(picture.writesOpaqueInto(actual));
      picture.writeOpaqueInto(actual, c.at, c.source);
      {
        QPainter p(&expected);
        const QRect area = c.source & original.rect();
        p.drawImage(c.at + (area.topLeft() - c.source.topLeft()), original, area);
      }
      EXPECT_EQ(maxDifference(expected, actual), 0)
          << "at " << c.at.x() << "," << c.at.y() << " source " << c.source.x() << "," << c.source.y() << " "
          << c.source.width() << "x" << c.source.height();
    }
  }
}

// A window-sized write goes past the caches (in aligned blocks, with the ends of each row written
// plainly): it must leave the pixels QPainter leaves, whatever the row's alignment and length.
TEST(CompactPicture, WindowSizedWriteLeavesThePixelsItsOriginalDraws) {
  const QImage original = greyPicture(1500, 960, 1.0);
  const CompactPicture picture(original);
  ASSERT_TRUE(picture.isGrey());
  const struct {
    QPoint at;
    QRect source;
  } cases[] = {{{0, 0}, {0, 0, 1440, 900}},
               {{3, 1}, {5, 2, 1437, 899}},
               {{77, 0}, {60, 50, 1363, 900}},
               {{-5, -3}, {1, 1, 1499, 959}}};
  for (const auto& c : cases) {
    QImage expected(1440, 900, QImage::Format_RGB32);
    const QRect place = QRect(c.at, c.source.size()) & expected.rect();
    ASSERT_GE(static_cast<qint64>(place.width()) * place.height() * 4, CompactPicture::kStreamingBytes);
    expected.fill(qRgba(200, 30, 40, 255));
    QImage actual = expected.copy();
    picture.writeOpaqueInto(actual, c.at, c.source);
    {
      QPainter p(&expected);
      const QRect area = c.source & original.rect();
      p.drawImage(c.at + (area.topLeft() - c.source.topLeft()), original, area);
    }
    EXPECT_EQ(maxDifference(expected, actual), 0)
        << "at " << c.at.x() << "," << c.at.y() << " source " << c.source.x() << "," << c.source.y() << " "
        << c.source.width() << "x" << c.source.height();
  }
}

// A window-sized write with a shade and a picture folded in (the devices tab's step) leaves what
// writing, shading and laying the picture one after the other leave, sixteen shaded pixels at a
// time wherever the shade and the picture start and end, and on rows neither touches.
TEST(CompactPicture, WindowSizedFoldedWriteEqualsTheWriteTheShadeAndThePicture) {
  const CompactPicture picture(greyPicture(1500, 960, 1.0));
  ASSERT_TRUE(picture.isGrey());
  const QImage noise = zelk::testing::premultipliedNoise(731, 505, 11);
  QImage alpha(1503, 1011, QImage::Format_Alpha8);
  for (int y = 0; y < alpha.height(); ++y) {
    for (int x = 0; x < alpha.width(); ++x) {
      // Clear bands and every alpha, as a blurred disc's tail and middle have.
      alpha.scanLine(y)[x] = static_cast<uchar>((x / 40) % 5 == 0 ? 0 : (x * 7 + y * 13) % 256);
    }
  }
  struct Case {
    const char* name;
    QPoint at;
    QRect source;
    QPoint shadeAt;
    QRect shadeClip;
    bool laid;
    QPoint overAt;
    QRect overClip;
  };
  const Case cases[] = {
      {"shade and picture within",
       {0, 0},
       {0, 0, 1440, 900},
       {-27, -99},
       {80, 0, 1360, 900},
       true,
       {397, 42},
       {397, 42, 727, 501}},
      {"odd edges", {3, 1}, {5, 2, 1437, 899}, {-9, -40}, {81, 3, 1211, 850}, true, {401, 37}, {403, 39, 717, 499}},
      {"rows the shade leaves",
       {0, 0},
       {7, 9, 1440, 900},
       {13, 300},
       {13, 300, 1001, 333},
       true,
       {-5, 700},
       {0, 700, 900, 200}},
      {"shade alone", {-5, -3}, {1, 1, 1499, 959}, {0, 0}, {0, 0, 1440, 900}, false, {}, {}},
      {"picture beyond the shade",
       {0, 0},
       {0, 0, 1440, 900},
       {200, 200},
       {200, 200, 300, 300},
       true,
       {100, 100},
       {100, 100, 731, 505}},
  };
  for (const Case& c : cases) {
    QImage expected(1440, 900, QImage::Format_RGB32);
    expected.fill(qRgba(200, 30, 40, 255));
    QImage actual = expected.copy();
    const QRect place = QRect(c.at, c.source.size()) & expected.rect();
    ASSERT_GE(static_cast<qint64>(place.width()) * place.height() * 4, CompactPicture::kStreamingBytes) << c.name;
    picture.writeOpaqueInto(expected, c.at, c.source);
    const QRect shaded = place & c.shadeClip & QRect(c.shadeAt, alpha.size());
    shadeByAlpha(expected, shaded.topLeft(), alpha, shaded.translated(-c.shadeAt));
    const QRect laid = place & c.overClip & QRect(c.overAt, noise.size());
    if (c.laid) {
      blendSourceOver(expected, laid.topLeft(), noise, laid.translated(-c.overAt));
    }
    const CompactPicture::Shade shade{&alpha, c.shadeAt, c.shadeClip};
    picture.writeOpaqueInto(actual, c.at, c.source, &shade,
                            c.laid ? CompactPicture::Over{&noise, c.overAt, c.overClip} : CompactPicture::Over{});
    EXPECT_EQ(maxDifference(expected, actual), 0) << c.name;
  }
}

TEST(CompactPicture, CopyMatchesTheOriginalAndIsTransparentOutside) {
  const QImage original = greyPicture(120, 90, 2.0);
  const CompactPicture picture(original);
  for (const QRect& r : {QRect(0, 0, 120, 90), QRect(13, 7, 50, 70), QRect(100, 80, 40, 30), QRect(-5, -5, 20, 20)}) {
    const QImage copy = picture.copy(r);
    EXPECT_EQ(copy.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(copy.devicePixelRatio(), 2.0);
    // As a premultiplied copy gives it (an RGB32 copy would be opaque black outside).
    EXPECT_EQ(maxDifference(copy, original.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(r)), 0);
  }
}

// A surface drawn every frame copies into its own buffer: the same pixels as copy(), written in
// place while the buffer is its own, and never into pixels another image still shares.
TEST(CompactPicture, CopyIntoReusesAnUnsharedBufferOnly) {
  const QImage original = greyPicture(120, 90, 2.0);
  const CompactPicture picture(original);
  QImage buffer;
  picture.copyInto(buffer, QRect(13, 7, 50, 70), 2.0);
  const uchar* pixels = buffer.constBits();
  for (const QRect& r : {QRect(20, 11, 50, 70), QRect(90, 40, 50, 70), QRect(-5, -5, 50, 70)}) {
    picture.copyInto(buffer, r, 2.0);
    EXPECT_EQ(buffer.constBits(), pixels) << "a buffer of the same size is written in place";
    EXPECT_EQ(buffer.devicePixelRatio(), 2.0);
    EXPECT_EQ(maxDifference(buffer, picture.copy(r)), 0) << r.x() << "," << r.y();
  }
  const QImage kept = buffer;
  const QImage before = kept.copy();
  picture.copyInto(buffer, QRect(0, 0, 50, 70), 2.0);
  EXPECT_EQ(kept, before) << "a copy still held elsewhere keeps its pixels";
  EXPECT_EQ(maxDifference(buffer, picture.copy(QRect(0, 0, 50, 70))), 0);
  picture.copyInto(buffer, QRect(0, 0, 30, 20), 2.0);
  EXPECT_EQ(buffer.size(), QSize(30, 20)) << "another size gets a buffer of its own";
}

TEST(CompactPicture, GreyBlurEqualsTheColourBlurOfTheSamePicture) {
  const QImage original = greyPicture(160, 120, 1.0);
  const CompactPicture picture(original);
  // Direct, and on a downsampled copy; with both edge modes.
  for (const double sigma : {1.5, 2.5, 9.0, 30.0}) {
    for (const BlurEdge edge : {BlurEdge::Clamp, BlurEdge::Transparent}) {
      const CompactPicture blurred = picture.blurred(sigma, edge);
      const QImage reference = gaussianBlur(original, sigma, edge);
      ASSERT_TRUE(blurred.isGrey());
      // The grey blur has no alpha: it matches where the colour blur stays opaque.
      if (edge == BlurEdge::Clamp) {
        EXPECT_EQ(maxDifference(blurred.copy(blurred.image().rect()), reference), 0) << "sigma " << sigma;
      } else {
        const QImage grey = blurred.copy(blurred.image().rect());
        int worst = 0;
        for (int y = 0; y < reference.height(); ++y) {
          for (int x = 0; x < reference.width(); ++x) {
            // Premultiplied, as the colour blur keeps it: the faded edge is the same value.
            const QRgb raw = reinterpret_cast<const QRgb*>(reference.constScanLine(y))[x];
            worst = std::max(worst, std::abs(qBlue(grey.pixel(x, y)) - qBlue(raw)));
          }
        }
        EXPECT_EQ(worst, 0) << "sigma " << sigma;
      }
    }
  }
}

}  // namespace
}  // namespace zelk::paint
