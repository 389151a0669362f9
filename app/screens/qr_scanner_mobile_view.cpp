/*
 * Shows one of four scan states in a single widget, part painted and part made of child widgets.
 * present() stores the state, switches the children on or off and runs _layout(), which places
 * them and measures the error column; paintEvent() then paints what belongs to the state. Camera
 * pictures arrive through setFrame() and repaint only the camera square. Layout and painting share
 * cameraFrame(), shownErrorText() and _errorColumn, so sizes used in one must match the other.
 */
#include "app/screens/qr_scanner_mobile_view.h"

#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/corner_brackets.h"
#include "app/screens/white_pill_button.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

namespace {

using D = QrScannerDesign;

// A white circular spinner, turning while shown.
class Spinner : public QWidget {
 public:
  // A full turn takes 1000 ms, and each tick of the controller only asks for a repaint; the angle
  // is read from the controller when painting.
  explicit Spinner(QWidget* parent) : QWidget(parent), _turn(time::Duration{1000}) {
    setObjectName(QStringLiteral("qr_processing_spinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _ticks = _turn.addListener([this](double) { update(); });
  }
  void setRunning(bool running) {
    setVisible(running);
    // repeat() is called only on an idle controller, so presenting Processing twice does not
    // disturb a turn under way.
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
    // The pen is centred on the arc's line, so half its width, 2 pixels, falls outside r; the 4
    // pixel inset keeps the round caps inside the widget.
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // minus sign makes the turn clockwise: a value of 0.25 gives -1440, which is 90 degrees down.
    // The span of 270 degrees leaves a quarter open.
    const int start = static_cast<int>(-_turn.value() * 360 * 16);
    p.drawArc(r, start, 270 * 16);
  }

 private:
  anim::AnimationController _turn;
  async::Subscription _ticks;
};

}  // namespace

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
  // This must come last: present() and the _layout() it calls use all four child widgets.
  present(ScanState::Scanning, std::nullopt, false);
}

// The fields are stored before _layout() runs, because the height of the error column depends on
// the new error text.
void QrScannerMobileView::present(ScanState state, const std::optional<QString>& errorText, bool permissionDenied) {
  _state = state;
  _errorText = errorText;
  _permissionDenied = permissionDenied;
  const bool scanning = state == ScanState::Scanning;
  _corners->setVisible(scanning);
  _back->setVisible(scanning);
  _retry->setVisible(state == ScanState::Error);
  static_cast<Spinner*>(_spinner)->setRunning(state == ScanState::Processing);
  // The last picture is dropped on leaving Scanning, so a later scan does not open with it while
  // waiting for the camera.
  if (!scanning) {
    _frame = {};
  }
  _layout();
}

void QrScannerMobileView::setFrame(const QImage& frame) {
  // A frame that arrives late, after the state has changed, is ignored; otherwise it would refill
  // the _frame that present() has just emptied.
  if (_state != ScanState::Scanning || _permissionDenied) {
    return;
  }
  _frame = frame;
  // toAlignedRect() rounds outwards, so pixels only partly covered by the square are repainted
  // too.
  update(cameraFrame().toAlignedRect());
}

// The fallback applies only when no text was given; an empty string is shown as it is.
QString QrScannerMobileView::shownErrorText() const { return _errorText.value_or(D::kNoErrorText); }

// The side follows the scale factor, but the top follows the widget's height: a view twice as tall
// as the design canvas starts the square at twice kFrameTop.
QRectF QrScannerMobileView::cameraFrame() const {
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  const double side = D::kFrameSide * sf;
  return {(width() - side) / 2, height() * D::kFrameTop / D::kCanvasHeight, side, side};
}

void QrScannerMobileView::resizeEvent(QResizeEvent*) { _layout(); }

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
  const double spinner = 36;
  _spinner->setGeometry(QRectF(width() / 2.0 - spinner / 2, h / 2 - spinner / 2, spinner, spinner).toAlignedRect());

  // The error column: icon, gap, text, gap, button, centred as a whole.
  const double side = D::kErrorSide * sf;
  // A view narrower than its two margins would give a negative width for wrapping the text, so the
  // width stops at zero.
  const double columnWidth = std::max(0.0, width() - 2 * side);
  const ui::TextStyle errorStyle{QStringLiteral("Raleway"), D::kErrorTextSize * sf, 400, 0, QColor::fromRgba(D::kGrey)};
  // Measured with the same text, style and width that _paintError() uses; a change to one alone
  // would move the text against the button.
  const ui::TextBlock text(shownErrorText(), errorStyle, columnWidth, Qt::AlignHCenter, this);
  const ui::TextStyle retryStyle{QStringLiteral("Raleway"), D::kRetryLabelSize * sf, 700, 0, Qt::black};
  const ui::TextBlock retryLabel(D::kRetry, retryStyle, width(), Qt::AlignLeft, this);
  const QSizeF retry(retryLabel.naturalWidth() + 2 * D::kRetryPaddingX * sf,
                     retryLabel.height() + 2 * D::kRetryPaddingY * sf);
  // The icon and the gaps enter unscaled, while text and button carry sf. _paintError() uses the
  // same unscaled values to find the text's top.
  const double columnHeight = D::kErrorIcon + D::kErrorGap + text.height() + D::kErrorButtonGap + retry.height();
  _errorColumn = QRectF(side, (h - columnHeight) / 2, columnWidth, columnHeight);
  // The button stands on the column's bottom edge. In a view 800 high, a column of 200 runs from
  // 300 to 500, and a button 40 high starts at 460.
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
    // Nothing is painted here, as the spinner is a child widget that paints itself.
    case ScanState::Processing:
      break;
  }
}

void QrScannerMobileView::_paintScanning(QPainter& p, double sf) {
  const QRectF frame = cameraFrame();
  const double r = D::kFrameRadius * sf;
  QPainterPath clip;
  clip.addRoundedRect(frame, r, r);
  // Tested before the picture, so a frame kept from earlier stays hidden while permission is
  // denied.
  if (_permissionDenied) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(D::kPermissionFill));
    p.drawPath(clip);
    const ui::TextStyle style{QStringLiteral("Raleway"), D::kPermissionTextSize * sf, 400, 0,
                              QColor::fromRgba(D::kGrey)};
    const ui::TextBlock text(D::kPermissionText, style, frame.width(), Qt::AlignHCenter, this);
    const double column = D::kPermissionIcon + D::kPermissionGap + text.height();
    const double top = frame.center().y() - column / 2;
    ui::GlyphPainter::paint(
        p, ui::Glyph::Camera,
        QRectF(frame.center().x() - D::kPermissionIcon / 2, top, D::kPermissionIcon, D::kPermissionIcon),
        QColor::fromRgba(D::kGrey));
    text.paint(p, QPointF(frame.left(), top + D::kPermissionIcon + D::kPermissionGap));
  } else if (!_frame.isNull()) {
    // The saver ends the clip with this block; the title and description below are drawn outside
    // the square and would be cut away by it.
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

void QrScannerMobileView::_paintSuccess(QPainter& p, double sf) {
  const ui::TextStyle style{QStringLiteral("Raleway"), D::kSuccessTextSize * sf, 700, 0, Qt::white};
  const ui::TextBlock text(i18n::tr(QStringLiteral("v2.status.connected_title")), style, width(), Qt::AlignHCenter,
                           this);
  // This column has no child widget to place, so it is centred while painting and needs nothing
  // from _layout().
  const double column = D::kSuccessIcon + D::kSuccessGap + text.height();
  const double top = (height() - column) / 2;
  ui::GlyphPainter::paint(p, ui::Glyph::CheckCircle,
                          QRectF(width() / 2.0 - D::kSuccessIcon / 2, top, D::kSuccessIcon, D::kSuccessIcon),
                          QColor::fromRgba(D::kSuccessGreen));
  text.paint(p, QPointF(0, top + D::kSuccessIcon + D::kSuccessGap));
}

// Takes its position from _errorColumn, so _layout() must have run with the current text. The
// retry button is a child and fills the space left at the column's bottom.
void QrScannerMobileView::_paintError(QPainter& p, double sf) {
  const ui::TextStyle style{QStringLiteral("Raleway"), D::kErrorTextSize * sf, 400, 0, QColor::fromRgba(D::kGrey)};
  ui::GlyphPainter::paint(p, ui::Glyph::ErrorOutline,
                          QRectF(width() / 2.0 - D::kErrorIcon / 2, _errorColumn.top(), D::kErrorIcon, D::kErrorIcon),
                          QColor::fromRgba(D::kErrorRed));
  ui::TextBlock(shownErrorText(), style, _errorColumn.width(), Qt::AlignHCenter, this)
      .paint(p, QPointF(_errorColumn.left(), _errorColumn.top() + D::kErrorIcon + D::kErrorGap));
}

}  // namespace zelk::screens
