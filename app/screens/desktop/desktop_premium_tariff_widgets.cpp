/*
 * Paints the desktop tariff page, with its title, a card that frosts the title's lower part, an
 * information icon and a grid of features, and puts one real button over the card. Price and
 * features come from the subscription bloc, followed from the first show on, and an active flag
 * picks one of two card contents. A single layout calculation serves both the painting and the
 * button's geometry, which keeps the two aligned. The finished page is kept as a picture, so all
 * that it shows has to be part of that picture's key.
 */
#include "app/screens/desktop/desktop_premium_tariff_widgets.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/glass/glass_border_overlay.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/screens/account/account_paint.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace zelk::screens {

using D = DesktopTariffDesign;

// Row and column run from 0 to 2, the entries that compute() fills.
QPointF DesktopTariffLayout::cell(int row, int column) const { return QPointF(columns[column], rows[row]); }

// Widths and horizontal places scale with sf, while vertical places and heights follow the window
// height through vh(), so the card's proportions change with the window. The icon uses one
// diameter both ways to stay round, and is measured from the right edge of the area.
DesktopTariffLayout DesktopTariffLayout::compute(const ui::ResponsiveScale& scale, const QSizeF& area) {
  DesktopTariffLayout l;
  l.sf = scale.scaleFactor();
  const double sf = l.sf;
  l.titleTop = scale.vh(D::kTitleTop);
  l.card = QRectF(D::kCardLeft * sf, scale.vh(D::kCardTop), D::kCardWidth * sf, scale.vh(D::kCardHeight));
  l.button = QRectF(l.card.left() + D::kButtonLeft * sf, l.card.top() + scale.vh(D::kButtonTop), D::kButtonWidth * sf,
                    scale.vh(D::kButtonHeight));
  l.header = QPointF(D::kHeaderLeft * sf, scale.vh(D::kHeaderTop));
  const double d = D::kInfoDiameter * sf;
  l.info = QRectF(area.width() - D::kInfoRight * sf - d, scale.vh(D::kHeaderTop), d, d);
  for (int i = 0; i < 3; ++i) {
    l.columns[i] = D::kColumns[i] * sf;
    l.rows[i] = scale.vh(D::kRows[i]);
  }
  return l;
}

DesktopCtaButton::DesktopCtaButton(QString label, std::function<void()> onPressed, QWidget* parent,
                                   anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _label(std::move(label)),
      _onPressed(std::move(onPressed)),
      _controller(D::kPress, scheduler),
      _scaleAnim({{{1.0, 0.88}, anim::curves::easeInCubic(), 20}, {{0.88, 1.0}, anim::curves::elasticOut(), 80}}) {
  setAttribute(Qt::WA_NoSystemBackground);
  _repaint = _controller.addListener([this](double) { update(); });
  new ui::TapHandler(this, ui::TapHandler::wholeWidget(this), [this] {
    // Starts from 0 even if an earlier press is still running, so every tap gives the full
    // movement.
    _controller.forward(0.0);
    // Calls a copy, because the callback may replace _onPressed while it runs: the page's renew
    // action does so through setActive(). Called directly, the function would be destroyed in the
    // middle of its own call.
    if (const auto onPressed = _onPressed) {
      onPressed();
    }
  });
}

// The laid out text needs no reset here: the label is part of its key, so the next paint lays it
// out again.
void DesktopCtaButton::setLabel(const QString& label) {
  _label = label;
  update();
}

double DesktopCtaButton::pressScale() const { return _scaleAnim.at(_controller.value()); }

// The ticker mode is looked up at every show, when the widget has its place in the window.
void DesktopCtaButton::showEvent(QShowEvent* event) {
  _controller.setTickerMode(anim::tickerModeFor(this));
  QWidget::showEvent(event);
}

void DesktopCtaButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF face(rect());
  const double s = pressScale();
  // Moving the centre to the origin and back makes the face shrink around its middle instead of
  // towards the top left corner.
  p.translate(face.center());
  p.scale(s, s);
  p.translate(-face.center());
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  // The radius is capped at half the height, so a low button gets round ends.
  p.fillPath(paint::roundedRectPath(face, std::min(D::kButtonRadius * sf, face.height() / 2)), Qt::white);
  const ui::TextBlock& text = _text(sf, face.width(), p.device());
  text.paint(p, QPointF(0, (face.height() - text.height()) / 2));
}

// The key holds all that the layout depends on, including the device's pixel ratio and resolution.
// The press scale is left out on purpose: the painter's transform applies it, so an animation step
// reuses the text. The returned reference holds until a later call with another key replaces the
// block.
const ui::TextBlock& DesktopCtaButton::_text(double sf, double width, const QPaintDevice* device) {
  // Laid out once per label and size: the background beneath repaints the button on every step.
  const LabelKey key{_label, sf, width, device ? device->devicePixelRatioF() : 1.0, device ? device->logicalDpiY() : 0};
  if (!_laidOut || _laidOutFor != key) {
    const ui::TextStyle label{ui::ZelkFonts::kRaleway, D::kButtonLabelSize * sf, 700, 1.3, Qt::black};
    _laidOut.emplace(_label, label, width, Qt::AlignHCenter, device);
    _laidOutFor = key;
  }
  return *_laidOut;
}

DesktopPremiumTariffLayout::DesktopPremiumTariffLayout(QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _support(this) {
  setObjectName(QStringLiteral("DesktopPremiumTariffLayout"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Both contents place their button at the same spot: one button keeps its press across a switch.
  _button = new DesktopCtaButton(i18n::tr(QStringLiteral("v2.premium_tariff.card_subscribe")), {}, this, scheduler);
  _button->setObjectName(QStringLiteral("desktop_tariff_button"));
  // Gives the button its first real callback; it was created with an empty one.
  setActive(false);
}

// Switches the button's label and action together with the card's content. Inactive, a press opens
// support; active, a press leads back to the inactive content, replacing the very callback that is
// running.
void DesktopPremiumTariffLayout::setActive(bool active) {
  _active = active;
  if (active) {
    _button->setLabel(i18n::tr(QStringLiteral("v2.premium_tariff.card_renew")));
    _button->setOnPressed([this] { setActive(false); });
  } else {
    _button->setLabel(i18n::tr(QStringLiteral("v2.premium_tariff.card_subscribe")));
    _button->setOnPressed([this] { _support.open(); });
  }
  update();
}

// Computed from the current size on every call, so there is no stored layout that could go stale.
DesktopTariffLayout DesktopPremiumTariffLayout::currentLayout() const {
  return DesktopTariffLayout::compute(ui::ResponsiveScale::of(this), QSizeF(size()));
}

// The provider is looked up from this widget, so that waits for the first show, when it sits among
// its parents. _attached keeps later shows from following a second time, and withCurrent delivers
// the present state without waiting for a change.
void DesktopPremiumTariffLayout::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!_attached) {
    _attached = true;
    view::follow(this, view::Provider<plans::SubscriptionBloc>::of(this),
                 [this](const plans::SubscriptionState& s) {
                   _price = displayedMonthlyPrice(s.plans());
                   _features = s.features();
                   update();
                 },
                 {.withCurrent = true});
  }
  _relayout();
}

void DesktopPremiumTariffLayout::resizeEvent(QResizeEvent*) { _relayout(); }

// toAlignedRect() rounds outwards to whole pixels, so the button covers its computed place in
// full: edges at 10.3 and 20.6 become 10 and 21.
void DesktopPremiumTariffLayout::_relayout() { _button->setGeometry(currentLayout().button.toAlignedRect()); }

// Leaves behind _titleAt and _blurredTitle, which _paintCard() draws, so it has to run before it.
void DesktopPremiumTariffLayout::_paintTitle(QPainter& painter, const DesktopTariffLayout& l) {
  const qreal dpr = paint::devicePixelRatioOf(painter);
  const double size = D::kTitleSize * l.sf;
  const QString part1 = i18n::tr(QStringLiteral("v2.premium_tariff.title_part1"));
  const QString part2 = i18n::tr(QStringLiteral("v2.premium_tariff.title_part2"));
  // The blur needs no entry of its own: it scales with sf just as the title size does. A change of
  // language shows through the two texts.
  const QString key = QStringLiteral("%1/%2/%3/%4/%5x%6")
                          .arg(size)
                          .arg(dpr)
                          .arg(part1 + part2)
                          .arg(l.titleTop)
                          .arg(l.card.width())
                          .arg(width());
  if (key != _titleKey) {
    // The title and its frosted copy under the card are drawn once per size.
    _titleKey = key;
    ui::TextStyle bold{ui::ZelkFonts::kRaleway, size, 700, 1.0, Qt::white};
    ui::TextStyle semi = bold;
    semi.weight = 600;
    const QFont boldFont = bold.font(this);
    const QFont semiFont = semi.font(this);
    // The parts differ in weight, so each is measured in its own font, and the second starts where
    // the first ends.
    const double w1 = QFontMetricsF(boldFont, this).horizontalAdvance(part1);
    const double w2 = QFontMetricsF(semiFont, this).horizontalAdvance(part2);
    const QFontMetricsF metrics(boldFont, this);
    const QRectF bounds(0, 0, w1 + w2, size);
    _titleAt = QPointF((width() - bounds.width()) / 2, l.titleTop);
    // Centres the font's ascent and descent in a line as high as the font size. With a size of
    // 100, an ascent of 94 and a descent of 24, the baseline lies at -9 + 94 = 85.
    const double baseline = (size - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    // Room on all sides for the blur to fade out; without it the frosted copy would end in a hard
    // edge.
    const double pad = 3 * D::kCardBlur * l.sf;
    paint::Layer layer(bounds.adjusted(-pad, -pad, pad, pad), dpr);
    QPainter& t = layer.painter();
    t.setPen(Qt::white);
    t.setFont(boldFont);
    t.drawText(QPointF(0, baseline), part1);
    t.setFont(semiFont);
    t.drawText(QPointF(w1, baseline), part2);
    QLinearGradient fade(paint::alignmentToPoint(bounds, D::kTitleFrom), paint::alignmentToPoint(bounds, D::kTitleTo));
    fade.setColorAt(0.0, Qt::white);
    fade.setColorAt(0.233, QColor::fromRgba(0xFFC1C1C1));
    fade.setColorAt(1.0, QColor::fromRgba(0xFF0D0D0D));
    // SourceIn keeps the gradient just where letters have been drawn, at their coverage, so the
    // white text serves as a mask. It has to come after both parts are drawn.
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(layer.bounds(), fade);
    _title = layer.image();
    _blurredTitle = paint::gaussianBlur(_title, D::kCardBlur * l.sf);
    // The images begin at the padding, not at the first letter. With a padding of 30, a title
    // meant for (400, 80) is drawn from (370, 50).
    _titleAt -= QPointF(pad, pad);
  }
  // Under the card only its frosted copy shows.
  QPainterPath outside;
  outside.addRect(QRectF(rect()));
  outside = outside.subtracted(paint::roundedRectPath(l.card, D::kCardRadius * l.sf));
  // Restores the clip on return; otherwise the card would be painted into the area that excludes
  // it.
  paint::PainterSaver saver(painter);
  painter.setClipPath(outside, Qt::IntersectClip);
  painter.drawImage(_titleAt, _title);
}

// Paints from the bottom up: shadow, frosted title, translucent fill, border, texts. The clip to
// the rounded shape keeps the title's copy and the fill off the corners.
void DesktopPremiumTariffLayout::_paintCard(QPainter& p, const DesktopTariffLayout& l) {
  const double sf = l.sf;
  const auto scale = ui::ResponsiveScale::of(this);
  const double r = D::kCardRadius * sf;
  paint::paintOuterShadows(p, l.card, r, ui::ZelkShadows::scaled(scale, D::kCardShadow));
  const QPainterPath shape = paint::roundedRectPath(l.card, r);
  paint::paintClipped(p, shape, [&](QPainter& q) {
    // The card frosts what lies under it: the title's lower part.
    q.drawImage(_titleAt, _blurredTitle);
    q.fillRect(l.card, QColor::fromRgba(D::kCardFill));
  });
  {
    // The border is drawn from the origin, so the painter moves to the card for it. The texts
    // below add the card's corner themselves and need the move undone.
    paint::PainterSaver saver(p);
    p.translate(l.card.topLeft());
    ui::paintGlassBorder(p, l.card.size(), r, D::kBorderWidth);
  }
  const QPointF c = l.card.topLeft();
  const double left = D::kContentLeft * sf;
  // The arguments use different units: size and width are design numbers scaled here, x comes
  // already scaled, and top goes through vh(). A width of 0 stands for the full width of the card.
  auto text = [&](const QString& words, double size, int weight, double lineHeight, QRgb color, double x, double top,
                  double width) {
    const ui::TextStyle style{ui::ZelkFonts::kRaleway, size * sf, weight, lineHeight, QColor::fromRgba(color)};
    ui::TextBlock(words, style, width > 0 ? width * sf : l.card.width(), Qt::AlignLeft, p.device())
        .paint(p, c + QPointF(x, scale.vh(top)));
  };
  if (!_active) {
    text(i18n::tr(QStringLiteral("v2.premium_tariff.card_title")), D::kHeadingSize, 700, 1.3, 0xFFFFFFFF, left,
         D::kHeadingTop, 0);
    text(i18n::tr(QStringLiteral("v2.premium_tariff.card_description")), D::kDescriptionSize, 600, 1.4, D::kGrey, left,
         D::kDescriptionTop, D::kPurchaseDescriptionWidth);
    text(_price, D::kHeadingSize, 700, 1.3, D::kGold, left, D::kPriceTop, 0);
    text(i18n::tr(QStringLiteral("v2.premium_tariff.card_per_month")), D::kDescriptionSize, 600, 1.3, D::kGrey,
         D::kPerMonthLeft * sf, D::kPerMonthTop, 0);
  } else {
    // Uses the same two lower rows as the inactive content, in reverse roles: the caption takes
    // the left edge and the number of days stands beside it.
    text(i18n::tr(QStringLiteral("v2.premium_tariff.title")), D::kHeadingSize, 700, 1.3, D::kGold, left, D::kHeadingTop,
         0);
    text(i18n::tr(QStringLiteral("v2.premium_tariff.card_active_description")), D::kDescriptionSize, 600, 1.27,
         D::kGrey, left, D::kDescriptionTop, D::kActiveDescriptionWidth);
    text(i18n::tr(QStringLiteral("v2.premium_tariff.card_available_label")), D::kDescriptionSize, 600, 1.3, D::kGrey,
         left, D::kPerMonthTop, 0);
    text(i18n::tr(QStringLiteral("v2.premium_tariff.card_days_remaining"), {D::kDays}), D::kHeadingSize, 700, 1.3,
         0xFFFFFFFF, D::kDaysLeft * sf, D::kPriceTop, 0);
  }
}

void DesktopPremiumTariffLayout::paintEvent(QPaintEvent* event) {
  // Nothing of the page moves on its own: it is drawn once per size and content, and a tab
  // slide or a press of the button only copies that picture. Its blurs and shadows are far too
  // dear for every frame.
  QPainter p(this);
  // The list must name everything the page reads apart from its size. A value used in _paintPage()
  // but left out here would keep showing its old picture after a change.
  _picture.draw(p, event->region(), size(), {i18n::Translator::instance().locale(), _active, _price, _features},
                [this](QPainter& page) { _paintPage(page); });
}

void DesktopPremiumTariffLayout::hideEvent(QHideEvent* event) {
  // The page's picture goes by itself; the title and its frosted copy, which only drawing it
  // needs, go with it.
  _title = QImage();
  _blurredTitle = QImage();
  _titleKey.clear();
  QWidget::hideEvent(event);
}

void DesktopPremiumTariffLayout::_paintPage(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const DesktopTariffLayout l = currentLayout();
  const double sf = l.sf;
  const auto scale = ui::ResponsiveScale::of(this);
  _paintTitle(p, l);
  _paintCard(p, l);
  const ui::TextStyle header{ui::ZelkFonts::kRaleway, D::kHeaderSize * sf, 700, 1.3, QColor::fromRgba(D::kHeaderColor)};
  ui::TextBlock(i18n::tr(QStringLiteral("v2.premium_tariff.advantages_header")), header, width(), Qt::AlignLeft,
                p.device())
      .paint(p, l.header);
  // The information icon; it has no action.
  {
    QPainterPath disc;
    disc.addEllipse(l.info);
    // The shadow comes before the disc because the disc is half transparent and is laid over it.
    paint::paintOuterShadows(p, l.info, l.info.width() / 2, ui::ZelkShadows::scaled(scale, 11));
    p.fillPath(disc, QColor::fromRgba(0x80000000));
    // From here the origin is the icon's corner, which the ring and the glyph count from. The
    // saver ends with the block, so the features below are placed in page coordinates again.
    paint::PainterSaver ring(p);
    p.translate(l.info.topLeft());
    ui::CircleGradientBorderPainter(1 * sf, QColor::fromRgba(0x33FFFFFF), QColor::fromRgba(0x08FFFFFF))
        .paint(p, l.info.size());
    const double g = D::kInfoGlyph * sf;
    ui::GlyphPainter::paint(p, ui::Glyph::Info, QRectF((l.info.width() - g) / 2, (l.info.height() - g) / 2, g, g),
                            QColor::fromRgba(D::kGrey));
  }
  const ui::TextStyle feature{ui::ZelkFonts::kRaleway, D::kFeatureSize * sf, 400, 1.3, QColor::fromRgba(D::kGrey)};
  // The grid holds nine features and later ones are not drawn. It fills row by row: index 5 goes
  // to row 1, column 2. With no features yet, the loop does nothing.
  for (int i = 0; i < std::min<qsizetype>(9, _features.size()); ++i) {
    const QPointF at = l.cell(i / 3, i % 3);
    const ui::TextBlock block(_features[i], feature, width(), Qt::AlignLeft, p.device());
    const double check = D::kCheck * sf;
    // The taller of text and check mark sets the row height, and both are centred in it. With a
    // text of 30 and a check of 20, the check moves down by 5 and the text stays at the top.
    const double rowHeight = std::max(block.height(), check);
    ui::GlyphPainter::paintTinted(p, QStringLiteral("assets/icons/check_feature.svg"),
                                  QRectF(at.x(), at.y() + (rowHeight - check) / 2, check, check),
                                  QColor::fromRgba(D::kGold));
    block.paint(p, QPointF(at.x() + check + D::kCheckGap * sf, at.y() + (rowHeight - block.height()) / 2));
  }
}

}  // namespace zelk::screens
