/*
 * Converts design sizes to logical pixels from a window's width and height. The width alone picks
 * the form factor, which then decides the side and the canvas constant to scale by. Methods that
 * test only isTablet() give desktops the phone's rule, but with the desktop's scaleFactor().
 */
#include "app/core/utils/responsive_scale.h"

#include <QGridLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zelk::ui {
namespace {
constexpr double kDesktopCanvasWidth = 1440.0;
constexpr double kTabletCanvasHeight = 852.0;
constexpr double kPhoneCanvasWidth = 393.0;
constexpr double kPhoneMinWidth = 350.0;
constexpr double kDesktopVhCanvas = 900.0;
constexpr double kTabletAdaptiveCanvas = 1194.0;
constexpr double kTabletContentRatio = 662.0 / 834.0;
constexpr double kTabletContentMax = 662.0;
constexpr double kPhoneContentWidth = 319.0;
constexpr double kSidebarWidth = 80.0;
}  // namespace

// A null widget gives a 0 x 0 scale, which counts as a phone with the smallest factor, 350 / 393.
ResponsiveScale ResponsiveScale::of(const QWidget* widget) {
  const QWidget* window = widget ? widget->window() : nullptr;
  if (!window) {
    return {0, 0};
  }
  return {static_cast<double>(window->width()), static_cast<double>(window->height())};
}

FormFactor ResponsiveScale::formFactor() const {
  if (isDesktop()) {
    return FormFactor::Desktop;
  }
  return isTablet() ? FormFactor::Tablet : FormFactor::Phone;
}

double ResponsiveScale::scaleFactor() const {
  if (isDesktop()) {
    return _width / kDesktopCanvasWidth;
  }
  if (isTablet()) {
    return _height / kTabletCanvasHeight;
  }
  // A width that is not a number counts as a phone; give it the smallest phone
  // factor rather than spreading NaN through every size.
  const double width = std::isfinite(_width) ? _width : kPhoneMinWidth;
  return std::max(width, kPhoneMinWidth) / kPhoneCanvasWidth;
}

double ResponsiveScale::vh(double x) const { return isDesktop() ? x * _height / kDesktopVhCanvas : x * scaleFactor(); }

double ResponsiveScale::adaptive(double phoneValue, double tabletValue) const {
  // The tablet canvas here is 1194 high, not the 852 of scaleFactor(): in a window 1194 high
  // tabletValue comes back unchanged, while scaleFactor() is about 1.4.
  return isTablet() ? tabletValue * _height / kTabletAdaptiveCanvas : phoneValue * scaleFactor();
}

double ResponsiveScale::positionedLeft(double x) const { return isTablet() ? 0.0 : x * scaleFactor(); }

std::optional<double> ResponsiveScale::positionedRight(std::optional<double> x) const {
  if (isTablet()) {
    return 0.0;
  }
  // An absent x stays absent, so the caller can tell "no right position" from a position of 0.
  if (!x) {
    return std::nullopt;
  }
  return *x * scaleFactor();
}

QWidget* ResponsiveScale::centerOnTablet(QWidget* view) const {
  if (!isTablet() || !view) {
    return view;
  }
  // The wrapper has no parent, so the caller takes it over. The layout makes view its child, and
  // deleting the wrapper deletes view too.
  auto* box = new QWidget();
  auto* layout = new QGridLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view, 0, 0, Qt::AlignCenter);
  return box;
}

double ResponsiveScale::contentAreaWidth() const {
  if (isTablet()) {
    // A width of 700 gives 555.6; from 834 up the result stays at 662.
    return std::clamp(_width * kTabletContentRatio, 0.0, kTabletContentMax);
  }
  return kPhoneContentWidth * scaleFactor();
}

Qt::Alignment ResponsiveScale::contentTextAlign() const { return isTablet() ? Qt::AlignHCenter : Qt::AlignLeft; }

double ResponsiveScale::sidebarWidth() const { return isDesktop() ? kSidebarWidth * scaleFactor() : 0.0; }

}  // namespace zelk::ui
