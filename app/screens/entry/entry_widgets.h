#pragma once

#include "app/core/widgets/buttons/jelly_button.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QWidget>

#include <functional>

namespace zelk::screens {

// A line of text that takes taps on its whole padded area (the "no code?" link).
class TapLink : public QWidget {
 public:
  TapLink(QString text, std::function<void()> onTap, QWidget* parent = nullptr);

  void setText(const QString& text);
  // Size and look at the scale factor: the style, and the padding around the text.
  void setDesign(const ui::TextStyle& style, double padX, double padY, bool underlined);
  void setOpacity(double opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
  std::function<void()> _onTap;
  ui::TextStyle _style;
  double _padX = 0;
  double _padY = 0;
  bool _underlined = false;
  double _opacity = 1;
};

struct PillButtonDesign {
  static constexpr QRgb kFill = 0xFFC1C1C1;
  static constexpr double kRadius = 35.36;
  static constexpr double kLabelSize = 20.8;
  static constexpr double kSpinner = 24;  // logical pixels
  static constexpr double kSpinnerStroke = 2.5;
};

// The light grey jelly button of the entry screens with a label, or a spinner while busy.
class ActivateButton : public ui::JellyButton {
 public:
  ActivateButton(QString label, std::function<void()> onPressed, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setBusy(bool busy);
  [[nodiscard]] bool isBusy() const { return _busy; }
  void setDesign(double width, double height, double sf);
  void setOpacity(double opacity);

 private:
  void _paintFace(QPainter& painter, const QRectF& rect) const;

  QString _label;
  bool _busy = false;
  double _sf = 1;
  double _opacity = 1;
  anim::AnimationController _spin;
  async::Subscription _spinRepaint;
};

}  // namespace zelk::screens
