/*
 * Shows the tariff page in one of two forms, a desktop layout or a scrolling column with a title,
 * a subtitle and a card, and swaps them when the window's class changes. The column draws into a
 * stored picture: ticks, scrolling and new content ask for a repaint, and _updatePicture then
 * redraws the whole picture, the card's area, or nothing. Everything is placed through
 * currentLayout, which also renders the texts, as the card stands below their measured heights.
 * The first show of the column starts its entrance, the card's wave and the subscription that
 * fills the card.
 */
#include "app/screens/account/premium_tariff_screen.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/screens/desktop/desktop_premium_tariff_widgets.h"
#include "app/screens/account/tariff_card.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

using D = PremiumTariffDesign;
using C = TariffCardDesign;

namespace {

ui::TextStyle titleStyle(double sf) { return {ui::ZelkFonts::kRaleway, D::kTitleSize * sf, 700, 1.3, Qt::white}; }
ui::TextStyle subtitleStyle(double sf) {
  return {ui::ZelkFonts::kRaleway, D::kSubtitleSize * sf, 600, D::kSubtitleLineHeight, QColor::fromRgba(D::kGrey)};
}

}  // namespace

// Gives widths and the top but leaves both text heights unset, because they are known only after
// the texts are laid out; TariffColumn::currentLayout adds them. A missing right inset counts as
// 0, and the widths stay at 1 or more so that a very narrow area still yields a valid text box.
PremiumTariffLayout PremiumTariffLayout::compute(const ui::ResponsiveScale& scale, double areaWidth, double topInset) {
  PremiumTariffLayout l;
  l.sf = scale.scaleFactor();
  const double sf = l.sf;
  l.top = std::max(topInset + (D::kFrameLogoTop + D::kFrameLogoHeight + D::kLogoGap) * sf, D::kMinTop * sf);
  const bool wide = scale.width() >= 380;
  l.left = wide ? scale.positionedLeft(D::kWideLeft) : D::kNarrowLeft * sf;
  const double titleRight = scale.positionedRight().value_or(0);
  const double subtitleRight = wide ? scale.positionedRight(D::kWideRight).value_or(0) : D::kNarrowRight * sf;
  l.titleWidth = std::max(1.0, areaWidth - l.left - titleRight);
  l.subtitleWidth = std::max(1.0, areaWidth - l.left - subtitleRight);
  l.align = scale.isTablet() ? Qt::AlignHCenter : Qt::AlignLeft;
  return l;
}

TariffColumn::TariffColumn(std::function<void()> onPressed, anim::FrameScheduler& scheduler)
    : _entranceController(D::kEntrance, scheduler) {
  setObjectName(QStringLiteral("tariff_column"));
  setAttribute(Qt::WA_NoSystemBackground);
  // The callback checks _card because it could run while the card is still being constructed,
  // before the pointer is assigned; the whole column is then repainted.
  _card = std::make_unique<TariffCard>(
      this,
      [this] {
        // Only the card's area changes on its frames.
        update(_card ? _cardArea() : rect());
      },
      scheduler);
  _card->setOnPressed(std::move(onPressed));
  _entranceTicks = _entranceController.addListener([this](double) { update(); });
  // The button's area is worked out when it is asked for, so a tap meets the button where
  // scrolling and the entrance have put it.
  new ui::TapHandler(
      this, ui::TapHandler::area([this](QPointF at) { return _card->buttonRect(cardBox().topLeft()).contains(at); }),
      [this] { _card->press(); });
}

// The card's update callback reads this column, so the card goes while the column's members still
// exist.
TariffColumn::~TariffColumn() { _card.reset(); }

// The order matters: compute gives the widths, _ensureTexts renders the texts at those widths, and
// the heights measured there complete the layout. Repeated calls cost little, since the texts are
// rendered again only when their key changes.
PremiumTariffLayout TariffColumn::currentLayout() const {
  PremiumTariffLayout l = PremiumTariffLayout::compute(ui::ResponsiveScale::of(this), width());
  _ensureTexts(l);
  l.titleHeight = _titleHeight;
  l.subtitleHeight = _subtitleHeight;
  return l;
}

void TariffColumn::_ensureTexts(const PremiumTariffLayout& l) const {
  const qreal dpr = devicePixelRatioF();
  const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                          .arg(l.titleWidth)
                          .arg(l.subtitleWidth)
                          .arg(l.sf)
                          .arg(dpr)
                          .arg(i18n::Translator::instance().locale());
  if (key == _textKey) {
    return;
  }
  _textKey = key;
  // Each text gets an image of its own, so the entrance can fade and move it without laying it out
  // again.
  auto render = [&](const QString& text, const ui::TextStyle& style, double width, double* height) {
    const ui::TextBlock block(text, style, width, l.align, this);
    *height = block.height();
    paint::Layer layer(QRectF(0, 0, width, block.height()), dpr);
    block.paint(layer.painter(), QPointF(0, 0));
    return layer.image();
  };
  _titleImage =
      render(i18n::tr(QStringLiteral("v2.premium_tariff.title")), titleStyle(l.sf), l.titleWidth, &_titleHeight);
  _subtitleImage = render(i18n::tr(QStringLiteral("v2.premium_tariff.subtitle")), subtitleStyle(l.sf), l.subtitleWidth,
                          &_subtitleHeight);
}

// The card's top before scrolling and before the entrance's rise; cardBox applies both.
double TariffColumn::_cardTop(const PremiumTariffLayout& l) const {
  return l.top + l.titleHeight + D::kTitleGap * l.sf + l.subtitleHeight + D::kCardGap * l.sf;
}

// Content 900 high in a column of 700 gives 200, and content that fits gives 0, which pins
// scrollTo to the top.
double TariffColumn::maxScroll() const {
  const auto l = currentLayout();
  const double content = _cardTop(l) + C::kHeight * l.sf + D::kBottom * l.sf;
  return std::max(0.0, content - height());
}

void TariffColumn::scrollTo(double offset) {
  // Clamped at both ends: no overscroll.
  const double next = std::clamp(offset, 0.0, maxScroll());
  if (next != _scroll) {
    _scroll = next;
    update();
  }
}

// Rounded outwards and widened by 2 pixels, which leaves room for soft edges when this area alone
// is cleared and redrawn.
QRect TariffColumn::_cardArea() const {
  return _card->bounds(cardBox().topLeft()).toAlignedRect().adjusted(-2, -2, 2, 2);
}

// Two names differ by an underscore: kCardRise_ is the distance and kCardRise the interval that
// uses it up, so the rise is 0 once the interval gives 1. Tap area, repaint area and painting all
// start from this box and so move together.
QRectF TariffColumn::cardBox() const {
  const auto l = currentLayout();
  const double t = _entranceController.value();
  const double rise = D::kCardRise_ * (1 - D::kCardRise.at(t));
  const QSizeF size(C::kWidth * l.sf, C::kHeight * l.sf);
  return QRectF(QPointF((width() - size.width()) / 2, _cardTop(l) - _scroll + rise), size);
}

void TariffColumn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Set on every show, while the steps below the _started check run once, so hiding and showing
  // the column does not replay the entrance.
  _entranceController.setTickerMode(anim::tickerModeFor(this));
  if (_started) {
    return;
  }
  _started = true;
  _follow();
  // After the first frame: the entrance plays once and the wave loop begins.
  QTimer::singleShot(0, this, [this] {
    _entranceController.forward(0.0);
    _card->startWaveLoop();
  });
}

// No filter is given here, unlike in PremiumCard, because the card takes the features from the
// state as well as the price.
void TariffColumn::_follow() {
  view::follow(
      this, view::Provider<plans::SubscriptionBloc>::of(this),
      [this](const plans::SubscriptionState& s) { _card->setContent(displayedMonthlyPrice(s.plans()), s.features()); },
      {.withCurrent = true});
}

void TariffColumn::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units of angle and moves the content by 48 pixels. Turning towards the
  // user gives a negative delta, so the offset grows; scrollTo keeps it in range.
  scrollTo(_scroll - event->angleDelta().y() / 120.0 * 48.0);
  event->accept();
}

void TariffColumn::_paintContent(QPainter& p) {
  const auto l = currentLayout();
  const double t = _entranceController.value();
  p.setRenderHint(QPainter::Antialiasing);
  // Draws one part at the opacity its interval gives and skips it at 0. The saver undoes the
  // opacity and the shift, so they do not carry over to the next part.
  auto block = [&](const EntranceInterval& interval, double rise, const std::function<void()>& draw) {
    const double o = interval.at(t);
    if (o <= 0) {
      return;
    }
    paint::PainterSaver saver(p);
    p.setOpacity(o);
    p.translate(0, rise);
    draw();
  };
  const double y = l.top - _scroll;
  block(D::kTitle, D::kRise * (1 - D::kTitle.at(t)), [&] { p.drawImage(QPointF(l.left, y), _titleImage); });
  block(D::kSubtitle, D::kRise * (1 - D::kSubtitle.at(t)),
        [&] { p.drawImage(QPointF(l.left, y + l.titleHeight + D::kTitleGap * l.sf), _subtitleImage); });
  _card->setUnit(l.sf);
  // The rise passed is 0 because cardBox already contains it; passing it here too would move the
  // card twice and away from its tap area.
  block(D::kCardFade, 0, [&] { _card->paint(p, cardBox().topLeft()); });
}

void TariffColumn::_updatePicture() {
  const auto l = currentLayout();
  const qreal dpr = devicePixelRatioF();
  // The small subtraction absorbs rounding noise: 100 times 1.1 comes out just above 110, and
  // rounding that up would add a pixel column for nothing.
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr - 1e-9)),
                     static_cast<int>(std::ceil(height() * dpr - 1e-9)));
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                          .arg(_textKey)
                          .arg(width())
                          .arg(height())
                          .arg(l.top, 0, 'g', 17)
                          .arg(l.left, 0, 'g', 17)
                          .arg(static_cast<int>(l.align))
                          .arg(_entranceController.value(), 0, 'g', 17)
                          .arg(_scroll, 0, 'g', 17)
                          .arg(dpr, 0, 'g', 17);
  // The unit is set before drawingKey is read, so that the key is taken in the same state the card
  // will be painted in.
  _card->setUnit(l.sf);
  const QString cardKey = _card->drawingKey();
  // A change of size, layout, entrance or scroll redraws everything, since the card and the texts
  // may have moved. A new image starts with undefined pixels, which _paintFaded clears before it
  // draws.
  if (_picture.size() != pixels || key != _pictureKey) {
    if (_picture.size() != pixels) {
      _picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    _picture.setDevicePixelRatio(dpr);
    _paintFaded(rect());
  } else if (cardKey != _cardKey) {
    // The card stands where it stood: only its area is drawn again.
    _paintFaded(_cardArea() & rect());
  } else {
    return;
  }
  _pictureKey = key;
  _cardKey = cardKey;
  ++_pictureRenders;
}

void TariffColumn::_paintFaded(const QRect& area) {
  const double H = height();
  QPainter p(&_picture);
  // Source mode replaces pixels; filling with transparent in the normal mode would leave the last
  // frame standing under the new one.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(area, Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The content is painted in full but lands only inside the area. The rest of the picture keeps
  // its pixels, which have been faded already.
  p.setClipRect(area);
  _paintContent(p);
  // The mask is opaque between the two fades: only the strips at the edges need it.
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  const double fadeTopEnd = D::kFadeEnd * sf;
  // b is where the bottom fade ends, as a share of the height, and the fade begins 0.04 of the
  // height above it. With H 800 and a bar of 80 pixels b is 0.9, so the fade runs from 688 to 720.
  const double b = (H - D::kBar * sf) / H;
  const double fadeBottomStart = (b - 0.04) * H;
  QLinearGradient fade(0, 0, 0, H);
  // The clamps matter in low columns, where a stop could fall outside 0 to 1, a range Qt's
  // gradients insist on.
  fade.setColorAt(std::clamp(D::kFadeStart * sf / H, 0.0, 1.0), QColor::fromRgba(D::kFadeOut));
  fade.setColorAt(std::clamp(fadeTopEnd / H, 0.0, 1.0), QColor::fromRgba(D::kFadeIn));
  fade.setColorAt(std::clamp(b - 0.04, 0.0, 1.0), QColor::fromRgba(D::kFadeIn));
  fade.setColorAt(std::clamp(b, 0.0, 1.0), QColor::fromRgba(D::kFadeOut));
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  // Both strips reach a pixel or more past the fades, so rounding leaves no unfaded row. They are
  // cut to the area as well, because masking a pixel a second time would make it fainter.
  const int topStrip = static_cast<int>(std::ceil(fadeTopEnd)) + 1;
  const int bottomStrip = static_cast<int>(std::floor(fadeBottomStart)) - 1;
  for (const QRect& strip : {QRect(0, 0, width(), topStrip), QRect(0, bottomStrip, width(), height() - bottomStrip)}) {
    p.fillRect(strip & area, fade);
  }
}

void TariffColumn::paintEvent(QPaintEvent* event) {
  // An empty column stops here, as the fade divides by the height and an image without size cannot
  // be painted on.
  if (height() <= 0 || width() <= 0) {
    return;
  }
  _updatePicture();
  QPainter painter(this);
  paint::drawImageInRegion(painter, QPointF(0, 0), _picture, event->region());
}

// Builds no children yet: which form is needed depends on the window's scale, which _build reads
// on show and resize.
PremiumTariffScreen::PremiumTariffScreen(std::function<void()> onContinue, bool standalone, QWidget* parent,
                                         anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _onContinue(std::move(onContinue)),
      _standalone(standalone),
      _scheduler(scheduler),
      _support(this) {
  setObjectName(QStringLiteral("PremiumTariffScreen"));
  setAttribute(Qt::WA_NoSystemBackground);
}

PremiumTariffScreen::~PremiumTariffScreen() = default;

// Null before the column is built and while the desktop form is shown.
TariffCard* PremiumTariffScreen::card() const {
  auto* column = dynamic_cast<TariffColumn*>(_column.data());
  return column ? column->card() : nullptr;
}

void PremiumTariffScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _build();
}

void PremiumTariffScreen::resizeEvent(QResizeEvent*) { _build(); }

void PremiumTariffScreen::_press() {
  if (_onContinue) {
    // Runs a copy, so the callback outlives this screen should the call destroy it.
    const auto onContinue = _onContinue;
    onContinue();
    return;
  }
  _support.open();
}

void PremiumTariffScreen::_build() {
  const auto scale = ui::ResponsiveScale::of(this);
  if (!window() || scale.width() <= 0) {
    return;
  }
  const bool desktop = scale.isDesktop();
  if (_desktopMode != desktop) {
    // The two layouts are different trees: crossing 1370 builds the other one afresh.
    _desktopMode = desktop;
    // The shell goes first because it may take the column with it; the column's pointer is read
    // only after that.
    delete _shell.data();
    delete _desktop.data();
    delete _column.data();
    if (desktop) {
      _desktop = new DesktopPremiumTariffLayout(this, _scheduler);
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      _desktop->show();
    } else {
      _column = new TariffColumn([this] { _press(); }, _scheduler);
      if (_standalone) {
        _shell = new ui::StatusScreenShell(_column, this, _scheduler);
        _shell->show();
      } else {
        _column->setParent(this);
      }
      _column->show();
    }
  }
  // Runs on every call, not just after a rebuild, so plain resizes pass through here. With a shell
  // the column is not sized directly.
  if (_desktop) {
    _desktop->setGeometry(rect());
  }
  if (_shell) {
    _shell->setGeometry(rect());
  } else if (_column) {
    _column->setGeometry(rect());
  }
}

}  // namespace zelk::screens
