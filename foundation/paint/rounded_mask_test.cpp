/*
 * Cuts white pictures of several formats and ratios to one rounded shape, then probes the alpha at
 * the corners, the edges and along the curve, and counts how often the mask was drawn.
 */
#include "foundation/paint/rounded_mask.h"

#include <gtest/gtest.h>

namespace zelk::paint {
namespace {

TEST(RoundedMaskTest, CutsAnyPictureToTheRoundedShapeAndKeepsTheMask) {
  struct Case {
    QImage::Format format;
    qreal dpr;
  };
  for (const Case& c : {Case{QImage::Format_RGB32, 1}, Case{QImage::Format_ARGB32_Premultiplied, 1},
                        Case{QImage::Format_Grayscale8, 1}, Case{QImage::Format_ARGB32_Premultiplied, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const QSizeF size(100, 40);
    QImage image((size * c.dpr).toSize(), c.format);
    image.setDevicePixelRatio(c.dpr);
    image.fill(Qt::white);
    RoundedMask mask;
    mask.cut(image, size, 20);
    ASSERT_EQ(image.size(), (size * c.dpr).toSize());
    EXPECT_EQ(image.devicePixelRatio(), c.dpr);
    const auto at = [&](double x, double y) {
      // Takes logical points, so the same probes serve each ratio: (99, 39) reads pixel (198, 78)
      // at ratio 2.
      return image.pixel(static_cast<int>(x * c.dpr), static_cast<int>(y * c.dpr));
    };
    EXPECT_EQ(qAlpha(at(1, 1)), 0) << "the corner is cut";
    EXPECT_EQ(qAlpha(at(99, 39)), 0);
    EXPECT_EQ(at(50, 20), 0xFFFFFFFFu) << "the middle stays";
    EXPECT_EQ(at(50, 1), 0xFFFFFFFFu) << "the straight edges stay";
    // Along the curve the coverage is partial, not a hard step.
    bool partial = false;
    // The corner's circle has its centre at (20, 20) and radius 20, so at y = 4 it crosses x = 20
    // - 12 = 8, inside the 20 columns scanned.
    for (int x = 0; x < 20 * c.dpr; ++x) {
      const int a = qAlpha(image.pixel(x, static_cast<int>(4 * c.dpr)));
      partial = partial || (a > 0 && a < 255);
    }
    EXPECT_TRUE(partial);
    // The same shape again draws no new mask; another does.
    QImage again = image;
    mask.cut(again, size, 20);
    EXPECT_EQ(mask.renders(), 1);
    mask.cut(again, size, 10);
    EXPECT_EQ(mask.renders(), 2);
  }
}

}  // namespace
}  // namespace zelk::paint
