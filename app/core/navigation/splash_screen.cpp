/*
 * Shows a logo over the application gradient and centres it by arithmetic on each resize.
 */
#include "app/core/navigation/splash_screen.h"

#include "app/core/theme/zelk_gradients.h"
#include "app/core/widgets/text/app_header.h"

namespace zelk::app {

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SplashScreen"));
  auto* middle = new QWidget;
  _logo = new ui::AppLogo(Design::kLogoHeight, QColor::fromRgba(Design::kLogoTint), middle);
  _logo->setObjectName(QStringLiteral("splash_logo"));
  _background = ui::ZelkGradients::backgroundContainer(middle, this);
}

void SplashScreen::resizeEvent(QResizeEvent*) {
  _background->setGeometry(rect());
  const QSize logo = _logo->sizeHint();
  // Integer division rounds down by at most half a pixel. In a height of 852, a logo 24 high gets
  // its top at (852 - 24) / 2 = 414.
  _logo->setGeometry((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo.width(), logo.height());
}

}  // namespace zelk::app
