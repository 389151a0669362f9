#pragma once

#include <QWidget>

namespace zelk::ui {
class FormFactorSwitch;
}

namespace zelk::screens {

// The devices tab: the phone and tablet layout up to 1370 logical pixels of window width, the
// desktop devices view above; built anew when the window crosses into another form factor.
// Both read the device state holder above the screen.
class DevicesScreen : public QWidget {
 public:
  explicit DevicesScreen(QWidget* parent = nullptr);

  // The layout built for the current form factor (built now if none is).
  [[nodiscard]] QWidget* content() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ui::FormFactorSwitch* _switch;
};

}  // namespace zelk::screens
