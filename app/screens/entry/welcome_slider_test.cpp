#include "app/screens/entry/welcome_chevron_arrows.h"
#include "app/screens/entry/welcome_slider.h"

#include "app/screens/entry/entry_test_support.h"

namespace zelk::screens {
namespace {

using D = SlideToStartDesign;

// The columns the label's ink takes, from the track painted with and without it (the thumb
// and the chevrons are children and stay out of both).
std::pair<int, int> labelColumns(SlideToStart& slider, const QString& label) {
  const auto paint = [&](const QString& text) {
    slider.setLabel(text);
    QImage image(slider.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    slider.render(&image, {}, {}, QWidget::DrawWindowBackground);
    return image;
  };
  const QImage with = paint(label);
  const QImage without = paint(QString());
  int first = with.width();
  int last = -1;
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      if (with.pixel(x, y) != without.pixel(x, y)) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

// The label stays between the resting thumb and the chevrons in both languages; the English
// one keeps its design size.
TEST(SlideToStartTest, TheLabelStaysClearOfTheThumbAndTheChevrons) {
  test::loadTranslations();
  struct Case {
    const char* locale;
    double sf;
    bool designSize;
  };
  const Case cases[] = {{"en", 1.0, true}, {"ru", 1.0, false}, {"en", 1.5, true}, {"ru", 1.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.sf));
    const ui::testing::ScopedLocale language{QString::fromLatin1(c.locale)};
    SlideToStart slider({}, {});
    slider.setScaleFactor(c.sf);
    const QString label = i18n::tr(QStringLiteral("v2.welcome.slide_to_start"));
    slider.setLabel(label);
    const ui::FittedLine line = slider.fittedLabel();
    EXPECT_EQ(line.text, label) << "shrunk, not cut";
    EXPECT_LE(ui::lineWidth(line.text, line.style, &slider), D::labelRoom(c.sf) + 0.5);
    EXPECT_GE(line.style.size, D::kLabelMinSize * c.sf);
    if (c.designSize) {
      EXPECT_DOUBLE_EQ(line.style.size, D::kLabelSize * c.sf);
    }
    const auto [first, last] = labelColumns(slider, label);
    ASSERT_LE(first, last) << "the label is drawn";
    const double thumbRight = D::kMargin + (D::kInset + D::kThumb) * c.sf;
    const double chevronsLeft = D::kMargin + (D::kWidth - D::kChevronsRight - ChevronArrowsDesign::rowWidth()) * c.sf;
    EXPECT_GT(first, thumbRight);
    EXPECT_LT(last, chevronsLeft);
  }
}

// A label too long even at the smallest size is cut with an ellipsis inside the same room.
TEST(SlideToStartTest, AnOverlongLabelIsElidedWithinItsRoom) {
  test::loadTranslations();
  SlideToStart slider({}, {});
  slider.setLabel(QStringLiteral("Slide all the way to the right to begin using the application"));
  const ui::FittedLine line = slider.fittedLabel();
  EXPECT_TRUE(line.text.endsWith(QChar(0x2026)));
  EXPECT_DOUBLE_EQ(line.style.size, D::kLabelMinSize);
  EXPECT_LE(ui::lineWidth(line.text, line.style, &slider), D::labelRoom(1) + 0.5);
}

}  // namespace
}  // namespace zelk::screens
