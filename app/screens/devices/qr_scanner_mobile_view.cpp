/*
 * Shows one scan state at a time, partly painted by the view itself and partly by child widgets
 * laid over it. present() stores the state, switches the children and runs _layout(), which
 * measures the texts and keeps the column positions that the paint methods then read. Camera
 * pictures arrive through setFrame() and are kept just while scanning with a camera at hand.
 * Measuring and painting build their text blocks separately, so style and width must agree in both
 * places.
 */
#include "app/screens/devices/qr_scanner_mobile_view.h"

#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/devices/corner_brackets.h"
#include "app/screens/devices/white_pill_button.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

namespace {

using D = QrScannerDesign;

// A white circular spinner, turning while shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent), _turn(time::Duration{1000}) {
    setObjectName(QStringLiteral("qr_processing_spinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _ticks = _turn.addListener([this](double) { update(); });
  }
  // Safe to repeat: a spinner already turning is not started again, so a second present() in the
  // same state causes no jump. Stopping ends the ticks, and with them the repaints.
  void setRunning(bool running) {
    setVisible(running);
    if (running && !_turn.isAnimating()) {
      _turn.repeat();
    } else if (!running) {
      _turn.stop();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint::ScopedHighQuality hq(p);
    const double stroke = 4;
    // The pen reaches half its width, 2, beyond the arc's line, so the inset of 4 keeps the round
    // caps inside the widget.
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise when positive; the minus makes it
    // turn clockwise. A value of 0.25 gives -1440, a quarter turn.
    const int start = static_cast<int>(-_turn.value() * 360 * 16);
    p.drawArc(r, start, 270 * 16);
  }

 private:
  anim::AnimationController _turn;
  // Declared after the controller it listens to, so it is released first.
  async::Subscription _ticks;
};

// "Open Settings": white, underlined, taken on a press and release over it.
class SettingsLink : public QWidget {
 public:
  SettingsLink(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("qr_open_settings_link"));
    setCursor(Qt::PointingHandCursor);
  }
  void setTextSize(double size) { _size = size; }
  // Depends on the size last set, so setTextSize() comes before this and place().
  [[nodiscard]] double textHeight() const { return QFontMetricsF(_font()).height(); }
  // The text centred on `centre` in parent coordinates; the widget takes a margin around it.
  void place(const QPointF& centre) {
    const QFontMetricsF metrics(_font());
    const QSizeF text(metrics.horizontalAdvance(_text()), metrics.height());
    const double m = D::kLinkTapMargin;
    // The margin widens the area that takes taps, since the release is tested against the whole
    // widget. toAlignedRect() rounds outward, so the text is not cut at a fraction of a pixel.
    setGeometry(QRectF(centre.x() - text.width() / 2 - m, centre.y() - text.height() / 2 - m, text.width() + 2 * m,
                       text.height() + 2 * m)
                    .toAlignedRect());
    update();
  }

 protected:
  // A press of another button clears the flag, so a left release after it is no tap.
  void mousePressEvent(QMouseEvent* event) override { _pressed = event->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback, which comes last: nothing of the link is touched after it.
    _pressed = false;
    if (tap && _onTap) {
      _onTap();
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint::ScopedHighQuality hq(p);
    p.setFont(_font());
    p.setPen(Qt::white);
    p.drawText(QRectF(rect()), Qt::AlignCenter, _text());
  }

 private:
  [[nodiscard]] static QString _text() { return i18n::tr(QStringLiteral("v2.qr_scanner.open_settings")); }
  // Built from `_size` on each call, so measuring and painting use the same font, underline
  // included.
  [[nodiscard]] QFont _font() const {
    QFont font = ui::TextStyle{QStringLiteral("Raleway"), _size, 400, 0, Qt::white}.font(this);
    font.setUnderline(true);
    return font;
  }

  std::function<void()> _onTap;
  double _size = D::kPermissionTextSize;
  bool _pressed = false;
};

}  // namespace

// The callbacks are looked up at the tap, and an empty one makes the tap do nothing. Without
// onOpenSettings the link is not shown at all.
QrScannerMobileView::QrScannerMobileView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("QrScannerMobileView"));
  _corners = new CornerBrackets(this);
  _back = new WhitePillButton(
      i18n::tr(QStringLiteral("v2.qr_scanner.back_button")),
      [this] {
        if (_callbacks.onBack) {
          _callbacks.onBack();
        }
      },
      this);
  _back->setObjectName(QStringLiteral("qr_back_button"));
  _retry = new WhitePillButton(
      D::kRetry,
      [this] {
        if (_callbacks.onRetry) {
          _callbacks.onRetry();
        }
      },
      this);
  _retry->setObjectName(QStringLiteral("qr_retry_button"));
  _spinner = new Spinner(this);
  _settingsLink = new SettingsLink(
      [this] {
        if (_callbacks.onOpenSettings) {
          _callbacks.onOpenSettings();
        }
      },
      this);
  // Comes after all children are made, since present() and _layout() reach into each of them.
  present(ScanState::Scanning, std::nullopt, CameraAccess::Available);
}

// The fields are set first because _layout() reads the error and permission texts through them.
// Layout runs on each call, even at an unchanged size: a new text changes the height of its column
// and so moves what is centred with it.
void QrScannerMobileView::present(ScanState state, const std::optional<QString>& errorText, CameraAccess access) {
  _state = state;
  _errorText = errorText;
  _access = access;
  const bool scanning = state == ScanState::Scanning;
  _settingsLink->setVisible(showsPermissionView() && _callbacks.onOpenSettings);
  _corners->setVisible(scanning);
  _back->setVisible(scanning);
  _retry->setVisible(state == ScanState::Error);
  static_cast<Spinner*>(_spinner)->setRunning(state == ScanState::Processing);
  // Leaving the scan drops the last picture, so that a retry does not open on an old one.
  if (!scanning) {
    _frame = {};
  }
  _layout();
}

void QrScannerMobileView::setFrame(const QImage& frame) {
  // A frame still under way when the state changes is ignored; otherwise it would bring back the
  // picture present() has just dropped.
  if (_state != ScanState::Scanning || _access != CameraAccess::Available) {
    return;
  }
  _frame = frame;
  // Just the camera square is repainted, not the texts around it, at each frame.
  update(cameraFrame().toAlignedRect());
}

QString QrScannerMobileView::shownErrorText() const { return _errorText.value_or(D::kNoErrorText); }

QString QrScannerMobileView::permissionText() const {
  return _access == CameraAccess::Missing ? i18n::tr(QStringLiteral("v2.qr_scanner.no_camera"))
                                          : i18n::tr(QStringLiteral("v2.qr_scanner.permission_required"));
}

// The side follows the scale factor while the top is a share of the view's height, so a taller
// view moves the square down without enlarging it. Layout, painting and setFrame() all take it
// from here.
QRectF QrScannerMobileView::cameraFrame() const {
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  const double side = D::kFrameSide * sf;
  return {(width() - side) / 2, height() * D::kFrameTop / D::kCanvasHeight, side, side};
}

void QrScannerMobileView::resizeEvent(QResizeEvent*) { _layout(); }

// Places the children of all states, hidden ones too, so that switching needs no further geometry.
void QrScannerMobileView::_layout() {
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  const double sf = scale.scaleFactor();
  const double h = height();
  _corners->place(cameraFrame(), D::kCornerSide * sf);
  const double bw = D::kBackWidth * sf;
  _back->place(QRectF((width() - bw) / 2, h * D::kBackTop / D::kCanvasHeight, bw, D::kBackHeight * sf),
               D::kBackRadius * sf,
               ui::TextStyle{QStringLiteral("Raleway"), D::kBackLabelSize * sf, 700, D::kBackLineHeight, Qt::black},
               ui::ZelkShadows::scaled(scale, D::kBackShadow));
  // The permission view's column: icon, gap, text and, with a page to open, gap and link; centred
  // in the frame as a whole.
  const QRectF frame = cameraFrame();
  // Same text, style and width as in _paintScanning(), so the height measured here is the height
  // drawn there.
  const ui::TextBlock permission(permissionText(), _permissionStyle(sf), frame.width(), Qt::AlignHCenter, this);
  auto* link = static_cast<SettingsLink*>(_settingsLink);
  link->setTextSize(D::kPermissionTextSize * sf);
  const double linkHeight = link->textHeight();
  const bool withLink = _callbacks.onOpenSettings != nullptr;
  // The icon and the gaps keep their size at any scale; the text and the link grow with it.
  const double column =
      D::kPermissionIcon + D::kPermissionGap + permission.height() + (withLink ? D::kPermissionGap + linkHeight : 0);
  _permissionTop = frame.center().y() - column / 2;
  // The link's centre lies half its height above the column's end: a column of 200 centred at 300
  // starts at 200, and a link 20 high is centred at 390.
  link->place(QPointF(frame.center().x(), _permissionTop + column - linkHeight / 2));
  const double spinner = 36;
  _spinner->setGeometry(QRectF(width() / 2.0 - spinner / 2, h / 2 - spinner / 2, spinner, spinner).toAlignedRect());

  // The error column: icon, gap, text, gap, button, centred as a whole.
  const double side = D::kErrorSide * sf;
  // Clamped, since the margins can exceed a narrow view: width 100 with margins of 60 gives 0, not
  // -20.
  const double columnWidth = std::max(0.0, width() - 2 * side);
  const ui::TextStyle errorStyle{QStringLiteral("Raleway"), D::kErrorTextSize * sf, 400, 0, QColor::fromRgba(D::kGrey)};
  const ui::TextBlock text(shownErrorText(), errorStyle, columnWidth, Qt::AlignHCenter, this);
  const ui::TextStyle retryStyle{QStringLiteral("Raleway"), D::kRetryLabelSize * sf, 700, 0, Qt::black};
  const ui::TextBlock retryLabel(D::kRetry, retryStyle, width(), Qt::AlignLeft, this);
  // The button is sized from its label: one 80 wide with a scaled padding of 10 makes a button 100
  // wide.
  const QSizeF retry(retryLabel.naturalWidth() + 2 * D::kRetryPaddingX * sf,
                     retryLabel.height() + 2 * D::kRetryPaddingY * sf);
  const double columnHeight = D::kErrorIcon + D::kErrorGap + text.height() + D::kErrorButtonGap + retry.height();
  // Kept for _paintError(), which draws downward from its top while the button stands on its
  // bottom. In a view 600 high a column of 200 runs from 200 to 400, and a button 40 high starts
  // at 360.
  _errorColumn = QRectF(side, (h - columnHeight) / 2, columnWidth, columnHeight);
  _retry->place(
      QRectF((width() - retry.width()) / 2, _errorColumn.bottom() - retry.height(), retry.width(), retry.height()),
      D::kBackRadius * sf, retryStyle, {});
  update();
}

void QrScannerMobileView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint::ScopedHighQuality hq(p);
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  switch (_state) {
    case ScanState::Scanning:
      _paintScanning(p, sf);
      break;
    case ScanState::Success:
      _paintSuccess(p, sf);
      break;
    case ScanState::Error:
      _paintError(p, sf);
      break;
    // Nothing to paint: the spinner is a child widget and draws itself.
    case ScanState::Processing:
      break;
  }
}

void QrScannerMobileView::_paintScanning(QPainter& p, double sf) {
  const QRectF frame = cameraFrame();
  const double r = D::kFrameRadius * sf;
  QPainterPath clip;
  clip.addRoundedRect(frame, r, r);
  // The missing camera or permission takes precedence over a picture still held.
  if (_access != CameraAccess::Available) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(D::kPermissionFill));
    p.drawPath(clip);
    const ui::TextBlock text(permissionText(), _permissionStyle(sf), frame.width(), Qt::AlignHCenter, this);
    // Taken from the last layout, which also placed the link below, so icon, text and link stay
    // one column.
    const double top = _permissionTop;
    ui::GlyphPainter::paint(
        p, ui::Glyph::Camera,
        QRectF(frame.center().x() - D::kPermissionIcon / 2, top, D::kPermissionIcon, D::kPermissionIcon),
        QColor::fromRgba(D::kGrey));
    text.paint(p, QPointF(frame.left(), top + D::kPermissionIcon + D::kPermissionGap));
  } else if (!_frame.isNull()) {
    // The clip rounds the picture's corners and cuts what the fitted picture reaches beyond the
    // frame. The saver lifts it again before the title and description, which lie outside the
    // frame.
    paint::PainterSaver saver(p);
    p.setClipPath(clip);
    p.drawImage(assets::fittedRect(_frame.size(), frame, assets::SvgAssetCache::Fit::Cover), _frame);
  }
  const double h = height();
  const double box = D::kTitleWidth * sf;
  const double left = (width() - box) / 2;
  const ui::TextStyle title{QStringLiteral("Raleway"), D::kTitleSize * sf, 700, 1.3, Qt::white};
  ui::TextBlock(i18n::tr(QStringLiteral("v2.qr_scanner.title")), title, box, Qt::AlignHCenter, this)
      .paint(p, QPointF(left, h * D::kTitleTop / D::kCanvasHeight));
  const ui::TextStyle description{QStringLiteral("Raleway"), D::kDescriptionSize * sf, 600, D::kDescriptionLineHeight,
                                  QColor::fromRgba(D::kGrey)};
  ui::TextBlock(i18n::tr(QStringLiteral("v2.qr_scanner.mobile_description")), description, box, Qt::AlignHCenter, this)
      .paint(p, QPointF(left, h * D::kDescriptionTop / D::kCanvasHeight));
}

// Shared by the measuring and the painting of the permission text, so the two cannot drift apart.
ui::TextStyle QrScannerMobileView::_permissionStyle(double sf) {
  return {QStringLiteral("Raleway"), D::kPermissionTextSize * sf, 400, 0, QColor::fromRgba(D::kGrey)};
}

void QrScannerMobileView::_paintSuccess(QPainter& p, double sf) {
  const ui::TextStyle style{QStringLiteral("Raleway"), D::kSuccessTextSize * sf, 700, 0, Qt::white};
  const ui::TextBlock text(i18n::tr(QStringLiteral("v2.status.connected_title")), style, width(), Qt::AlignHCenter,
                           this);
  const double column = D::kSuccessIcon + D::kSuccessGap + text.height();
  // Worked out here and not in _layout(), since no child widget stands in this column: in a view
  // 600 high, icon, gap and text of 100 together start at 250.
  const double top = (height() - column) / 2;
  ui::GlyphPainter::paint(p, ui::Glyph::CheckCircle,
                          QRectF(width() / 2.0 - D::kSuccessIcon / 2, top, D::kSuccessIcon, D::kSuccessIcon),
                          QColor::fromRgba(D::kSuccessGreen));
  text.paint(p, QPointF(0, top + D::kSuccessIcon + D::kSuccessGap));
}

void QrScannerMobileView::_paintError(QPainter& p, double sf) {
  // Must match `errorStyle` in _layout(): a larger text here would outgrow the height reserved for
  // it and run into the retry button.
  const ui::TextStyle style{QStringLiteral("Raleway"), D::kErrorTextSize * sf, 400, 0, QColor::fromRgba(D::kGrey)};
  ui::GlyphPainter::paint(p, ui::Glyph::ErrorOutline,
                          QRectF(width() / 2.0 - D::kErrorIcon / 2, _errorColumn.top(), D::kErrorIcon, D::kErrorIcon),
                          QColor::fromRgba(D::kErrorRed));
  ui::TextBlock(shownErrorText(), style, _errorColumn.width(), Qt::AlignHCenter, this)
      .paint(p, QPointF(_errorColumn.left(), _errorColumn.top() + D::kErrorIcon + D::kErrorGap));
}

}  // namespace zelk::screens
