/*
 * Draws a server's card with its border, flag, name, latency, star and connect button, and
 * animates selection, star and button. The card paints into the caller's painter and asks for new
 * frames through the repaint callback it was given. At rest, paint draws one stored picture, found
 * by a key of what the card shows; while something moves or the painter is scaled, it draws
 * directly. Both ways go through _paintDirect, so they look alike. prepare can render the picture
 * ahead of painting, and update brings in new data and starts the animations.
 */
#include "app/screens/desktop/desktop_server_card.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/painters/jelly_border_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/servers/server_paint_support.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>
#include <utility>

namespace zelk::screens {

using namespace std::chrono_literals;

namespace {

const anim::Curve& easeInOutCubic() {
  static const anim::Curve c = anim::cubic(0.645, 0.045, 0.355, 1.0);
  return c;
}

// The weights split the run of 900 ms into 180 ms going down to the press depth and 720 ms
// springing back. elasticOut swings past its target before settling, so the scale briefly exceeds
// 1.
const anim::TweenSequence& pressSequence() {
  static const anim::TweenSequence s(
      {{{1.0, DesktopGridConnectButtonDesign::kPressDepth}, anim::curves::easeInCubic(), 20},
       {{DesktopGridConnectButtonDesign::kPressDepth, 1.0}, anim::curves::elasticOut(), 80}});
  return s;
}

struct RimKey {
  double scaleFactor;
  qreal dpr;
  bool operator==(const RimKey&) const = default;
};
// Must hash no field that operator== ignores, or equal keys could land in different places and
// miss the cache.
size_t qHash(const RimKey& k, size_t seed = 0) { return qHashMulti(seed, k.scaleFactor, k.dpr); }

// The jelly rim (gradient stroke and inner shadows) of the idle button, one image per size.
QImage jellyRim(double sf, qreal dpr) {
  using B = DesktopGridConnectButtonDesign;
  // Static, so buttons of the same size and pixel ratio share one image instead of painting the
  // rim again.
  static paint::PictureCache<RimKey> cache(6, 8LL * 1024 * 1024);
  const RimKey key{sf, dpr};
  if (auto hit = cache.find(key)) {
    return *hit;
  }
  // The margin is not multiplied by sf, unlike the other measures. paint shifts the image back by
  // the same unscaled margin, so the two must change together.
  const double w = B::kWidth * sf, h = B::kHeight * sf, r = B::kRadius * sf, m = B::kJellyMargin;
  QImage image(std::ceil((w + 2 * m) * dpr), std::ceil((h + 2 * m) * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    // The inner block ends this painter before the image is cached. Copying a QImage that is still
    // being painted on forces a deep copy.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    ui::JellyGradientBorderPainter(w, h, r, B::kStroke * sf).paint(p, QSizeF(w + 2 * m, h + 2 * m));
    ui::JellyInnerShadowPainter(w, h, r, ui::JellyDesign::lightShadows(sf)).paint(p, QSizeF(w + 2 * m, h + 2 * m));
  }
  cache.insert(key, image);
  return image;
}

// Blends each channel on its own and does not clamp t, so callers keep it within 0 to 1. White to
// black at 0.25 gives channels of 0.75.
QColor lerpColour(QColor a, QColor b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

DesktopGridConnectButton::DesktopGridConnectButton(bool isConnected, std::function<void()> repaint,
                                                   anim::FrameScheduler& scheduler)
    : _isConnected(isConnected), _repaint(std::move(repaint)), _scheduler(scheduler), _colour(350ms, scheduler) {
  // Set before the listener is added, so the starting state causes no repaint. The value is 0 for
  // the idle look and 1 for the connected one.
  _colour.setValue(isConnected ? 1.0 : 0.0);
  // The listener captures this, so the button must stay at one address while it is registered.
  _colourValues = _colour.addListener([this](double) { _repaint(); });
}

void DesktopGridConnectButton::setConnected(bool isConnected) {
  if (isConnected == _isConnected) {
    return;
  }
  _isConnected = isConnected;
  if (isConnected) {
    // No start value is given, unlike in press, so a change in the middle of a fade continues from
    // the colour already reached.
    _colour.forward();
  } else {
    _colour.reverse();
  }
}

// The controller is made on the first press, so buttons that are never pressed carry none.
// Starting from 0.0 makes another press during the bounce restart it.
void DesktopGridConnectButton::press() {
  if (!_press) {
    _press = std::make_unique<anim::AnimationController>(900ms, _scheduler);
    _pressValues = _press->addListener([this](double) { _repaint(); });
  }
  _press->forward(0.0);
}

// Both ends are excluded so that a button at rest gets exactly 1.0. paint compares with that value
// to skip the transform.
double DesktopGridConnectButton::pressScale() const {
  return _press && _press->value() > 0 && _press->value() < 1 ? pressSequence().at(_press->value()) : 1.0;
}

// The text follows the fade, not _isConnected, and changes once the value has passed the middle:
// 0.5 still reads as connect, 0.51 as disconnect.
QString DesktopGridConnectButton::label() const {
  return i18n::tr(_colour.value() > 0.5 ? QStringLiteral("v2.button.disconnect") : QStringLiteral("v2.button.connect"));
}

bool DesktopGridConnectButton::isAnimating() const {
  return _colour.isAnimating() || (_press && _press->isAnimating());
}

// The idle and connected looks are drawn over each other with opposite opacities. At a value of
// 0.25 the dark body and its rim have 75 percent and the white body 25, while the label is a
// quarter of the way from white to black.
void DesktopGridConnectButton::paint(QPainter& painter, const QRectF& rect, double sf) const {
  using B = DesktopGridConnectButtonDesign;
  paint::PainterSaver saver(painter);
  const double s = pressScale();
  if (s != 1.0) {
    // Moves the origin to the button's centre, scales, and moves it back, so the button shrinks
    // towards its middle and not towards the painter's origin.
    painter.translate(rect.center());
    painter.scale(s, s);
    painter.translate(-rect.center());
  }
  const double v = _colour.value();
  const double r = B::kRadius * sf;
  painter.setPen(Qt::NoPen);
  if (v < 1) {
    paint::ScopedOpacity opacity(painter, 1 - v);
    painter.setBrush(QColor::fromRgba(B::kFill));
    painter.drawRoundedRect(rect, r, r);
    painter.drawImage(rect.topLeft() - QPointF(B::kJellyMargin, B::kJellyMargin),
                      jellyRim(sf, painter.device()->devicePixelRatioF()));
  }
  if (v > 0) {
    paint::ScopedOpacity opacity(painter, v);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect, r, r);
  }
  const ui::TextBlock text(label(),
                           {ui::ZelkFonts::kRaleway, B::kFontSize * sf, 600, 1.3, lerpColour(Qt::white, Qt::black, v)},
                           rect.width(), Qt::AlignHCenter, painter.device());
  text.paint(painter, QPointF(rect.left(), rect.center().y() - text.height() / 2));
}

DesktopServerGridCard::DesktopServerGridCard(servers::Server server, bool isSelected, bool isConnected,
                                             std::function<void()> repaint, anim::FrameScheduler& scheduler)
    : _server(std::move(server)),
      _isSelected(isSelected),
      _isConnected(isConnected),
      _selection(500ms, scheduler),
      _star(scheduler),
      _button(isConnected, repaint, scheduler) {
  // As in the button, the value is set before the listeners exist, so building a card asks for no
  // repaint.
  _selection.setValue(isSelected ? 1.0 : 0.0);
  // The listeners hold copies of the callback and not this, so the parameter must not be moved
  // from earlier in the constructor.
  _a = _selection.addListener([repaint](double) { repaint(); });
  _b = _star.controller().addListener([repaint](double) { repaint(); });
}

// New server data is stored without a call to repaint; the callback runs from the animations. A
// new selection plays from the start, while an unchanged one leaves a running animation alone.
void DesktopServerGridCard::update(servers::Server server, bool isSelected, bool isConnected) {
  _server = std::move(server);
  if (isSelected != _isSelected) {
    _isSelected = isSelected;
    if (isSelected) {
      _selection.forward(0.0);
    } else {
      // Unselected: the border is back at rest at once.
      _selection.setValue(0.0);
    }
  }
  _isConnected = isConnected;
  _button.setConnected(isConnected);
}

// The eased progress is used for the border and also for the picture's key, so the stored picture
// and the drawing agree on it.
double DesktopServerGridCard::borderSelection() const { return easeInOutCubic().transform(_selection.value()); }

// Plays just for a server that is not yet a favourite. The flag itself is not changed here; it
// comes in with the next update.
void DesktopServerGridCard::onStarTap() {
  if (!_server.isFavorite) {
    _star.play();
  }
}

QRectF DesktopServerGridCard::buttonRect(const QRectF& card, double sf) {
  using D = DesktopServerCardDesign;
  using B = DesktopGridConnectButtonDesign;
  return {card.left() + D::kConnectLeft * sf, card.top() + D::kConnectTop * sf, B::kWidth * sf, B::kHeight * sf};
}

QRectF DesktopServerGridCard::starBox(const QRectF& card, double sf) {
  using D = DesktopServerCardDesign;
  // The box is 2.5 star widths on each side with the star in the middle: 0.75 before it, 1 for the
  // star and 0.75 after it. Vertically it reaches 1.25 widths either way from the star's centre
  // line.
  const double box = 2.5 * D::kStarWidth * sf;
  return {card.left() + (D::kStarLeft - 0.75 * D::kStarWidth) * sf,
          card.top() + (D::kStarCentreY - 1.25 * D::kStarWidth) * sf, box, box};
}

bool DesktopServerGridCard::isAnimating() const {
  return _selection.isAnimating() || _star.isAnimating() || _button.isAnimating();
}

namespace {
// Room for the shadows around the card and the button's jelly rim.
constexpr double kPictureMargin = 40;
}  // namespace

// Whatever changes the card's look at rest has to be part of this key, or an old picture would
// stay on screen. The country name and the button's label are listed besides the server's hash
// because they depend on the language as well.
DesktopServerGridCard::PictureKey DesktopServerGridCard::_pictureKeyFor(const QSizeF& size, qreal dpr,
                                                                        const ui::ResponsiveScale& scale) const {
  return {size.width(),
          size.height(),
          dpr,
          scale.scaleFactor(),
          borderSelection(),
          _button.colourValue(),
          qHash(_server),
          _server.localizedCountry(),
          _button.label()};
}

namespace {

struct FrameKey {
  double width;
  double height;
  qreal dpr;
  double scaleFactor;
  bool operator==(const FrameKey&) const = default;
};
size_t qHash(const FrameKey& k, size_t seed = 0) { return qHashMulti(seed, k.width, k.height, k.dpr, k.scaleFactor); }

// The last whole logical pixel at or before `device` (a device pixel) that is a whole device pixel too.
int wholeOrigin(int device, qreal dpr) {
  // Walks down until the logical position falls on a whole device pixel. For device pixel 17 at a
  // ratio of 1.25 it starts at 13, which is 16.25 device pixels, and stops at 12, which is exactly
  // 15. Zero fits any ratio, so it is the fallback.
  for (int logical = static_cast<int>(std::floor(device / dpr)); logical > 0; --logical) {
    const double pixels = logical * dpr;
    if (std::abs(pixels - std::round(pixels)) < 1e-9) {
      return logical;
    }
  }
  return 0;
}

}  // namespace

// Finds the part of the card and its margin that really holds ink, by painting the chrome once and
// scanning its pixels. The result depends on size, pixel ratio and scale, so cards that share
// these share one frame. The chrome is measured with the border at rest, so selection does not
// change the frame. The table has no lock, so calls belong on one thread.
DesktopServerGridCard::PictureFrame DesktopServerGridCard::_pictureFrame(const QSizeF& size, qreal dpr,
                                                                         const ui::ResponsiveScale& scale) {
  using D = DesktopServerCardDesign;
  // One per size a window passes through; a handful at most at a time.
  static QHash<FrameKey, PictureFrame> frames;
  const FrameKey key{size.width(), size.height(), dpr, scale.scaleFactor()};
  if (const auto it = frames.constFind(key); it != frames.constEnd()) {
    return it.value();
  }
  // The margin is room for the shadows, most of it transparent: the picture keeps only the
  // card and what its chrome shows around it (the face lies inside the card).
  const QSize area(static_cast<int>(std::ceil((size.width() + 2 * kPictureMargin) * dpr)),
                   static_cast<int>(std::ceil((size.height() + 2 * kPictureMargin) * dpr)));
  QImage chrome(area, QImage::Format_ARGB32_Premultiplied);
  chrome.setDevicePixelRatio(dpr);
  chrome.fill(Qt::transparent);
  const QRectF card(QPointF(kPictureMargin, kPictureMargin), size);
  {
    QPainter p(&chrome);
    p.setRenderHint(QPainter::Antialiasing);
    ServerPaintSupport::paintCardChrome(p, card, D::kRadius * scale.scaleFactor(), D::kFill,
                                        ui::ZelkShadows::scaled(scale, D::kShadowSize), D::kBorderWidth, 0.0);
  }
  // The search starts from the card's own body, so the frame covers the face even where the chrome
  // is transparent. toAlignedRect rounds outwards, which keeps partly covered pixels.
  const QRect body = QRectF(card.topLeft() * dpr, card.size() * dpr).toAlignedRect();
  int left = body.left(), top = body.top(), right = body.right(), bottom = body.bottom();
  for (int y = 0; y < area.height(); ++y) {
    // Reading a row as QRgb relies on the 32-bit format chosen above.
    const auto* row = reinterpret_cast<const QRgb*>(chrome.constScanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      // Any alpha above zero counts, so the faintest edge of a shadow stays inside the picture.
      if (qAlpha(row[x]) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  QRect ink(QPoint(left, top), QPoint(right, bottom));
  // Rounding outwards may have gone past the image, so the result is cut to its area.
  ink &= QRect(QPoint(0, 0), area);
  // The corner moves up and left to a position that is whole in both logical and device pixels.
  // The later translation then adds no fraction of a pixel, which would blur the picture.
  const QPoint origin(wholeOrigin(ink.left(), dpr), wholeOrigin(ink.top(), dpr));
  const QPoint start(static_cast<int>(std::round(origin.x() * dpr)), static_cast<int>(std::round(origin.y() * dpr)));
  // right() and bottom() are the last pixels inside, hence the one added: from start 20 to right
  // 99 there are 80 pixels.
  const PictureFrame frame{origin, QSize(ink.right() + 1 - start.x(), ink.bottom() + 1 - start.y())};
  // The whole table is dropped at 16 entries, and sizes still in use are measured again. Frames
  // are returned by value, so clearing cannot invalidate one already handed out.
  if (frames.size() >= 16) {
    frames.clear();
  }
  frames.insert(key, frame);
  return frame;
}

// The returned reference points into _picture, so it must be used before the picture is cleared,
// taken or replaced.
const QImage& DesktopServerGridCard::_renderPicture(const QSizeF& size, qreal dpr,
                                                    const ui::ResponsiveScale& scale) const {
  const PictureFrame frame = _pictureFrame(size, dpr, scale);
  return _picture.picture(_pictureKeyFor(size, dpr, scale), frame.pixels, dpr, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Whole device pixels: what lies inside is drawn as it would be in the whole area.
    p.translate(-QPointF(frame.origin));
    // The card is placed behind the full margin, as it was when the frame was measured. The
    // translation above then brings the frame's origin to the image's corner.
    _paintDirect(p, QRectF(QPointF(kPictureMargin, kPictureMargin), size), scale);
  });
}

// Returns true just when it rendered a picture, so a caller can count the costly calls. An
// animated card is skipped because paint would discard its picture anyway.
bool DesktopServerGridCard::prepare(const QSizeF& size, qreal dpr, const ui::ResponsiveScale& scale) const {
  if (isAnimating() || _picture.holds(_pictureKeyFor(size, dpr, scale), _pictureFrame(size, dpr, scale).pixels, dpr)) {
    return false;
  }
  (void)_renderPicture(size, dpr, scale);
  return true;
}

QImage DesktopServerGridCard::takePicture() { return _picture.take(); }

void DesktopServerGridCard::adoptPicture(QImage picture) { _picture.adopt(std::move(picture)); }

void DesktopServerGridCard::paint(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const {
  // Without a device the ratio falls back to 1. With a ratio of 1.5, a left edge of 10.2 is 15.3
  // device pixels, rounds to 15 and is placed at 10.0.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // On whole device pixels, so that one picture serves every place the card scrolls
  // through and the chrome inside it is the one shared picture of that size.
  const QRectF placed(QPointF(std::round(rect.left() * dpr) / dpr, std::round(rect.top() * dpr) / dpr), rect.size());
  // During an animation the key would change with the frames and the picture would be rendered for
  // a single use. Under a scaling transform the stored pixels would be resampled and lose
  // sharpness.
  if (isAnimating() || painter.transform().isScaling()) {
    _picture.clear();
    _paintDirect(painter, placed, scale);
    return;
  }
  const QImage& picture = _renderPicture(rect.size(), dpr, scale);
  // The picture begins at the frame's origin inside the margin area, not at the card's corner.
  // With an origin of 30 and the margin of 40, it is drawn 10 to the left of the card.
  painter.drawImage(placed.topLeft() - QPointF(kPictureMargin, kPictureMargin) +
                        QPointF(_pictureFrame(rect.size(), dpr, scale).origin),
                    picture);
}

// The chrome goes first, because the face lies on top of its fill.
void DesktopServerGridCard::_paintDirect(QPainter& painter, const QRectF& rect,
                                         const ui::ResponsiveScale& scale) const {
  using D = DesktopServerCardDesign;
  ServerPaintSupport::paintCardChrome(painter, rect, D::kRadius * scale.scaleFactor(), D::kFill,
                                      ui::ZelkShadows::scaled(scale, D::kShadowSize), D::kBorderWidth,
                                      borderSelection());
  _paintFace(painter, rect, scale);
}

void DesktopServerGridCard::_paintFace(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const {
  using D = DesktopServerCardDesign;
  const double sf = scale.scaleFactor();
  paint::PainterSaver saver(painter);
  const double flag = D::kFlagSize * sf;
  ServerPaintSupport::paintFlag(
      painter, QRectF(rect.left() + D::kFlagLeft * sf, rect.top() + D::kFlagTop * sf, flag, flag), _server.countryCode);

  // Country on the first line, city on the second; at most two lines, the last one elided.
  const double nameLeft = rect.left() + D::kNameLeft * sf;
  const double nameRight = rect.right() - D::kPingRight * sf;
  const ui::TextStyle nameStyle{ui::ZelkFonts::kRaleway, D::kNameSize * sf, 700, D::kNameLineHeight,
                                QColor::fromRgba(D::kNameColour)};
  const QFont nameFont = nameStyle.font(painter.device());
  const QFontMetricsF metrics(nameFont);
  // A very narrow card could give a negative width, which becomes zero here.
  const double nameWidth = std::max(0.0, nameRight - nameLeft);
  const QString text = _server.localizedCountry() + QStringLiteral(",\n") + _server.city;
  QStringList lines;
  // QTextLayout does not break a line at a newline character, so both parts are laid out
  // separately and their lines collected in order.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, nameFont, painter.device());
    layout.beginLayout();
    int start = 0;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) {
        break;
      }
      // The width has to be set before textLength is read, as it decides how much text the line
      // takes.
      line.setLineWidth(nameWidth);
      lines << paragraph.mid(start, line.textLength());
      start += line.textLength();
    }
    layout.endLayout();
  }
  if (lines.size() > 2) {
    // What wrapped past the second line cannot fit on it, so the eliding always shows.
    lines = QStringList{lines[0], metrics.elidedText(lines.mid(1).join(QString()), Qt::ElideRight, nameWidth)};
  }
  painter.setFont(nameFont);
  painter.setPen(nameStyle.color);
  const double lineBox = D::kNameSize * sf * D::kNameLineHeight;
  // Wrapping leaves the space at the end of a line, and trimmed removes it. Each line is centred
  // in a box of font size times line height, so the spacing does not depend on the font's own
  // metrics.
  for (int i = 0; i < lines.size() && i < 2; ++i) {
    painter.drawText(QRectF(nameLeft, rect.top() + D::kNameTop * sf + i * lineBox, nameWidth, lineBox),
                     Qt::AlignLeft | Qt::AlignVCenter, lines[i].trimmed());
  }

  // Half the text's line box is taken off the star's centre line, so the latency and the star
  // share one vertical middle. The text ends at the same right edge as the name.
  const double pingTop = rect.top() + (D::kStarCentreY - D::kPingSize * D::kPingLineHeight / 2) * sf;
  const ui::TextStyle pingStyle{ui::ZelkFonts::kRaleway, D::kPingSize * sf, 400, D::kPingLineHeight,
                                QColor::fromRgba(D::kPingColour)};
  painter.setFont(pingStyle.font(painter.device()));
  painter.setPen(pingStyle.color);
  painter.drawText(QRectF(rect.left(), pingTop, nameRight - rect.left(), D::kPingSize * D::kPingLineHeight * sf),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(_server.latency) + QStringLiteral(" ms"));

  const QRectF starArea = starBox(rect, sf);
  // The star is centred in its larger box: the centre is kStarLeft - 0.75 + 1.25 widths, half a
  // width past kStarLeft, so the star's left edge lands exactly on kStarLeft.
  const QRectF star(starArea.center().x() - D::kStarWidth * sf / 2, starArea.center().y() - D::kStarHeight * sf / 2,
                    D::kStarWidth * sf, D::kStarHeight * sf);
  _star.paint(painter, star, _server.isFavorite, sf);

  // Painted last, so the rim and the overshoot of the bounce lie above the rest of the card. The
  // button restores the painter itself, so its scaling does not leak out.
  _button.paint(painter, buttonRect(rect, sf), sf);
}

}  // namespace zelk::screens
