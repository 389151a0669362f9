#include "app/core/widgets/text/tabular_text.h"

#include "app/core/theme/zelk_fonts.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

namespace zelk::ui {
namespace {

TextStyle timerStyle() { return {ZelkFonts::kInter, 65, 900, 84.0 / 65, Qt::white}; }

// The columns of `image` that hold ink.
std::pair<int, int> inkColumns(const QImage& image) {
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 64) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

TEST(TabularText, EveryDigitTakesTheSameCell) {
  ZelkFonts::registerFonts();
  const double spacing = -0.05 * 65;
  const TabularText narrow(QStringLiteral("11:11:11"), timerStyle(), spacing);
  const TabularText wide(QStringLiteral("88:88:88"), timerStyle(), spacing);
  const TabularText mixed(QStringLiteral("10:47:29"), timerStyle(), spacing);
  EXPECT_GT(narrow.digitCell(), 0);
  EXPECT_DOUBLE_EQ(narrow.width(), wide.width());
  EXPECT_DOUBLE_EQ(narrow.width(), mixed.width());
  // The colons sit at the same places whatever the digits.
  EXPECT_EQ(narrow.cellLefts(), wide.cellLefts());
  // The cell is the widest digit's advance: the natural "1" is narrower in proportional fonts.
  const QFontMetricsF metrics(timerStyle().font());
  for (char16_t d = u'0'; d <= u'9'; ++d) {
    EXPECT_LE(metrics.horizontalAdvance(QChar(d)), narrow.digitCell() + 1e-9);
  }
  // The letter spacing is taken between characters only.
  const TabularText plain(QStringLiteral("88"), timerStyle(), 0);
  const TabularText tight(QStringLiteral("88"), timerStyle(), spacing);
  EXPECT_NEAR(plain.width() - tight.width(), -spacing, 1e-9);
  EXPECT_NEAR(timerStyle().size * timerStyle().lineHeight, plain.height(), 1e-9);
}

TEST(TabularText, NarrowDigitIsCentredInItsCell) {
  ZelkFonts::registerFonts();
  const TabularText one(QStringLiteral("1"), timerStyle());
  QImage image(static_cast<int>(one.digitCell()) + 20, static_cast<int>(one.height()) + 4,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    one.paint(p, QPointF(10, 2));
  }
  const auto [first, last] = inkColumns(image);
  ASSERT_LT(first, last);
  const double inkMiddle = (first + last + 1) / 2.0;
  // Centred within a few pixels (glyph bearings are not symmetric).
  EXPECT_NEAR(inkMiddle, 10 + one.digitCell() / 2, one.digitCell() * 0.2);
}

}  // namespace
}  // namespace zelk::ui
