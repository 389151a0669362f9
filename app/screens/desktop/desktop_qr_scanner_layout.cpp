/*
 * Shows an access code as a QR picture inside a frosted frame, with a title, a description and a
 * back button. The constructor builds the child widgets first and then starts an asynchronous read
 * of the code. Its result reaches _setPayload, which creates or updates the QR widget and runs
 * _layout again. _layout also runs on each resize and stores the scale factor in _sf. frameRect
 * and paintEvent read that field, so their results fit the current window once _layout has run for
 * it.
 */
#include "app/screens/desktop/desktop_qr_scanner_layout.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/qr/zelk_qr_code.h"
#include "app/screens/devices/corner_brackets.h"
#include "app/screens/devices/frosted_backdrop.h"
#include "app/screens/devices/scan_button.h"
#include "app/screens/devices/white_pill_button.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"
#include "foundation/storage/secure_store.h"
#include "foundation/view/navigator.h"

#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace zelk::screens {

namespace {

using D = DesktopQrDesign;

// Loaded on first use and shared from then on. The image is null if the file cannot be read, which
// is why paintEvent checks before drawing it.
const QImage& placeholderPicture() {
  static const QImage picture(assets::AssetBundle::filePath(D::kPlaceholder));
  return picture;
}

// The frame: frosted, dark, rounded; the placeholder picture or the code inside.
class QrFrame : public QWidget {
 public:
  explicit QrFrame(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("desktop_qr_frame")); }

  // The widget is made larger than the frame by the reach of its shadow, since a widget cannot
  // paint outside its own bounds. box() gives the frame's place inside that larger widget.
  void place(const QRectF& frame, double sf, bool placeholder) {
    _sf = sf;
    _placeholder = placeholder;
    // The frame is handed just the factor, not the page's scale, so it builds one from it.
    // paintEvent builds the same one, which keeps the margin and the painted shadow in step.
    _margin = shadowReach(ui::ZelkShadows::scaled(ui::ResponsiveScale(1440 * sf, 900), D::kFrameShadow));
    _side = frame.width();
    setGeometry(frame.adjusted(-_margin, -_margin, _margin, _margin).toAlignedRect());
    update();
  }
  [[nodiscard]] QRectF box() const { return {_margin, _margin, _side, _side}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint::ScopedHighQuality hq(p);
    const QRectF b = box();
    const double r = D::kFrameRadius * _sf;
    paint::paintOuterShadows(p, b, r, ui::ZelkShadows::scaled(ui::ResponsiveScale(1440 * _sf, 900), D::kFrameShadow));
    FrostedBackdrop::paint(p, this, b, r, D::kFrameBlur * _sf);
    QPainterPath clip;
    clip.addRoundedRect(b, r, r);
    // Set after the shadows, which lie outside the box and would be cut off. The Cover fit can
    // overflow the box, and this clip trims it to the rounded corners.
    p.setClipPath(clip);
    p.fillRect(b, QColor::fromRgba(D::kFrameFill));
    if (_placeholder && !placeholderPicture().isNull()) {
      const QImage& picture = placeholderPicture();
      p.drawImage(assets::fittedRect(picture.size(), b, assets::SvgAssetCache::Fit::Cover), picture);
    }
  }

 private:
  double _sf = 1, _margin = 0, _side = 0;
  bool _placeholder = true;
};

}  // namespace

DesktopQrScannerLayout::DesktopQrScannerLayout(std::shared_ptr<storage::SecureStore> store, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DesktopQrScannerLayout"));
  _frame = new QrFrame(this);
  _corners = new CornerBrackets(this);
  _back = new WhitePillButton(
      i18n::tr(QStringLiteral("v2.qr_scanner.back_button")), [this] { _back_(); }, this);
  _back->setObjectName(QStringLiteral("qr_back_button"));
  // A store passed in wins over the container's. If neither exists the pointer stays null and
  // _loadAccessCode returns without reading.
  if (!store) {
    auto& container = di::ServiceLocator::instance();
    if (container.isRegistered<storage::SecureStore>()) {
      store = container.get<storage::SecureStore>();
    }
  }
  // Last, because the result ends in _layout, which uses the frame, the brackets and the back
  // button.
  _loadAccessCode(std::move(store));
}

DesktopQrScannerLayout::~DesktopQrScannerLayout() = default;

void DesktopQrScannerLayout::_loadAccessCode(std::shared_ptr<storage::SecureStore> store) {
  if (!store) {
    return;
  }
  // The lambda captures nothing and takes the store as a parameter. Parameters are kept in the
  // coroutine's own frame, so the store outlives a suspended read, while captures would die with
  // the closure.
  auto read = [](std::shared_ptr<storage::SecureStore> s) -> QCoro::Task<std::optional<QString>> {
    try {
      co_return co_await s->read(QStringLiteral("access_code"));
    } catch (const std::exception&) {
      // A failed read leaves the placeholder; the error names the key, never a value.
      co_return std::nullopt;
    }
  };
  // Passing this as the context ties the callback to the widget's life, so a read that ends after
  // the view is gone does not touch it.
  QCoro::connect(read(std::move(store)), this, [this](const std::optional<QString>& code) {
    _setPayload(code ? std::optional<QString>(D::kPayloadPrefix + *code) : std::nullopt);
  });
}

void DesktopQrScannerLayout::_setPayload(std::optional<QString> payload) {
  _payload = std::move(payload);
  if (_payload) {
    if (!_qr) {
      _qr = new ui::ZelkQrCode(*_payload, std::nullopt, _frame);
      _qr->setObjectName(QStringLiteral("desktop_qr_code"));
      // A child added to a parent that is already visible stays hidden until shown.
      _qr->show();
    } else {
      _qr->setData(*_payload);
    }
  }
  // Needed with and without a payload: the frame's placeholder flag and the QR widget's geometry
  // are both set there.
  _layout();
}

// Sideways the frame is centred using _sf, while its top follows the height through vh. With a
// factor of 1 and a view 1360 wide, left is (1360 - 401.94) / 2 = 479.03.
QRectF DesktopQrScannerLayout::frameRect() const {
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  const double side = D::kFrameSide * _sf;
  return {(width() - side) / 2, scale.vh(D::kFrameTop), side, side};
}

void DesktopQrScannerLayout::resizeEvent(QResizeEvent*) { _layout(); }

void DesktopQrScannerLayout::_layout() {
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  // Before frameRect, which computes the side from this field.
  _sf = scale.scaleFactor();
  const QRectF frame = frameRect();
  auto* qrFrame = static_cast<QrFrame*>(_frame);
  qrFrame->place(frame, _sf, !_payload);
  if (_qr) {
    // With a factor of 1 the code is 401.94 - 2 * 20 = 361.94 wide. The box is in the frame
    // widget's coordinates, as the QR widget is its child.
    const double inset = D::kQrInset * _sf;
    const QRectF box = qrFrame->box();
    _qr->setGeometry(QRectF(box.left() + inset, box.top() + inset, box.width() - 2 * inset, box.height() - 2 * inset)
                         .toAlignedRect());
  }
  _corners->place(frame, D::kCornerSide * _sf);
  _corners->raise();
  const double w = D::kBackWidth * _sf;
  _back->place(QRectF((width() - w) / 2, scale.vh(D::kBackTop), w, D::kBackHeight * _sf), D::kBackRadius * _sf,
               ui::TextStyle{QStringLiteral("Raleway"), D::kBackLabelSize * _sf, 700, 0, Qt::black},
               ui::ZelkShadows::scaled(scale, D::kBackShadow));
  update();
}

void DesktopQrScannerLayout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  const ui::TextStyle title{QStringLiteral("Raleway"), D::kTitleSize * _sf, 700, 0, Qt::white};
  ui::TextBlock(i18n::tr(QStringLiteral("v2.qr_scanner.title")), title, width(), Qt::AlignHCenter, this)
      .paint(p, QPointF(0, scale.vh(D::kTitleTop)));
  const double dw = D::kDescriptionWidth * _sf;
  const ui::TextStyle description{QStringLiteral("Raleway"), D::kDescriptionSize * _sf, 600, D::kDescriptionLineHeight,
                                  QColor::fromRgba(0xFF6B6B6B)};
  ui::TextBlock(i18n::tr(QStringLiteral("v2.qr_scanner.description")), description, dw, Qt::AlignHCenter, this)
      .paint(p, QPointF((width() - dw) / 2, scale.vh(D::kDescriptionTop)));
}

// Inside the shell just the shell's page is popped; the early return keeps the surrounding route
// open. Without a shell the route itself is closed.
void DesktopQrScannerLayout::_back_() {
  if (auto shell = app::MainShellNavigator::of(this)) {
    shell->popDesktopPage(this);
    return;
  }
  view::Navigator::popPageOf(this);
}

}  // namespace zelk::screens
