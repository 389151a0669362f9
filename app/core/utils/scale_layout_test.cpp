/*
 * Drives real widgets through resizes and a change of window, recording the scales passed to the
 * layout and the form factors built. The recorded values show which window is followed and when a
 * rebuild happens.
 */
#include "app/core/utils/scale_layout.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <vector>

namespace zelk::ui {
namespace {

TEST(ScaleLayout, LaysOutOnEveryResizeOfTheViewOrItsWindow) {
  QWidget window;
  window.resize(393, 852);
  auto* view = new QWidget(&window);
  std::vector<QSizeF> seen;
  ScaleLayout::install(view, [&](const ResponsiveScale& s) { seen.emplace_back(s.width(), s.height()); });
  window.show();
  ASSERT_FALSE(seen.empty()) << "laid out when first shown";
  EXPECT_EQ(seen.back(), QSizeF(393, 852));
  window.resize(1440, 900);
  EXPECT_EQ(seen.back(), QSizeF(1440, 900)) << "the window's size, even when the view keeps its own";
  view->resize(10, 10);
  // The view is now 10 x 10, yet the scale still holds the window's size.
  EXPECT_EQ(seen.back(), QSizeF(1440, 900));

  QWidget other;
  other.resize(834, 1194);
  other.show();
  // Only growth is checked, since the move may run the layout more than once.
  const auto before = seen.size();
  view->setParent(&other);
  EXPECT_GT(seen.size(), before);
  EXPECT_EQ(seen.back(), QSizeF(834, 1194));
  other.resize(700, 1000);
  EXPECT_EQ(seen.back(), QSizeF(700, 1000));
  window.resize(500, 600);
  EXPECT_EQ(seen.back(), QSizeF(700, 1000)) << "the old window is no longer followed";
}

TEST(FormFactorSwitch, BuildsATreePerFormFactorAtTheCrossings) {
  QWidget window;
  window.resize(393, 852);
  std::vector<FormFactor> builds;
  auto* forms = new FormFactorSwitch(
      [&](FormFactor f) {
        builds.push_back(f);
        return new QWidget();
      },
      &window);
  window.show();
  // Steps onto and just past each limit, then back: 600 and the first 1370 build nothing new, so
  // the initial phone tree and six resizes give five builds.
  for (int width : {600, 601, 1370, 1371, 1370, 600}) {
    window.resize(width, 852);
  }
  EXPECT_EQ(builds, (std::vector<FormFactor>{FormFactor::Phone, FormFactor::Tablet, FormFactor::Desktop,
                                             FormFactor::Tablet, FormFactor::Phone}));
  EXPECT_EQ(forms->formFactor(), FormFactor::Phone);
}

}  // namespace
}  // namespace zelk::ui
