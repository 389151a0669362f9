#pragma once

#include <QWidget>

namespace zelk::ui {
class AppLogo;
}

namespace zelk::app {

// Shown while the shell reads "onboarding_complete": the application background with
// the logo in the middle.
class SplashScreen : public QWidget {
 public:
  struct Design {
    static constexpr double kLogoHeight = 24;
    static constexpr QRgb kLogoTint = 0xFFC1C1C1;
  };

  explicit SplashScreen(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* _background;
  ui::AppLogo* _logo;
};

}  // namespace zelk::app
