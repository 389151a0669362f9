/*
 * Creates the child widgets of the devices tab once, then moves and rescales them on every resize,
 * while the animation turns the radar wedges and moves the dots in between. Device states go from
 * the bloc to the card pool, after which the cards are placed anew. The scan button, the pill, the
 * cards and the logout share one pending claim, so that one action runs at a time. The claim is
 * given back when a logout dialog ends, when there is no shell to open a page in, or when the view
 * is shown again after its page.
 */
#include "app/screens/desktop/desktop_devices_layout.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/devices/depth_shadow.h"
#include "app/screens/desktop/desktop_qr_scanner_layout.h"
#include "app/screens/devices/device_card.h"
#include "app/screens/devices/device_logout.h"
#include "app/screens/devices/orbit_dot.h"
#include "app/screens/common/painted_text.h"
#include "app/screens/devices/scan_button.h"
#include "foundation/i18n/translator.h"
#include "foundation/view/state_follower.h"

#include <QPainter>
#include <QScrollArea>

#include <cmath>

namespace zelk::screens {

using D = DesktopDevicesDesign;

// The animation's callbacks use _radar and _dots, which get their widgets in the body, so the loop
// starts as the last step.
DesktopDevicesLayout::DesktopDevicesLayout(std::shared_ptr<devices::DeviceBloc> bloc, QWidget* parent)
    : QWidget(parent),
      _bloc(std::move(bloc)),
      _animation(this, {.onWedges = [this](double a1, double a2) { _radar->setAngles(a1, a2); },
                        .onDots = [this](double v) { _placeDots(v); }}) {
  setObjectName(QStringLiteral("DesktopDevicesLayout"));
  // Siblings created later lie on top: the shadow is lowest, then the radar, the dots, the
  // buttons, the title and the card area.
  _shadow = new DepthShadow(this);
  _radar = new RadarView(this);
  for (std::size_t i = 0; i < _dots.size(); ++i) {
    _dots[i] = new OrbitDot(this);
    _dots[i]->setObjectName(QStringLiteral("devices_dot_%1").arg(i));
  }
  _scanButton = new ScanButton([this] { _openQrView(); }, this);
  _addPill = new ScanPill([this] { _openQrView(); }, this);
  _addPill->setObjectName(QStringLiteral("devices_add_pill"));
  _title = new PaintedText(this);
  _title->setObjectName(QStringLiteral("devices_title"));
  _title->setText(i18n::tr(QStringLiteral("v2.devices.title")));

  _cardArea = DeviceCardPool::makeArea(this, QStringLiteral("devices_cards"));
  _cardContent = _cardArea->widget();
  // The pool gets the shared claim, and both actions count on it being held already: addDevice
  // goes past claim(), and _logOut() only releases.
  _pool = std::make_unique<DeviceCardPool>(
      DeviceCardDesign::desktop(), _cardContent, _pending,
      DeviceCardPool::Actions{.logOut = [this](const devices::Device& device) { _logOut(device); },
                              .addDevice = [this] { _openQrViewClaimed(); }});

  _radar->setAngles(_animation.wedge1Angle(), _animation.wedge2Angle());
  // The first state is shown by hand, before following later ones. Without a bloc an empty state
  // still fills the slots.
  _show(_bloc ? _bloc->state() : devices::DevicesState());
  if (_bloc) {
    view::follow(this, _bloc, [this](const devices::DevicesState& s) { _show(s); });
  }
  _animation.startLooping();
}

DesktopDevicesLayout::~DesktopDevicesLayout() = default;

double DesktopDevicesLayout::_screenY(double y) const {
  return ui::ResponsiveScale::of(this).vh(D::kCentreY) + (y - D::kCentreY) * _sf;
}

void DesktopDevicesLayout::resizeEvent(QResizeEvent*) { _layout(); }

// A claim held by a logout survives hiding and showing, because the release depends on
// _pushedQrView.
void DesktopDevicesLayout::showEvent(QShowEvent*) {
  // Shown again after the page it opened went away: free to act.
  if (_pushedQrView) {
    _pushedQrView = false;
    _pending.release();
  }
}

// A new state can change the number of cards without any resize, so they are placed here as well.
void DesktopDevicesLayout::_show(const devices::DevicesState& state) {
  _pool->show(state.deviceSlots());
  _placeCards();
}

void DesktopDevicesLayout::_layout() {
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  _sf = scale.scaleFactor();
  const double sf = _sf;
  const double cx = width() / 2.0;
  const double cy = scale.vh(D::kCentreY);

  // Half the shadow's size equals kShadowHalf, so the two terms cancel and the shadow is centred
  // on the radar.
  _shadow->place(QPointF(cx, cy - D::kShadowHalf * sf + D::kShadowSize * sf / 2), D::kShadowSize * sf,
                 D::kShadowSigma * sf);

  RadarGeometry g;
  g.box = QSizeF(D::kRadarWidth * sf, D::kRadarHeight * sf);
  g.centre = QPointF(D::kRadarCentreX * sf, D::kRadarCentreY * sf);
  g.wedge1Radius = D::kWedge1Radius * sf;
  g.wedge2Radius = D::kWedge2Radius * sf;
  // Ring centres are in the radar's own box. For the outer ring 56.61 - 42 + 332.355 gives
  // 346.965, practically kRadarCentreY.
  for (std::size_t i = 0; i < D::kRings.size(); ++i) {
    g.ringRadii[i] = D::kRings[i].diameter / 2 * sf;
    g.ringCentres[i] = QPointF(D::kRadarCentreX * sf, (D::kRings[i].top - D::kRadarTop) * sf + g.ringRadii[i]);
  }
  g.ringStroke = D::kRingStroke * sf;
  _radar->setGeometryOfRadar(g);
  // The radar's left edge sits where its centre meets the middle of the content area.
  _radar->setGeometry(
      QRectF(cx - D::kRadarCentreX * sf, _screenY(D::kRadarTop), g.box.width(), g.box.height()).toAlignedRect());

  // Places the dots for the new size at once instead of at the next animation step.
  _placeDots(_animation.dotValue());

  const double button = D::kButtonSize * sf;
  _scanButton->place(QRectF(cx - button / 2, _screenY(D::kButtonTop), button, button),
                     QSizeF(D::kIconWidth * sf, D::kIconHeight * sf), ui::ZelkShadows::scaled(scale, D::kButtonShadow));
  _addPill->place(
      QRectF(cx - D::kPillWidth * sf / 2, scale.vh(D::kPillTop), D::kPillWidth * sf, scale.vh(D::kPillHeight)),
      D::kPillRadius * sf, i18n::tr(QStringLiteral("v2.devices.add_device")),
      ui::TextStyle{QStringLiteral("Raleway"), D::kPillLabelSize * sf, 600, 0,
                    QColor::fromRgba(DevicesTextDesign::kGrey)},
      {});

  _title->place(QPointF(0, scale.vh(D::kTitleTop)), width(),
                ui::TextStyle{QStringLiteral("Raleway"), D::kTitleSize * sf, 700, 0, Qt::white});

  // The scroll area clips its content, so it starts higher than the cards by the reach of their
  // shadow. The rounding down keeps that margin whole.
  _cardMargin = shadowReach(ui::ZelkShadows::scaled(scale, DeviceCardDesign::desktop().shadowUnit));
  const int areaTop = static_cast<int>(std::floor(scale.vh(D::kCardsTop) - _cardMargin));
  _cardArea->setGeometry(0, areaTop, width(), std::max(0, height() - areaTop));
  _placeCards();
  update();
}

// Slots fill rows of three: index 4 is column 1 of row 1, at 477 * _sf and one row step down. The
// index must not be negative.
QPointF DesktopDevicesLayout::cardPosition(int index) const {
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  const int column = index % 3;
  const int row = index / 3;
  const double rowStep = (DeviceCardDesign::desktop().height + D::kRowGap) * _sf;
  return {D::kCardLefts[static_cast<std::size_t>(column)] * _sf, scale.vh(D::kCardsTop) + row * rowStep};
}

// Needs the area's position and _cardMargin from _layout(). Card positions are in layout
// coordinates, so the area's top is taken off. The content ends below the lowest shadow, or has no
// height without cards.
void DesktopDevicesLayout::_placeCards() {
  const double areaTop = _cardArea->y();
  double bottom = 0;
  for (std::size_t i = 0; i < cards().size(); ++i) {
    const QPointF at = cardPosition(static_cast<int>(i)) - QPointF(0, areaTop);
    cards()[i]->placeBox(at, _sf);
    bottom = std::max(bottom, at.y() + DeviceCardDesign::desktop().height * _sf + _cardMargin);
  }
  _cardContent->resize(_cardArea->width(), static_cast<int>(std::ceil(bottom)));
}

// The orbit radii are half the ring diameters (664.71 / 2 = 332.355), so the dots run on the
// rings. As y grows downwards, a growing angle turns clockwise.
void DesktopDevicesLayout::_placeDots(double v) {
  const QPointF centre(width() / 2.0, ui::ResponsiveScale::of(this).vh(D::kCentreY));
  for (std::size_t i = 0; i < _dots.size(); ++i) {
    const double a = RadarMotionDesign::dotAngle(static_cast<int>(i), v);
    const double r = D::kOrbitRadii[i] * _sf;
    _dots[i]->place(centre + QPointF(std::cos(a) * r, std::sin(a) * r), D::kDotSize * _sf,
                    RadarMotionDesign::kDotBlurSigma * _sf);
  }
}

void DesktopDevicesLayout::_openQrView() {
  if (_pending.claim()) {
    _openQrViewClaimed();
  }
}

// The caller must hold the claim. After a push it stays held until showEvent() finds _pushedQrView
// set.
void DesktopDevicesLayout::_openQrViewClaimed() {
  const auto shell = app::MainShellNavigator::of(this);
  if (!shell) {
    // Outside the shell these taps do nothing.
    _pending.release();
    return;
  }
  // The pushed page replaces this view; until it has, further taps wait.
  _pushedQrView = true;
  shell->pushDesktopPage([] { return new DesktopQrScannerLayout(); });
}

// Both answers, and a dialog closed without one, end in the same release; otherwise all later taps
// would be ignored.
void DesktopDevicesLayout::_logOut(const devices::Device& device) {
  QCoro::connect(DeviceLogout::confirm(this, device), this, [this](bool) { _pending.release(); });
}

}  // namespace zelk::screens
