/*
 * Places a radar header above a scrolling list of device cards and keeps both in step with the
 * window, the bloc's state and the animation. A resize runs _layout, which stores _sf, _k and
 * _offset; _placeCards and _placeDots reuse them, so a new state or an animation tick moves its
 * own widgets without a full layout. Opening the scanner and logging out share _pending, which is
 * held from the tap until the page or dialog answers, so a second tap meanwhile starts nothing.
 */
#include "app/screens/devices/devices_mobile_layout.h"

#include "app/core/navigation/route_names.h"
#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/devices/depth_shadow.h"
#include "app/screens/devices/device_card.h"
#include "app/screens/devices/device_logout.h"
#include "app/screens/devices/orbit_dot.h"
#include "app/screens/common/painted_text.h"
#include "app/screens/devices/scan_button.h"
#include "foundation/i18n/translator.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QCoroSignal>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace zelk::screens {

using D = DevicesMobileDesign;

double DevicesMobileDesign::headerOffset(double topInset, double sf) {
  // The constants sum to about -30.98 * sf, so the inset counts only beyond that: at sf 1 an inset
  // of 47 gives about 16, and one of 30 gives 0.
  return std::max(0.0, topInset + 25 * sf + 15.23 * 1.38 * sf + 12 * sf - 89 * sf);
}

DevicesMobileLayout::DevicesMobileLayout(std::shared_ptr<devices::DeviceBloc> bloc, QWidget* parent)
    : QWidget(parent),
      _bloc(std::move(bloc)),
      _animation(this,
                 {.onWedges = [this](double a1, double a2) { _radar->setAngles(a1, a2); },
                  .onDots = [this](double v) { _placeDots(v); }},
                 [this] { return _isTabVisible(); }) {
  setObjectName(QStringLiteral("DevicesMobileLayout"));
  _shadow = new DepthShadow(this);
  _radar = new RadarView(this);
  for (std::size_t i = 0; i < _dots.size(); ++i) {
    _dots[i] = new OrbitDot(this);
    _dots[i]->setObjectName(QStringLiteral("devices_dot_%1").arg(i));
  }
  _scanButton = new ScanButton([this] { _openScanner(); }, this);
  _scanPill = new ScanPill([this] { _openScanner(); }, this);
  _scanPill->setObjectName(QStringLiteral("devices_scan_pill"));
  _title = new PaintedText(this);
  _title->setObjectName(QStringLiteral("devices_title"));
  _title->setText(i18n::tr(QStringLiteral("v2.devices.title")));
  _count = new PaintedText(this);
  _count->setObjectName(QStringLiteral("devices_count"));

  _list = DeviceCardPool::makeArea(this, QStringLiteral("devices_list"));
  _listContent = _list->widget();
  // The pool builds its cards in _listContent, so the list has to exist first. Its addDevice
  // action skips _openScanner, since a second claim of _pending would be refused.
  _pool = std::make_unique<DeviceCardPool>(
      DeviceCardDesign::phone(), _listContent, _pending,
      DeviceCardPool::Actions{.logOut = [this](const devices::Device& device) { _logOut(device); },
                              .addDevice = [this] { _openScannerClaimed(); }});

  _radar->setAngles(_animation.wedge1Angle(), _animation.wedge2Angle());
  // Needs _pool, _count and _list. Cards are placed at the default _sf of 1 here, until the first
  // resize brings the real scale.
  _show(_bloc ? _bloc->state() : devices::DevicesState());
  if (_bloc) {
    view::follow(this, _bloc, [this](const devices::DevicesState& s) { _show(s); });
  }
  // Comes last because the animation's callbacks use _radar and _dots, which are null until the
  // body above has made them.
  _animation.startLooping();
}

DevicesMobileLayout::~DevicesMobileLayout() = default;

bool DevicesMobileLayout::_isTabVisible() {
  if (!_lookedUpShell) {
    // Looked up once, after the first frame, when the layout sits in the shell.
    _lookedUpShell = true;
    if (auto shell = app::MainShellNavigator::of(this)) {
      _tabIndex = shell->currentIndex();
      view::follow<int>(this, _tabIndex, [this](const int&) { _animation.syncAnimations(); });
    }
  }
  // With no shell above there is no tab index, and the view counts as visible.
  return !_tabIndex || _tabIndex->value() == D::kDevicesTab;
}

void DevicesMobileLayout::resizeEvent(QResizeEvent*) { _layout(); }

void DevicesMobileLayout::_show(const devices::DevicesState& state) {
  // Goes before _placeCards, which walks the pool's cards and must see the new set.
  _pool->show(state.deviceSlots());
  _subtitle = i18n::tr(QStringLiteral("v2.devices.available_connections"),
                       {QString::number(state.connectedCount()), QString::number(state.maxSlots())});
  _count->setText(_subtitle);
  _placeCards();
}

void DevicesMobileLayout::_layout() {
  const ui::ResponsiveScale scale = ui::ResponsiveScale::of(this);
  _sf = scale.scaleFactor();
  _offset = D::headerOffset(0, _sf);
  const double headerHeight = D::kHeaderHeight * _sf + _offset;
  // Laid out at its size and scaled down, anchored at the top centre, when the window is lower.
  _k = height() > 0 ? std::min(1.0, height() / headerHeight) : 1.0;
  // u turns design numbers into pixels of the shrunken header. At sf 1 and a height of 400, _k is
  // 400 / 481, about 0.83, and the 73.5 button becomes about 61 wide.
  const double u = _sf * _k;
  const double t = _offset * _k;
  const double cx = width() / 2.0;

  _shadow->place(QPointF(cx, (D::kShadowTop + D::kShadowSize / 2) * u + t), D::kShadowSize * u, D::kShadowSigma * u);

  const double radarWidth = width() * _k;
  RadarGeometry g;
  g.box = QSizeF(radarWidth, D::kRadarHeight * u);
  g.centre = QPointF(radarWidth / 2, D::kRadarCentreY * u);
  g.wedge1Radius = D::kWedge1Radius * u;
  g.wedge2Radius = D::kWedge2Radius * u;
  for (std::size_t i = 0; i < D::kRings.size(); ++i) {
    g.ringRadii[i] = D::kRings[i].diameter / 2 * u;
    // Ring tops count from the header's top but centres from the radar's box, hence the
    // subtraction. At u = 1 the outer ring gives 96.9 - 89 + 179.845 = 187.745, level with the
    // radar's centre.
    g.ringCentres[i] = QPointF(radarWidth / 2, (D::kRings[i].top - D::kRadarTop) * u + g.ringRadii[i]);
  }
  g.ringStroke = 1.0;
  _radar->setGeometryOfRadar(g);
  _radar->setGeometry(QRectF(cx - radarWidth / 2, D::kRadarTop * u + t, radarWidth, g.box.height()).toAlignedRect());

  // The orbit's centre and radii have just changed, and stopped loops would not move the dots to
  // them.
  _placeDots(_animation.dotValue());

  const double button = D::kButtonSize * u;
  _scanButton->place(QRectF(cx - button / 2, D::kButtonTop * u + t, button, button),
                     QSizeF(D::kIconWidth * u, D::kIconHeight * u),
                     ui::ZelkShadows::scaled(scale, D::kButtonShadow * _k));
  _scanPill->place(QRectF(cx - D::kPillWidth * u / 2, D::kPillTop * u + t, D::kPillWidth * u, D::kPillHeight * u),
                   D::kPillRadius * u, i18n::tr(QStringLiteral("v2.devices.scan_button")),
                   ui::TextStyle{QStringLiteral("Raleway"), D::kPillLabelSize * u, 600, 1.3, Qt::white},
                   ui::ZelkShadows::scaled(scale, D::kPillShadow * _k));

  _title->place(QPointF(0, D::kTitleTop * u + t), width(),
                ui::TextStyle{QStringLiteral("Raleway"), D::kTitleSize * u, 700, 1.3, Qt::white});
  _count->place(QPointF(0, D::kSubtitleTop * u + t), width(),
                ui::TextStyle{QStringLiteral("Raleway"), D::kSubtitleSize * u, 700, 1.3076923076923077,
                              QColor::fromRgba(DevicesTextDesign::kSubtitleColour)});

  const int listTop = static_cast<int>(std::round(headerHeight * _k));
  // In a window lower than the header the list gets no height. At height 0, where _k stays 1, the
  // difference is negative and is clamped.
  _list->setGeometry(0, listTop, width(), std::max(0, height() - listTop));
  _placeCards();
  update();
}

// Uses _sf without _k, since the list scrolls and need not shrink with the header. Reads the
// list's width, so _layout sets the list's geometry first.
void DevicesMobileLayout::_placeCards() {
  const double sf = _sf;
  const DeviceCardDesign& d = DeviceCardDesign::phone();
  const double w = _list->width();
  double y = D::kListTopPadding * sf;
  for (auto* card : cards()) {
    card->placeBox(QPointF((w - d.width * sf) / 2, y), sf);
    y += d.height * sf + D::kListGap * sf;
  }
  // The last card has already added its gap: at sf 1, 15 + 120 = 135 pixels stay free below it,
  // and an empty list is 8 + 120 = 128 high.
  y += D::kListBottomPadding * sf;
  _listContent->resize(static_cast<int>(w), static_cast<int>(std::ceil(y)));
}

void DevicesMobileLayout::_placeDots(double v) {
  const double u = _sf * _k;
  const QPointF centre(width() / 2.0, D::kCentreY * u + _offset * _k);
  for (std::size_t i = 0; i < _dots.size(); ++i) {
    // Angles grow clockwise, as y points down: 0 is right of the centre and a quarter turn is
    // straight below it.
    const double a = RadarMotionDesign::dotAngle(static_cast<int>(i), v);
    const double r = D::kOrbitRadii[i] * u;
    _dots[i]->place(centre + QPointF(std::cos(a) * r, std::sin(a) * r), D::kDotSize * u,
                    RadarMotionDesign::kDotBlurSigma * u);
  }
}

void DevicesMobileLayout::_openScanner() {
  if (_pending.claim()) {
    _openScannerClaimed();
  }
}

// The caller must already hold _pending. Without a navigator it is released at once, or every
// later tap in this view would be ignored.
void DevicesMobileLayout::_openScannerClaimed() {
  auto* navigator = view::Navigator::of(this);
  if (!navigator) {
    _pending.release();
    return;
  }
  // The view stays taken until the scanner closes: two camera pages would fight over the camera.
  QCoro::connect(navigator->pushNamed(QString::fromLatin1(app::RouteNames::kDevicesScan)), this,
                 [this](const view::PageAnswer&) { _pending.release(); });
}

void DevicesMobileLayout::_logOut(const devices::Device& device) {
  // Released on yes and no alike; the answer is not needed here, because a logged-out slot empties
  // through the bloc's next state.
  QCoro::connect(DeviceLogout::confirm(this, device), this, [this](bool) { _pending.release(); });
}

}  // namespace zelk::screens
