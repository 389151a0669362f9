#pragma once

#include "app/core/services/alert_type.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelk::app {

struct AlertCardDesign {
  // Width units: x * w / 428; min units: x * min(w / 428, h / 926) (w, h: the window).
  static constexpr double kMargin = 16;    // width units, left and right of the card
  static constexpr double kPaddingX = 24;  // width units
  static constexpr double kPaddingY = 20;  // times h / 926
  static constexpr double kRadius = 24;    // min units
  static constexpr double kIconSize = 28;  // min units
  static constexpr double kIconGap = 16;   // width units
  static constexpr double kFontBase = 16;  // times min(w / 428, 1.5)
  static constexpr double kLineHeight = 1.4;
  static constexpr int kFontWeight = 400;
  static constexpr double kTextOpacity = 0.9;
  static constexpr QRgb kFill = 0xFF0C0C0C;
  static constexpr double kBorderOpacity = 0.15;
  static constexpr time::Duration kRipple{200};

  [[nodiscard]] static QRgb accent(AlertType type);

  // Every size of one card on a window, in logical pixels.
  struct Metrics {
    double margin, paddingX, paddingY, radius, iconSize, iconGap, fontSize;
  };
  [[nodiscard]] static Metrics metrics(QSizeF window);
};

// The card of a top-of-screen alert: the kind's icon in its accent colour and the message.
class AlertCardPainter {
 public:
  // The card's height at `width` (the card itself, without the outer margins).
  [[nodiscard]] static double height(const AlertCardDesign::Metrics& m, double width, const QString& message,
                                     const QPaintDevice* device = nullptr);
  static void paint(QPainter& painter, const QRectF& card, const AlertCardDesign::Metrics& m, AlertType type,
                    const QString& message);
  // The kind's glyph in a square box: a rounded cross, check mark or outlined "i".
  static void paintIcon(QPainter& painter, const QRectF& box, AlertType type);
};

// The card as a tap target: the whole card, with a touch ripple clipped to its corners. Sized
// from the window it lies in; the owner places it (its width is the window's minus the margins).
class AlertCard : public QWidget {
 public:
  AlertCard(AlertType type, QString message, std::function<void()> onTap, QWidget* parent = nullptr,
            anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] AlertType type() const { return _type; }
  [[nodiscard]] const QString& message() const { return _message; }
  // The card's height on a window of `window` size.
  [[nodiscard]] double heightFor(QSizeF window) const;
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  // Fades the whole card (the alert's entrance and exit).
  void setOpacity(double opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] QSizeF _windowSize() const;

  AlertType _type;
  QString _message;
  std::function<void()> _onTap;
  double _opacity = 1;
  QPointF _rippleCentre;
  anim::AnimationController _rippleGrow;
  anim::AnimationController _rippleFade;
  async::Subscription _growRepaint;
  async::Subscription _fadeRepaint;
};

}  // namespace zelk::app
