#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace zelk::app {

// Stands for a screen that is not built yet: its name on the background, so every
// road through the gate, the shell and the routes already leads somewhere. A click
// runs `onTap` when one is given (the welcome and starting screens' completion).
// Its object name is the screen's name, as the screen's own root will carry it.
class PlaceholderPage : public QWidget {
 public:
  struct Design {
    static constexpr QRgb kText = 0x99FFFFFF;
    static constexpr double kFontSize = 18;
  };

  explicit PlaceholderPage(const QString& screenName, std::function<void()> onTap = {}, QWidget* parent = nullptr);

  [[nodiscard]] QString screenName() const { return objectName(); }
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> _onTap;
};

}  // namespace zelk::app
