#include "app/core/widgets/status/gradient_masked_icon.h"

#include "app/core/widgets/reference_images.h"

#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

using zelk::ui::testing::transparentImage;

TEST(GradientMaskedIconTest, FadesFromLightGreyAtTheTopToNothingAtTheBottom) {
  const int w = 40, h = 100;
  QImage image = transparentImage(w, h);
  {
    QPainter p(&image);
    // The icon: a bar down the middle, 20 wide; either side stays empty.
    GradientMaskedIconPainter::paint(p, QSizeF(w, h), [](QPainter& q, const QRectF& box) {
      q.fillRect(QRectF(box.center().x() - 10, 0, 20, box.height()), Qt::white);
    });
  }
  // The box's top lies 3.03 / 5.03 of the way along the gradient, its bottom at the end.
  auto expected = [](double y) {
    const double t = (3.03 + 2.0 * y) / 5.03;
    return std::pair<double, double>{255 + (0x73 - 255) * t, 255 * (1 - t)};
  };
  for (int y : {0, 50, 99}) {
    const QColor c = QColor::fromRgba(qUnpremultiply(image.pixel(20, y)));
    const auto [grey, alpha] = expected((y + 0.5) / h);
    EXPECT_NEAR(c.alpha(), alpha, 3) << y;
    if (alpha > 20) {
      EXPECT_NEAR(c.red(), grey, 4) << y;  // mixed unpremultiplied: a grey, not a paler white
    }
  }
  EXPECT_LT(qAlpha(image.pixel(20, 99)), 4);
  EXPECT_EQ(qAlpha(image.pixel(3, 10)), 0);  // outside the icon nothing is painted
  testing::saveReference(testing::overBlack(image), "gradient_masked_icon");
}

}  // namespace
}  // namespace zelk::ui
