#include "app/core/navigation/splash_screen.h"

#include "app/core/theme/zelk_gradients.h"

namespace zelk::app {

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SplashScreen"));
  _background = ui::ZelkGradients::backgroundContainer(new QWidget, this);
}

void SplashScreen::resizeEvent(QResizeEvent*) { _background->setGeometry(rect()); }

}  // namespace zelk::app
