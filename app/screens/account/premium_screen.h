#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/ticker.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelk::ui {
class StatusActionButton;
class StatusScreenShell;
}  // namespace zelk::ui

namespace zelk::screens {

class PremiumCard;

struct PremiumScreenDesign {
  static constexpr double kCanvasHeight = 852;
  static constexpr double kLogoLeft = 30;
  static constexpr double kLogoTop = 84;
  static constexpr double kLogoWidth = 331.5;
  static constexpr double kLogoHeight = 323;
  static constexpr QRgb kLogoMaskFrom = 0xFFD9D9D9;  // at 0.135
  static constexpr QRgb kLogoMaskTo = 0x00737373;    // at 0.79
  static constexpr double kCardTop = 102;
  static constexpr double kTitleTop = 407;
  static constexpr double kTitleSize = 30;
  static constexpr double kDescriptionTop = 503;
  static constexpr double kDescriptionSize = 12.9455;
  static constexpr double kDescriptionLineHeight = 1.3131976362442548;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static constexpr double kWideInset = 57;  // windows at least 380 wide
  static constexpr double kNarrowInset = 37;
  static constexpr double kButtonTop = 660;
  // The frame's logo: its bottom plus 12 must stay above 84 for the page to need no shift.
  static constexpr double kFrameLogoTop = 25;
  static constexpr double kFrameLogoHeight = 15.23 * 1.38;
  static constexpr double kLogoGap = 12;
};

// Where the premium page's elements stand, in the screen's coordinates.
struct PremiumLayout {
  double sf = 1;
  double k = 1;      // the canvas' scale-down
  double shift = 0;  // s: room for the logo under a top inset
  QPointF origin;
  QRectF logo;
  QRectF card;   // the card's own box, before its tilt
  QRectF title;  // top-left and width
  QRectF description;
  Qt::Alignment align = Qt::AlignLeft;
  double buttonTop = 0;
  double centreX = 0;
  [[nodiscard]] static PremiumLayout compute(const ui::ResponsiveScale& scale, const QSizeF& area, double topInset = 0);
};

// The premium offer page: a large faded logo, the floating offer card, a title, a description
// and a continue button. The button runs onContinue; without one it opens the tariff page,
// once however often it is tapped while that page is on its way.
class PremiumScreen : public QWidget {
 public:
  PremiumScreen(std::function<void()> onContinue, bool standalone, QWidget* parent = nullptr,
                anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] PremiumLayout currentLayout() const;
  [[nodiscard]] PremiumCard* card() const { return _card; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class PremiumCanvas;
  void _relayout();
  void _paintCanvas(QPainter& painter);
  void _continue();

  std::function<void()> _onContinue;
  QWidget* _canvas = nullptr;
  ui::StatusScreenShell* _shell = nullptr;
  PremiumCard* _card = nullptr;
  ui::StatusActionButton* _button = nullptr;
  QImage _logo;
  QString _logoKey;
  bool _opening = false;
};

}  // namespace zelk::screens
