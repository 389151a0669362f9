/*
 * Lays out and paints a page whose logo and texts are one stored picture, with the moving card and
 * the button as child widgets on top. One computed layout serves both sides: _relayout places the
 * children by it and _paintCanvas draws the picture by it. The canvas hands its paint and resize
 * events back to the screen, so the layout follows the canvas' size whether a shell surrounds it
 * or not. A tap on the button runs the given callback or, without one, pushes the tariff page.
 */
#include "app/screens/account/premium_screen.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/status/status_action_button.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/screens/account/account_paint.h"
#include "app/screens/account/premium_card.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/layer.h"
#include "foundation/view/navigator.h"

#include <QCoroTask>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace zelk::screens {

using D = PremiumScreenDesign;

// A surface without logic of its own, needed because the shell takes a widget to show while the
// drawing and its stored picture belong to the screen.
class PremiumCanvas : public QWidget {
 public:
  explicit PremiumCanvas(PremiumScreen* screen) : _screen(screen) {
    setObjectName(QStringLiteral("premium_canvas"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    _screen->_paintCanvas(painter);
  }
  void resizeEvent(QResizeEvent*) override { _screen->_relayout(); }

 private:
  PremiumScreen* _screen;
};

PremiumLayout PremiumLayout::compute(const ui::ResponsiveScale& scale, const QSizeF& area, double topInset) {
  PremiumLayout l;
  l.sf = scale.scaleFactor();
  const double W = scale.width();
  // At sf 1 the frame's logo and gap end at about 58, 26 above the page's logo at 84. An inset up
  // to 26 thus needs no shift, and one of 40 gives about 14.
  l.shift = std::max(0.0, topInset + (D::kFrameLogoTop + D::kFrameLogoHeight + D::kLogoGap - D::kLogoTop) * l.sf);
  const double H = D::kCanvasHeight * l.sf + l.shift;
  // Fits the canvas into the area in both directions and does not enlarge it. With sf 1 and W 393,
  // an area of 393 by 700 gives 700 / 852, about 0.82, and side margins of about 35. An area
  // without size would give 0, which is replaced by 1.
  l.k = std::min({1.0, W > 0 ? area.width() / W : 1.0, H > 0 ? area.height() / H : 1.0});
  if (l.k <= 0) {
    l.k = 1;
  }
  l.origin = QPointF((area.width() - W * l.k) / 2, 0);
  const double k = l.k;
  const double sf = l.sf;
  // The shift is added before the scale-down, so k shrinks it along with everything else.
  auto y = [&](double design) { return (design * sf + l.shift) * k; };
  l.centreX = l.origin.x() + W / 2 * k;
  const double logoWidth = D::kLogoWidth * sf;
  const double logoLeft = scale.isTablet() ? (W - logoWidth) / 2 : scale.positionedLeft(D::kLogoLeft);
  l.logo = QRectF(l.origin.x() + logoLeft * k, y(D::kLogoTop), logoWidth * k, D::kLogoHeight * sf * k);
  l.card = QRectF(l.centreX - PremiumCardDesign::kWidth * sf * k / 2, y(D::kCardTop),
                  PremiumCardDesign::kWidth * sf * k, PremiumCardDesign::kHeight * sf * k);
  // At sf 1 a width of 393 leaves 279 for the texts, and 360 leaves 286. The text boxes have no
  // height, since the painting uses their corner and width.
  const double m = (W >= 380 ? D::kWideInset : D::kNarrowInset) * sf;
  l.title = QRectF(l.origin.x() + m * k, y(D::kTitleTop), (W - 2 * m) * k, 0);
  l.description = QRectF(l.origin.x() + m * k, y(D::kDescriptionTop), (W - 2 * m) * k, 0);
  l.align = scale.contentTextAlign();
  l.buttonTop = y(D::kButtonTop);
  return l;
}

PremiumScreen::PremiumScreen(std::function<void()> onContinue, bool standalone, QWidget* parent,
                             anim::FrameScheduler& scheduler)
    : QWidget(parent), _onContinue(std::move(onContinue)) {
  setObjectName(QStringLiteral("PremiumScreen"));
  setAttribute(Qt::WA_NoSystemBackground);
  _canvas = new PremiumCanvas(this);
  if (standalone) {
    _shell = new ui::StatusScreenShell(_canvas, this, scheduler);
  } else {
    _canvas->setParent(this);
  }
  _card = new PremiumCard(_canvas, scheduler);
  _button = new ui::StatusActionButton(
      i18n::tr(QStringLiteral("v2.premium.continue_button")), [this] { _continue(); }, false, false, 15.0, 600, _canvas,
      scheduler);
  _button->setObjectName(QStringLiteral("premium_continue_button"));
}

// Measured from the canvas, not from the screen, and with no top inset, so the shift stays 0 here.
PremiumLayout PremiumScreen::currentLayout() const {
  return PremiumLayout::compute(ui::ResponsiveScale::of(this), QSizeF(_canvas->size()));
}

// With a shell the canvas is not sized here; its own resize event then brings the layout up to
// date.
void PremiumScreen::resizeEvent(QResizeEvent*) {
  if (_shell) {
    _shell->setGeometry(rect());
  } else {
    _canvas->setGeometry(rect());
  }
  _relayout();
}

void PremiumScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _relayout();
}

// The card and the button get their sizes before they are placed, because both positions are
// worked out from those sizes. The card's widget is larger than the card, so the centres are
// matched: at unit 1 a centre of (196.5, 240.48) puts the 300 by 360 widget at (47, 60).
void PremiumScreen::_relayout() {
  const PremiumLayout l = currentLayout();
  _card->setUnit(l.sf * l.k);
  const QPointF centre = l.card.center();
  _card->move((centre - QPointF(_card->width() / 2.0, _card->height() / 2.0)).toPoint());
  _button->resize(_button->sizeHint());
  _button->placeBoxAt(QPointF(l.centreX - _button->sizes().width / 2, l.buttonTop).toPoint());
  _canvas->update();
}

void PremiumScreen::_continue() {
  if (_onContinue) {
    // The copy keeps the callback alive while it runs, even if it destroys this screen.
    const auto onContinue = _onContinue;
    onContinue();
    return;
  }
  auto* navigator = view::Navigator::of(this);
  if (!navigator || _opening) {
    return;
  }
  // One tariff page per tap sequence: taps while it is on its way are dropped.
  _opening = true;
  // The answer may arrive after the screen has gone, so the flag is reset through a guarded
  // pointer. Once it is reset, another tap can open the page again.
  QPointer<PremiumScreen> guard(this);
  auto opened = navigator->pushNamed(QStringLiteral("/premium-tariff"));
  QCoro::connect(std::move(opened), this, [guard](const view::PageAnswer&) {
    if (guard) {
      guard->_opening = false;
    }
  });
}

void PremiumScreen::_paintCanvas(QPainter& painter) {
  const PremiumLayout l = currentLayout();
  const qreal dpr = painter.device()->devicePixelRatioF();
  const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                          .arg(_canvas->width())
                          .arg(_canvas->height())
                          .arg(l.sf * l.k)
                          .arg(dpr)
                          .arg(i18n::Translator::instance().locale());
  if (key != _logoKey) {
    // The faded logo and the texts never move: drawn once per size, so the card's frames
    // repaint one picture beneath it.
    _logoKey = key;
    paint::Layer layer(QRectF(QPointF(0, 0), QSizeF(_canvas->size())), dpr);
    QPainter& p = layer.painter();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    {
      paint::Layer logo(QRectF(QPointF(0, 0), l.logo.size()), dpr);
      drawAssetPicture(logo.painter(), QStringLiteral("assets/images/logo3.webp"), logo.bounds());
      QLinearGradient fade(0, 0, 0, l.logo.height());
      fade.setColorAt(0, QColor::fromRgba(D::kLogoMaskFrom));
      fade.setColorAt(0.135, QColor::fromRgba(D::kLogoMaskFrom));
      fade.setColorAt(0.79, QColor::fromRgba(D::kLogoMaskTo));
      fade.setColorAt(1, QColor::fromRgba(D::kLogoMaskTo));
      // This mode keeps the logo's colours and multiplies them by the gradient's alpha, so the
      // mask's own grey does not show. A logo 323 high is whole down to about 44 and gone from
      // about 255. Its separate layer confines the mask to the logo.
      logo.painter().setCompositionMode(QPainter::CompositionMode_DestinationIn);
      logo.painter().fillRect(logo.bounds(), fade);
      p.drawImage(l.logo.topLeft(), logo.image());
    }
    const double u = l.sf * l.k;
    const ui::TextStyle title{ui::ZelkFonts::kRaleway, D::kTitleSize * u, 700, 1.3, Qt::white};
    ui::TextBlock(i18n::tr(QStringLiteral("v2.premium.title")), title, l.title.width(), l.align, p.device())
        .paint(p, l.title.topLeft());
    const ui::TextStyle description{ui::ZelkFonts::kRaleway, D::kDescriptionSize * u, 600, D::kDescriptionLineHeight,
                                    QColor::fromRgba(D::kGrey)};
    ui::TextBlock(i18n::tr(QStringLiteral("v2.premium.description")), description, l.description.width(), l.align,
                  p.device())
        .paint(p, l.description.topLeft());
    // Despite its name, _logo holds the texts as well.
    _logo = layer.image();
  }
  painter.drawImage(0, 0, _logo);
}

}  // namespace zelk::screens
