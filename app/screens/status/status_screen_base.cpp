/*
 * Turns a StatusScreenDesign into a page. computeLayout() is the single source of positions:
 * _applyEntrance() uses it to place the button widgets and _paintContent() to draw icon and texts,
 * both with the content's width, so the two stay aligned. Showing or resizing runs _relayout(),
 * which moves the one content widget between the frame's slot and the page itself, then applies
 * the entrance. Each controller tick applies it again and repaints. Both button sets are built up
 * front, and the layout decides which one is visible.
 */
#include "app/screens/status/status_screen_base.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/status/gradient_masked_icon.h"
#include "app/core/widgets/status/status_action_button.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/screens/status/desktop_status_button.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"
#include "foundation/view/navigator.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

namespace zelk::screens {

using D = StatusDesign;

namespace {

// The frame's content slot: whatever lies in it fills it.
class FillHost : public QWidget {
 public:
  FillHost() { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  // Only direct children are stretched; deeper widgets are left to their own parents.
  void resizeEvent(QResizeEvent*) override {
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      child->setGeometry(rect());
    }
  }
};

QPoint rounded(const QPointF& p) {
  return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

}  // namespace

// The painted layers of a status screen; its buttons are its children.
class StatusContent : public QWidget {
 public:
  explicit StatusContent(StatusScreenBase* screen) : _screen(screen) {
    setObjectName(QStringLiteral("status_content"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    _screen->_paintContent(painter);
  }

 private:
  StatusScreenBase* _screen;
};

// On a tablet 1194 high an icon of 96 becomes 172.8, and at half that height 86.4; the tablet size
// follows the height alone, not sf.
double StatusLayout::cs(double x) const { return tablet ? D::kTabletFactor * x * height / 1194.0 : x * sf; }

double StatusLayout::top(double phone, double tablet_) const {
  return (tablet ? tablet_ * height / 1194.0 : phone * sf) + delta;
}

StatusLayout StatusScreenBase::computeLayout(const StatusScreenDesign& look, const ui::ResponsiveScale& scale,
                                             double areaWidth) {
  StatusLayout l;
  l.sf = scale.scaleFactor();
  l.height = scale.height();
  const double centre = areaWidth / 2;
  // Without a desktop record a desktop window falls through to the phone and tablet formulas
  // below.
  if (look.desktop && scale.isDesktop()) {
    const auto& d = *look.desktop;
    l.desktop = true;
    const double iconWidth = D::kDesktopIconWidth * l.sf;
    l.icon = QRectF(centre - iconWidth / 2, scale.vh(D::kDesktopIconTop), iconWidth, d.iconHeight * l.sf);
    l.picture = D::kDesktopPicture * l.sf;
    l.titleTop = scale.vh(D::kDesktopTitleTop);
    l.titleStyle = {ui::ZelkFonts::kRaleway, D::kDesktopTitleSize * l.sf, 700, D::kDesktopTitleLineHeight, Qt::white};
    l.titleWidth = areaWidth;
    l.subtitleTop = scale.vh(D::kDesktopSubtitleTop);
    l.subtitleStyle = {ui::ZelkFonts::kRaleway, D::kDesktopSubtitleSize * l.sf, 600, D::kDesktopSubtitleLineHeight,
                       QColor::fromRgba(D::kSubtitleColor)};
    l.subtitleBoxed = d.subtitleBoxed;
    l.subtitleWidth = d.subtitleBoxed ? D::kDesktopSubtitleBox * l.sf : areaWidth;
    const double top = scale.vh(D::kDesktopButtonsTop);
    const double width = D::kDesktopButtonWidth * l.sf;
    l.buttonRadius = D::kDesktopButtonRadius * l.sf;
    l.buttonFont = D::kDesktopButtonFont * l.sf;
    // The constructor tests the same condition to create one button or two. Keep both in step,
    // since boxes and buttons are paired by index.
    if (d.lightKey.isEmpty() && d.darkKey.isEmpty()) {
      // Sized by sf on both axes, unlike the row.
      l.buttons.push_back(QRectF(centre - width / 2, top, width, D::kDesktopButtonHeight * l.sf));
    } else {
      const double height = scale.vh(D::kDesktopButtonHeight);
      // With sf 1 the row is 2 x 404.88 + 33.76 = 843.52 wide, so in an area of 1440 it starts at
      // 298.24 and the second button at 736.88.
      const double row = 2 * width + D::kDesktopButtonGap * l.sf;
      const double left = centre - row / 2;
      l.buttons.push_back(QRectF(left, top, width, height));
      l.buttons.push_back(QRectF(left + width + D::kDesktopButtonGap * l.sf, top, width, height));
    }
    return l;
  }
  l.tablet = scale.isTablet();
  const double heightRatio = l.height / D::kPhoneCanvasHeight;
  // On phones the icon's top follows the square of the height ratio: an anchor of 209 on a screen
  // 766.8 high (ratio 0.9) gives 209 x 0.81 = 169.29.
  const double iconTop = l.tablet ? D::kTabletIconTop * l.height / 1194.0 : look.anchor * heightRatio * heightRatio;
  // Shifts texts and buttons along with the icon, so their distance to it scales by sf alone. With
  // that ratio and sf 0.9, delta is -18.81, and a title at 305 lands on 274.5 - 18.81 = 255.69,
  // which is 86.4 (96 x 0.9) below the icon's top.
  l.delta = l.tablet ? 0.0 : look.anchor * (heightRatio * heightRatio - l.sf);
  const double icon = l.cs(D::kIcon);
  l.icon = QRectF(centre - icon / 2, iconTop, icon, icon);
  l.picture = l.cs(D::kPicture);
  l.titleTop = l.top(look.title.phoneTop, look.title.tabletTop);
  l.titleStyle = {ui::ZelkFonts::kRaleway, l.cs(D::kTitleSize), 700, D::kTextLineHeight, Qt::white};
  l.titleBoxed = look.title.box > 0;
  l.titleWidth = l.titleBoxed ? l.cs(look.title.box) : areaWidth;
  l.subtitleTop = l.top(look.subtitle.phoneTop, look.subtitle.tabletTop);
  l.subtitleStyle = {ui::ZelkFonts::kRaleway, l.cs(D::kSubtitleSize), 600, D::kTextLineHeight,
                     QColor::fromRgba(D::kSubtitleColor)};
  l.subtitleBoxed = look.subtitle.box > 0;
  l.subtitleWidth = l.subtitleBoxed ? l.cs(look.subtitle.box) : areaWidth;
  for (const auto& button : look.buttons) {
    // Width and height come from the button's own design, so the boxes agree with the font size
    // that the constructor passes to the widget.
    const auto sizes = ui::StatusActionButtonDesign::sizes(scale, true, button.fontSize);
    l.buttons.push_back(
        QRectF(centre - sizes.width / 2, l.top(button.phoneTop, button.tabletTop), sizes.width, sizes.height));
  }
  return l;
}

StatusScreenBase::StatusScreenBase(StatusScreenDesign look, bool framed, QWidget* parent,
                                   anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _look(std::move(look)),
      _framed(framed),
      _scheduler(scheduler),
      _entranceController(D::kEntrance, scheduler) {
  setObjectName(_look.name);
  setAttribute(Qt::WA_NoSystemBackground);
  // Starts as a child of the page; _relayout() may later move it into the frame's slot. The
  // buttons are its children and travel with it.
  _content = new StatusContent(this);
  _content->setParent(this);
  for (int i = 0; i < static_cast<int>(_look.buttons.size()); ++i) {
    // Labels are translated once here, while the title and subtitle are looked up at each paint.
    // The lambda captures the index by value, as the loop variable is gone when a tap arrives.
    const auto& b = _look.buttons[i];
    auto* button = new ui::StatusActionButton(
        i18n::tr(b.key), [this, i] { onButton(i); }, b.isDark, true, b.fontSize, b.fontWeight, _content, scheduler);
    button->setObjectName(QStringLiteral("status_button_%1").arg(i));
    _buttons.push_back(button);
  }
  if (_look.desktop) {
    const auto& d = *_look.desktop;
    auto add = [&](const QString& key, const char* name) {
      auto* button = new DesktopStatusButton(
          i18n::tr(key), [this] { _popDesktop(); }, _content, scheduler);
      button->setObjectName(QString::fromLatin1(name));
      _desktopButtons.push_back(button);
    };
    if (d.lightKey.isEmpty() && d.darkKey.isEmpty()) {
      add(d.plainKey, "status_desktop_button");
    } else {
      add(d.lightKey, "status_desktop_light_button");
      add(d.darkKey, "status_desktop_dark_button");
    }
  }
  _entranceTicks = _entranceController.addListener([this](double) { _applyEntrance(); });
}

StatusScreenBase::~StatusScreenBase() = default;

StatusLayout StatusScreenBase::currentLayout() const {
  return computeLayout(_look, ui::ResponsiveScale::of(this), width());
}

// The frame gives way only when a desktop record is really in use; a framed screen without one
// keeps its frame on desktops.
bool StatusScreenBase::_isFramed(const ui::ResponsiveScale& scale) const {
  return _framed && !(_look.desktop && scale.isDesktop());
}

void StatusScreenBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshed on each show, whereas the entrance is started just once.
  _entranceController.setTickerMode(anim::tickerModeFor(this));
  _relayout();
  if (!_entranceScheduled) {
    // Once, after the first frame; the page may be gone by then.
    _entranceScheduled = true;
    QTimer::singleShot(0, this, [this] { _entranceController.forward(0.0); });
  }
}

// A resize can cross the desktop boundary, so the whole arrangement is redone, not only the
// geometry.
void StatusScreenBase::resizeEvent(QResizeEvent*) { _relayout(); }

void StatusScreenBase::_relayout() {
  const auto scale = ui::ResponsiveScale::of(this);
  if (_isFramed(scale)) {
    // The frame is created on first need, and later only hidden and shown again. A page that never
    // leaves the desktop layout has none.
    if (!_shell) {
      _slot = new FillHost();
      _shell = new ui::StatusScreenShell(_slot, this, _scheduler);
      _shell->setObjectName(QStringLiteral("status_screen_shell"));
    }
    _shell->setGeometry(rect());
    _shell->show();
    if (_content->parentWidget() != _slot) {
      _content->setParent(_slot);
    }
    // An empty slot has not been sized yet, so the page's rect stands in; FillHost stretches the
    // content once the slot gets its size.
    _content->setGeometry(_slot->rect().isEmpty() ? rect() : _slot->rect());
  } else {
    if (_shell) {
      _shell->hide();
    }
    if (_content->parentWidget() != this) {
      _content->setParent(this);
    }
    _content->setGeometry(rect());
    _content->raise();
  }
  // Needed after a move: Qt hides a widget when its parent changes.
  _content->show();
  _applyEntrance();
}

// Also the step that switches button sets, sizes and styles, so it must run after a layout change
// even when the entrance has finished.
void StatusScreenBase::_applyEntrance() {
  const StatusLayout l = computeLayout(_look, ui::ResponsiveScale::of(this), _content->width());
  const double t = _entranceController.value();
  for (auto* b : _buttons) {
    b->setVisible(!l.desktop);
  }
  for (auto* b : _desktopButtons) {
    b->setVisible(l.desktop);
  }
  if (l.desktop) {
    for (std::size_t i = 0; i < _desktopButtons.size() && i < l.buttons.size(); ++i) {
      const bool plain = _desktopButtons.size() == 1;
      DesktopStatusButtonDesign::Style style;
      // In a row the second button is the dark one, matching the order in which the constructor
      // adds them. A single button stays white.
      style.isDark = !plain && i == 1;
      style.width = l.buttons[i].width();
      style.height = l.buttons[i].height();
      style.radius = l.buttonRadius;
      style.fontSize = l.buttonFont;
      style.scaleFactor = l.sf;
      style.bounces = !plain;
      if (plain) {
        style.shadows = ui::ZelkShadows::scaled(ui::ResponsiveScale::of(this), D::kDesktopPlainShadow);
      }
      // The style must be set first, because it changes the margins that faceOffset() reads in the
      // next statement. Full opacity and no rise keep desktop buttons still.
      _desktopButtons[i]->setStyle(style);
      placeWithEntrance(_desktopButtons[i], rounded(l.buttons[i].topLeft()) - _desktopButtons[i]->faceOffset(), 1.0,
                        0.0);
    }
  } else {
    for (std::size_t i = 0; i < _buttons.size() && i < l.buttons.size(); ++i) {
      const double o = _look.buttons[i].entrance.at(t);
      auto* b = _buttons[i];
      // The layout box describes the visible button, so the widget starts further up and left by
      // its margins.
      const QPoint margin(b->contentsMargins().left(), b->contentsMargins().top());
      b->resize(b->sizeHint());
      // The offset shrinks as opacity grows: at o = 0.5 the button is 6 pixels below its final
      // place, at 1 it has arrived.
      placeWithEntrance(b, rounded(l.buttons[i].topLeft()) - margin, o, D::kRise * (1 - o));
    }
  }
  _content->update();
}

void StatusScreenBase::_paintContent(QPainter& painter) {
  const StatusLayout l = computeLayout(_look, ui::ResponsiveScale::of(this), _content->width());
  const double t = _entranceController.value();
  painter.setRenderHint(QPainter::Antialiasing);
  // Draws one layer with its own opacity and rise, restoring the painter afterwards so that layers
  // do not affect each other. Desktop layers are drawn at full opacity whatever the controller's
  // value.
  auto element = [&](const EntranceInterval& interval, const std::function<void()>& draw) {
    const double o = l.desktop ? 1.0 : interval.at(t);
    if (o <= 0) {
      return;
    }
    paint::PainterSaver saver(painter);
    painter.setOpacity(o);
    painter.translate(0, D::kRise * (1 - o));
    draw();
  };
  element(_look.icon, [&] {
    paint::PainterSaver at(painter);
    painter.translate(l.icon.topLeft());
    const double picture = l.picture;
    const QString key = _look.picture;
    ui::GradientMaskedIconPainter::paint(painter, l.icon.size(), [key, picture](QPainter& p, const QRectF& box) {
      drawAssetPicture(p, key, QRectF(box.center() - QPointF(picture / 2, picture / 2), QSizeF(picture, picture)));
    });
  });
  auto text = [&](const StatusTextDesign& look, const QString& key, double top, double width, bool boxed,
                  const ui::TextStyle& style) {
    element(look.entrance, [&] {
      const QString words = i18n::tr(key, look.args);
      const double centre = _content->width() / 2.0;
      // Boxed text centres each line within the box. Otherwise the lines are left-aligned and the
      // block is centred as a whole by its natural width: 180 wide in a content of 400, it starts
      // at 110.
      if (boxed) {
        const ui::TextBlock block(words, style, width, Qt::AlignHCenter, painter.device());
        block.paint(painter, QPointF(centre - width / 2, top));
      } else {
        const ui::TextBlock block(words, style, width, Qt::AlignLeft, painter.device());
        block.paint(painter, QPointF(centre - block.naturalWidth() / 2, top));
      }
    });
  };
  text(_look.title, _look.title.key, l.titleTop, l.titleWidth, l.titleBoxed, l.titleStyle);
  // The desktop record can be read here because computeLayout() sets l.desktop only when it
  // exists.
  const QString subtitleKey = l.desktop ? _look.desktop->subtitleKey : _look.subtitle.key;
  text(_look.subtitle, subtitleKey, l.subtitleTop, l.subtitleWidth, l.subtitleBoxed, l.subtitleStyle);
  // Called outside element(), so an override gets the raw progress and must apply its own fade and
  // rise. Button widgets, being children of the content, appear above it.
  paintExtra(painter, l, t);
}

void StatusScreenBase::paintExtra(QPainter&, const StatusLayout&, double) {}

void StatusScreenBase::onButton(int) { view::Navigator::popPageOf(this); }

// Desktop buttons come straight here without an index, so overriding onButton() does not change
// what they do.
void StatusScreenBase::_popDesktop() {
  if (const auto shell = app::MainShellNavigator::of(this)) {
    shell->popDesktopPage(this);
    return;
  }
  // Opened by its route there is no shell above the page: close the route instead, so the
  // buttons never leave the user on a page with no way back.
  view::Navigator::popPageOf(this);
}

}  // namespace zelk::screens
