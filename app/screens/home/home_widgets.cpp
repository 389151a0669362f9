/*
 * Paints the pieces of the home screen that show the connection: the location pill, the latency
 * pill, the address row and the running timer. The first three share one paint path: configure()
 * stores new state, fixes the size and asks for a repaint, and the repaint compares a key to
 * decide whether the kept picture or text layout still holds. The timer has its own path: a clock
 * tick updates the elapsed time, a changed second triggers a paint, and that paint refills only
 * the characters that differ. Each key must therefore cover whatever its drawing reads, or a stale
 * picture stays on screen.
 */
#include "app/screens/home/home_widgets.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/flags/flag_table.h"
#include "app/core/widgets/flags/rect_flag_painter.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelk::screens {
namespace {

using D = HomeWidgetsDesign;

// Index into the two-entry design arrays: kSelectorWidth gives 178 at 0 and 275 at 1.
int formIndex(const ui::ResponsiveScale& scale) { return scale.isDesktop() ? 1 : 0; }

// Rounds up so that a fractional design size is never cut: 48.55 becomes 49.
QSize ceilSize(double w, double h) { return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))}; }

// The pill both the selector and the latency pill stand on.
void paintPill(QPainter& painter, const QRectF& box, double radius) {
  // Inset by half a unit so that the one-unit border, centred on the path, covers 0 to 1 and stays
  // inside the box.
  const QPainterPath pill = paint::roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), radius);
  painter.fillPath(pill, QColor::fromRgba(D::kPillFill));
  painter.setPen(QPen(QColor::fromRgba(D::kPillBorder), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(pill);
}

// Whether the eight pixels from `p` are all clear.
bool clearEight(const QRgb* p) {
  // Eight 4-byte pixels fill four 8-byte words. They are copied because `p` may not be aligned for
  // 64-bit reads. The caller must make sure that eight pixels remain in the row.
  std::uint64_t words[4];
  std::memcpy(words, p, sizeof words);
  return (words[0] | words[1] | words[2] | words[3]) == 0;
}

// The smallest rectangle holding every pixel of a premultiplied picture that is not clear.
QRect inkedBounds(const QImage& picture) {
  const int w = picture.width();
  const int h = picture.height();
  // The bounds start inverted, so the first row with ink sets all four. If no row has any, bottom
  // stays -1 and the result is a null rectangle.
  int top = h;
  int bottom = -1;
  int left = w;
  int right = -1;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    int first = 0;
    // Skips clear pixels in blocks of eight while a whole block fits; the loop after it finds the
    // exact pixel and handles the row's tail.
    while (first + 8 <= w && clearEight(row + first)) {
      first += 8;
    }
    while (first < w && row[first] == 0) {
      ++first;
    }
    // A blank row must not touch the bounds, and the scan from the right needs an inked pixel to
    // stop at.
    if (first == w) {
      continue;
    }
    // Exclusive end while stepping by blocks. The strict comparison keeps the inked pixel at
    // `first` out of the tested blocks, so the single steps below always end there at the latest.
    int last = w;
    while (last - 8 > first && clearEight(row + last - 8)) {
      last -= 8;
    }
    --last;
    while (row[last] == 0) {
      --last;
    }
    top = std::min(top, y);
    // Rows are visited downwards, so the latest inked row is the lowest one.
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

// Setting the same opacity again costs no repaint, so this may be called at every frame of an
// animation.
void FadingView::setFade(double opacity) {
  if (opacity != _fade) {
    _fade = opacity;
    update();
  }
}

// Lays the kept picture first and the live text over it. Subclasses supply only the key and the
// two drawing hooks.
void FadingView::paintEvent(QPaintEvent* event) {
  if (_fade <= 0.0) {
    return;
  }
  QPainter painter(this);
  // Without a key the view has no picture, and only paintText() draws, as in IpRow.
  if (auto content = pictureKey()) {
    _picture.draw(painter, event->region(), size(), FadedKey{_fade, std::move(*content)}, [this](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      // The fade is drawn into the picture itself, which is why FadedKey holds it: each new
      // opacity needs a new picture.
      p.setOpacity(_fade);
      paintContent(p);
    });
  }
  painter.setRenderHint(QPainter::Antialiasing);
  // Set only after the picture is laid, because the picture already carries the fade.
  painter.setOpacity(_fade);
  paintText(painter);
}

LocationSelector::LocationSelector(const ui::ResponsiveScale& scale, std::function<void()> onTap, QWidget* parent)
    : FadingView(parent), _scale(scale), _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("homeLocationSelector"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
  configure(scale, std::nullopt);
  new ui::TapHandler(this, ui::TapHandler::wholeWidget(this), [this] {
    // Runs a copy, which stays alive even if the callback replaces or destroys this view's own. An
    // empty callback is skipped.
    if (const auto callback = _onTap) {
      callback();
    }
  });
}

void LocationSelector::configure(const ui::ResponsiveScale& scale, const std::optional<servers::Server>& selected) {
  _scale = scale;
  _server = selected;
  const int f = formIndex(scale);
  const double sf = scale.scaleFactor();
  setFixedSize(ceilSize(D::kSelectorWidth[f] * sf, D::kSelectorHeight[f] * sf));
  update();
}

QString LocationSelector::label() const {
  if (!_server) {
    return i18n::tr(QStringLiteral("v2.button.select_location"));
  }
  return _server->localizedCountry() + QStringLiteral(", ") + _server->city;
}

// Returns the blurred flag colours at the widget's size, rebuilding them only when the key
// changes. Needs a selected server, since it reads `_server` without checking.
QImage LocationSelector::_glowImage() {
  const double sf = _scale.scaleFactor();
  const qreal dpr = devicePixelRatioF();
  const auto colors = ui::flagGlowColors(_server->countryCode);
  // The key holds the colours and not the country, so servers whose flags yield the same colours
  // share one blur.
  QString key = QStringLiteral("%1@%2:%3").arg(width()).arg(sf).arg(dpr);
  for (const auto& c : colors) {
    key += u' ' + c.name(QColor::HexArgb);
  }
  if (key == _glowKey) {
    return _glow;
  }
  // Blurred once per colours and size, not at every repaint.
  QImage image(ceilSize(width() * dpr, height() * dpr), QImage::Format_ARGB32_Premultiplied);
  // From here the painter works in the widget's units while the image holds device pixels: a width
  // of 178 at ratio 2 is 356 pixels.
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < colors.size(); ++i) {
      QColor c = colors[i];
      c.setAlphaF(static_cast<float>(D::kGlowAlpha));
      // One box per colour, each a step higher: at scale 1 the tops are 17.55, then -0.45. The box
      // runs from -65 to 65, so its left half falls outside the image.
      const QRectF box(D::kGlowLeft * sf, (D::kGlowTop - D::kGlowStep * i) * sf, D::kGlowWidth * sf,
                       D::kGlowHeight * sf);
      p.fillPath(paint::roundedRectPath(box, D::kGlowRadius * sf), c);
    }
  }
  // The blur reads past the pill's edge as nothing, as the layer it is drawn in would.
  _glow = paint::gaussianBlur(image, D::kGlowSigma * sf);
  _glowKey = key;
  return _glow;
}

std::optional<FadingView::PictureKey> LocationSelector::pictureKey() const {
  // The country code stands beside the label because the flag and the glow depend on it. The label
  // is built anew at each paint, so a changed translation also changes the key. Latency is left
  // out, as it is not drawn here.
  return PictureKey{_scale.scaleFactor(), formIndex(_scale),
                    (_server ? _server->countryCode : QString()) + u'|' + label()};
}

void LocationSelector::paintContent(QPainter& painter) {
  const int f = formIndex(_scale);
  const double sf = _scale.scaleFactor();
  const QRectF box(rect());
  const double radius = D::kSelectorRadius[f] * sf;
  const QPainterPath clip = paint::roundedRectPath(box, radius);
  // Keeps the glow, which reaches past the left edge, inside the pill's rounded shape.
  painter.setClipPath(clip);
  paintPill(painter, box, radius);
  if (_server) {
    painter.drawImage(QPointF(0, 0), _glowImage());
  }
  // Content row: the picture, a gap, the label taking the rest (elided).
  const double pad = D::kSelectorPadding * sf;
  const double gap = D::kSelectorGap * sf;
  const QSizeF picture =
      _server ? QSizeF(D::kFlagWidth[f] * sf, D::kFlagHeight[f] * sf) : QSizeF(D::kGlobe[f] * sf, D::kGlobe[f] * sf);
  const ui::TextStyle style{ui::ZelkFonts::kRaleway, D::kSelectorLabel[f] * sf, 600, 0, Qt::white};
  const QFont font = style.font(this);
  const QFontMetricsF metrics(font);
  // What the label may take. For a phone at scale 1 with a server: 178 - 32 - 16.64 - 10 = 119.36.
  // Clamped so that a narrow box cannot give a negative width.
  const double room = std::max(0.0, box.width() - 2 * pad - picture.width() - gap);
  const QString text = metrics.elidedText(label(), Qt::ElideRight, room);
  const double textWidth = std::min(room, metrics.horizontalAdvance(text));
  const double rowWidth = picture.width() + gap + textWidth;
  // Centres picture and label as one row, but never closer to the edge than the padding. A label
  // 80 wide makes a row of 106.64 and starts at 35.68; one that fills the room starts at 16.
  const double left = box.left() + std::max(pad, (box.width() - rowWidth) / 2);
  const QRectF pictureBox(left, box.center().y() - picture.height() / 2, picture.width(), picture.height());
  if (_server) {
    ui::RectFlagPainter::paint(painter, pictureBox, _server->countryCode, D::kFlagRadius[f] * sf);
  } else {
    ui::GlyphPainter::paint(painter, ui::Glyph::Globe, pictureBox, Qt::white);
  }
  painter.setFont(font);
  painter.setPen(Qt::white);
  // One unit wider than measured, as slack against rounding at the last letter.
  const QRectF textBox(left + picture.width() + gap, box.top(), textWidth + 1, box.height());
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);
}

PingButton::PingButton(const ui::ResponsiveScale& scale, QWidget* parent) : FadingView(parent), _scale(scale) {
  setObjectName(QStringLiteral("homePingButton"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  configure(scale, std::nullopt);
}

void PingButton::configure(const ui::ResponsiveScale& scale, const std::optional<servers::Server>& selected) {
  _scale = scale;
  _server = selected;
  const int f = formIndex(scale);
  const double sf = scale.scaleFactor();
  setFixedSize(ceilSize(D::kPingWidth[f] * sf, D::kPingHeight[f] * sf));
  update();
}

QString PingButton::valueText() const { return _server ? QString::number(_server->latency) : QStringLiteral("..."); }

// The picture is the bare pill, so a new latency changes no key here and only the text is laid out
// again.
std::optional<FadingView::PictureKey> PingButton::pictureKey() const {
  return PictureKey{_scale.scaleFactor(), formIndex(_scale), {}};
}

void PingButton::paintContent(QPainter& painter) {
  const int f = formIndex(_scale);
  const double sf = _scale.scaleFactor();
  paintPill(painter, QRectF(rect()), D::kPingRadius[f] * sf);
}

void PingButton::paintText(QPainter& painter) {
  const int f = formIndex(_scale);
  const double sf = _scale.scaleFactor();
  const QRectF box(rect());
  const QString unitText = i18n::tr(QStringLiteral("v2.label.ms"));
  LinesKey key{sf, f, valueText(), unitText};
  // The box width is not in the key because configure() derives it from the scale and the form,
  // which are.
  if (key != _linesKey || !_value || !_unit) {
    const ui::TextStyle value{ui::ZelkFonts::kInter, D::kPingValue[f] * sf, 700, 1.0, Qt::white};
    const ui::TextStyle unit{ui::ZelkFonts::kInter, D::kPingUnit[f] * sf, 400, 1.0,
                             QColor::fromRgba(D::kPingUnitColor)};
    _value.emplace(valueText(), value, box.width(), Qt::AlignHCenter, this);
    _unit.emplace(unitText, unit, box.width(), Qt::AlignHCenter, this);
    _linesKey = std::move(key);
  }
  const double gap = D::kPingGap * sf;
  const double y = (box.height() - _value->height() - gap - _unit->height()) / 2;
  _value->paint(painter, QPointF(0, y));
  _unit->paint(painter, QPointF(0, y + _value->height() + gap));
}

IpRow::IpRow(QString address, const ui::ResponsiveScale& scale, QWidget* parent)
    : FadingView(parent), _address(std::move(address)), _scale(scale) {
  setObjectName(QStringLiteral("homeIpRow"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _applySize();
}

void IpRow::configure(const QString& address, const ui::ResponsiveScale& scale) {
  _address = address;
  _scale = scale;
  _applySize();
  // Asked for explicitly, since an address of the same width leaves the size unchanged and a
  // resize would not trigger the repaint.
  update();
}

// Fits the widget to its text, so `_address` and `_scale` must be set before the call.
void IpRow::_applySize() {
  const double sf = _scale.scaleFactor();
  const ui::TextStyle style{ui::ZelkFonts::kInter, D::kIpText * sf, 600, D::kIpLineHeight,
                            QColor::fromRgba(D::kIpColor)};
  const QFontMetricsF metrics(style.font(this));
  const double w = D::kShieldWidth * sf + D::kIpGap * sf + metrics.horizontalAdvance(text()) + 2;
  // The taller of text line and shield: at scale 1 the line is 17 and the shield 13.6, so the row
  // is 17 high.
  const double h = std::max(D::kIpText * sf * D::kIpLineHeight, D::kShieldHeight * sf);
  setFixedSize(ceilSize(w, h));
}

void IpRow::paintText(QPainter& painter) {
  const double sf = _scale.scaleFactor();
  const ui::TextStyle style{ui::ZelkFonts::kInter, D::kIpText * sf, 600, D::kIpLineHeight,
                            QColor::fromRgba(D::kIpColor)};
  // The width is part of the key because the line is laid out to it.
  LineKey key{sf, width(), text()};
  if (key != _lineKey || !_line) {
    _line.emplace(key.text, style, width(), Qt::AlignLeft, this);
    _lineKey = std::move(key);
  }
  const QRectF shield(0, (height() - D::kShieldHeight * sf) / 2, D::kShieldWidth * sf, D::kShieldHeight * sf);
  ui::GlyphPainter::paintTinted(painter, QString::fromLatin1(D::kShieldAsset), shield, QColor::fromRgba(D::kIpColor));
  const double left = D::kShieldWidth * sf + D::kIpGap * sf;
  _line->paint(painter, QPointF(left, (height() - _line->height()) / 2));
}

// Keeps a reference to the clock, which must outlive the widget. Ticking starts here and not at
// the first show, so text() advances even before the widget is visible.
ConnectionTimer::ConnectionTimer(shared::MonotonicInstant connectedSince, const ui::ResponsiveScale& scale,
                                 QWidget* parent, time::Clock& clock)
    : QWidget(parent), _since(connectedSince), _scale(scale), _clock(clock), _picture(this) {
  setObjectName(QStringLiteral("homeConnectionTimer"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _elapsed = _since.elapsed(_clock);
  _timer = _clock.periodic(D::kTimerTick, [this] { _tick(); });
}

void ConnectionTimer::configure(shared::MonotonicInstant connectedSince, const ui::ResponsiveScale& scale) {
  _scale = scale;
  // A new start reads the clock at once, so the next paint shows the new count without waiting for
  // a tick.
  if (connectedSince != _since) {
    _since = connectedSince;
    _elapsed = _since.elapsed(_clock);
  }
  update();
}

QString ConnectionTimer::text() const { return shared::formatElapsed(_elapsed); }

// Lays the text out again only when the string or the size changes. The returned reference holds
// until a later call rebuilds the line. Letter spacing follows the size: 65 gives -3.25.
const ui::TabularText& ConnectionTimer::_line() const {
  const QString now = text();
  const double size = D::kTimerText * _scale.scaleFactor();
  if (!_cached || now != _cachedText || size != _cachedSize) {
    const ui::TextStyle style{ui::ZelkFonts::kInter, size, 900, D::kTimerLineHeight, QColor::fromRgba(D::kTimerColor)};
    _cached.emplace(now, style, D::kTimerSpacing * size, this);
    _cachedText = now;
    _cachedSize = size;
  }
  return *_cached;
}

double ConnectionTimer::textWidth() const { return _line().width(); }

// Measures from the start instant instead of adding a second, so late or missed ticks do not add
// up to an error.
void ConnectionTimer::_tick() {
  const auto next = _since.elapsed(_clock);
  // Repainted only when the shown second changes.
  const bool changed = shared::formatElapsed(next) != text();
  // Stored after the comparison, because text() formats the old value until then.
  _elapsed = next;
  if (changed) {
    update();
  }
}

bool ConnectionTimer::_paintCharacters(QPainter& painter, const ui::TabularText& line, const QPointF& topLeft) {
  // Shifted by whole device pixels a character's outline is filled with the same coverage, and
  // laid onto the picture its pixels blend as the fill's do.
  const QPaintDevice* device = painter.device();
  // The cut-out pictures are placed at whole device pixels, so a scaled, shifted or clipped
  // painter is refused before anything is drawn. At ratio 1.5, for example, the caller fills the
  // whole line instead.
  if (!device || device->devType() != QInternal::Image || device->devicePixelRatioF() != 1.0 ||
      painter.transform().type() != QTransform::TxNone || painter.hasClipping()) {
    return false;
  }
  const QRect bounds(0, 0, device->width(), device->height());
  const QString& text = line.text();
  const QFontMetricsF metrics(line.font());
  // The outline's antialiased edge may reach a pixel past the font's box for the glyph.
  constexpr double margin = 4;
  std::vector<Character> characters(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QPointF origin = line.origin(i, topLeft);
    Character& c = characters[i];
    // A kept picture fits only the same character at the same index, place and font. From 00:59:58
    // to 00:59:59 one character is filled, and from 00:59:59 to 01:00:00 five. A longer line is
    // centred anew, so its origins move and the old pictures no longer match.
    if (i < static_cast<qsizetype>(_characters.size()) && _characters[i].character == text.at(i) &&
        _characters[i].origin == origin && _characters[i].font == line.font()) {
      c = std::move(_characters[i]);
      continue;
    }
    // Cut where the picture cuts it: what lies beyond is cut off either way.
    const QRect box = metrics.boundingRect(QString(text.at(i)))
                          .translated(origin)
                          .adjusted(-margin, -margin, margin, margin)
                          .toAlignedRect() &
                      bounds;
    c = {text.at(i), origin, line.font(), box.topLeft(), QImage(box.size(), QImage::Format_ARGB32_Premultiplied)};
    // Wholly outside the picture: the entry keeps a null image, which the drawing loop passes
    // over.
    if (box.isEmpty()) {
      continue;
    }
    c.picture.fill(Qt::transparent);
    QPainter layer(&c.picture);
    layer.setRenderHints(painter.renderHints());
    // Subtracting a whole-pixel corner keeps the origin's fraction, and with it the antialiasing:
    // 120.25 less 118 is 2.25.
    line.paintCharacter(layer, i, origin - QPointF(c.at));
    ++_characterFills;
  }
  // Kept and new characters alike are laid in text order, since boxes with their margins can
  // overlap.
  for (const Character& c : characters) {
    if (!c.picture.isNull()) {
      painter.drawImage(c.at, c.picture);
    }
  }
  // Replaces the old list, whose matched entries were moved from above; the unmatched ones are
  // dropped.
  _characters = std::move(characters);
  return true;
}

void ConnectionTimer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // No tick ran while the widget was hidden, so the count is brought up to date before the first
  // paint.
  _elapsed = _since.elapsed(_clock);
  // On the first show the constructor's timer may still be running.
  if (!_timer.isActive()) {
    _timer = _clock.periodic(D::kTimerTick, [this] { _tick(); });
  }
}

void ConnectionTimer::hideEvent(QHideEvent* event) {
  // Out of sight nothing counts; the next show reads the clock afresh.
  _timer.cancel();
  // Frees the character pictures; the next time the line is drawn character by character, each is
  // filled again.
  _characters = {};
  QWidget::hideEvent(event);
}

void ConnectionTimer::paintEvent(QPaintEvent* event) {
  // Must come first: it refreshes `_cachedSize` and `_cachedText`, from which the key below is
  // built.
  const auto& line = _line();
  QPainter painter(this);
  const PictureKey key{_cachedSize, _cachedText};
  const qreal dpr = devicePixelRatioF();
  const QImage& picture = _picture.picture(key, paint::devicePixelsOf(size(), dpr), dpr, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF topLeft((width() - line.width()) / 2, (height() - line.height()) / 2);
    if (!_paintCharacters(p, line, topLeft)) {
      line.paint(p, topLeft);
    }
  });
  // The render count tells whether the picture is new, so its pixels are scanned once per drawing.
  // Starting at -1, `_inkedRenders` forces the first scan.
  if (_picture.renders() != _inkedRenders) {
    _inked = inkedBounds(picture);
    _inkedRenders = _picture.renders();
  }
  // Clear pixels blend to what lies beneath: leaving them out changes nothing.
  const QRect logical = QRectF(QPointF(_inked.topLeft()) / dpr, QSizeF(_inked.size()) / dpr).toAlignedRect();
  // The box was rounded outward to whole units, so no ink is lost: at ratio 1.25, pixels from 101
  // to 141 become 80.8 to 112.8, then 80 to 113.
  paint::drawImageInRegion(painter, QPointF(0, 0), picture, event->region() & logical);
}

}  // namespace zelk::screens
