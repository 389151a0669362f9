/*
 * Builds the settings tab in one of two layouts, rows or desktop cards, inside a bare scroll area
 * with a fade, and keeps it in step with the settings holder. The scale callback rebuilds the
 * content when the form factor switches between the two, then positions it; the holder is looked
 * up at construction, on a change of parent and on show, since it is found through the widgets
 * above. State comes down through the follower to _showValues, and taps go up through _onToggle as
 * events. Logging out is a coroutine that clears the stores and hands the window to the code entry
 * screen.
 */
#include "app/screens/settings/settings_screen.h"

#include "app/core/services/alert_presenter.h"
#include "app/core/services/alert_service.h"
#include "app/shared/widgets/alert_overlay.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/utils/scale_layout.h"
#include "app/core/utils/window_metrics.h"
#include "app/core/widgets/buttons/connect_button.h"
#include "app/core/widgets/buttons/zelk_toggle.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/settings/settings_tile.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/auth/logout_use_case.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/screens/entry/code_entry_screen.h"
#include "app/screens/desktop/desktop_settings_widgets.h"
#include "app/screens/common/fade_mask_effect.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/storage/secure_store.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

#include <cmath>
#include <optional>
#include <utility>

namespace zelk::screens {

namespace {
Q_LOGGING_CATEGORY(lcSettings, "zelk.screens.settings")

using D = SettingsDesign;

// Looks the key up at the call: rows and cards take their texts when _rebuild runs, while the
// desktop title asks again at each paint.
QString text(const char* key) { return i18n::Translator::instance().tr(QString::fromLatin1(key)); }

// What each row shows: the loaded values, or off in every other state.
bool antiBlockingShown(const settings::SettingsState& s) {
  const auto* loaded = std::get_if<settings::SettingsLoaded>(&s);
  return loaded && loaded->antiBlockingEnabled;
}
bool killSwitchShown(const settings::SettingsState& s) {
  const auto* loaded = std::get_if<settings::SettingsLoaded>(&s);
  return loaded && loaded->killSwitchEnabled;
}

// The list's scroll area has no frame, no bars and no background of its own: it draws nothing.
// Its paint events are dropped, as the moving background beneath sends it one on every step and
// Qt's scroll area sets up a style option and draws its (empty) frame for each.
class BareScrollArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  // Returning true for a paint marks it handled and keeps it from QScrollArea. The content still
  // appears, because Qt paints child widgets by itself and not through this handler.
  bool event(QEvent* event) override { return event->type() == QEvent::Paint || QScrollArea::event(event); }
};

QScrollArea* makeScrollArea(QWidget* parent) {
  auto* area = new BareScrollArea(parent);
  area->setObjectName(QStringLiteral("settings_list"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The two layout methods give the content a fixed size themselves; the scroll range follows from
  // that size.
  area->setWidgetResizable(false);
  area->viewport()->setAutoFillBackground(false);
  area->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  return area;
}

// The desktop block: the section title painted over the cards' row.
class DesktopBlock : public QWidget {
 public:
  using QWidget::QWidget;
  // Written by _layoutDesktop before it asks for a repaint. It scales the title's place and size
  // and is part of the kept picture's key.
  double sf = 1;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Kept: the background beneath repaints the block with every step of its glow. Only the
    // title's own box is kept and copied, not the whole transparent block.
    QPainter painter(this);
    const QString title = text("v2.section.settings");
    const QPoint at = (D::kTitleAt * sf).toPoint();
    // From the title's left edge to the block's right edge, at least 1 wide so that a narrow block
    // still gives a usable box. The height is twice the font size: 64 at scale 1.
    const QSize box(std::max(1, width() - at.x()), static_cast<int>(std::ceil(2 * D::kTitleSize * sf)));
    painter.translate(at);
    _title.draw(painter, event->region().translated(-at), box, {title, sf}, [&](QPainter& p) {
      p.setRenderHint(QPainter::TextAntialiasing);
      const ui::TextStyle style{ui::ZelkFonts::kRaleway, D::kTitleSize * sf, 700, 0, QColor::fromRgba(D::kTitle)};
      // The painter already stands at the rounded position, so just the lost fraction is added
      // here. At scale 0.95 the title belongs at (80.75, 73.15), the box starts at (81, 73) and
      // the text is drawn at (-0.25, 0.15) inside it.
      ui::TextBlock(title, style, box.width(), Qt::AlignLeft, this).paint(p, D::kTitleAt * sf - QPointF(at));
    });
  }

 private:
  // By title and scale.
  paint::CachedPicture<std::pair<QString, double>> _title;
};
}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SettingsScreen"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Resizing within one layout keeps the widgets and moves them; they are made anew on the first
  // call and when the desktop limit is crossed. _rebuild sets both flags read here, so the line
  // after it picks the matching layout.
  ui::ScaleLayout::install(this, [this](const ui::ResponsiveScale& scale) {
    if (!_built || scale.isDesktop() != _desktop) {
      _rebuild();
    }
    _desktop ? _layoutDesktop() : _layoutPhone();
  });
  // A screen made without a parent finds no holder yet; event() and showEvent() try again.
  _attach();
}

SettingsScreen::~SettingsScreen() = default;

// A new parent may bring a settings holder into reach, as when a screen made without a parent is
// pushed on a navigator.
bool SettingsScreen::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    _attach();
  }
  return QWidget::event(event);
}

// Attaching comes first, because the reload after a failure needs _settings. The backdrop is
// looked up again as the widgets above may have changed since the last build.
void SettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _attach();
  _useBackdrop();
  _reloadAfterFailure();
}

void SettingsScreen::_useBackdrop() {
  // The glass of the rows and cards blurs the shell's background beneath the tab.
  const paint::BackdropSource* source = nullptr;
  // The nearest ancestor that is a backdrop wins. With none, the source stays null and is handed
  // on as null, which clears an earlier one.
  for (const QWidget* w = parentWidget(); w && !source; w = w->parentWidget()) {
    source = dynamic_cast<const paint::BackdropSource*>(w);
  }
  // Either the rows or the cards exist, and neither before the first build, so null entries are
  // skipped.
  for (auto* row : {_antiBlockingRow, _killSwitchRow, _aboutRow}) {
    if (row) {
      row->setBackdropSource(source);
    }
  }
  for (auto* card : {_antiBlockingCard, _killSwitchCard, _aboutCard}) {
    if (card) {
      card->setBackdropSource(source);
    }
  }
}

void SettingsScreen::_reloadAfterFailure() {
  // A failed load would leave the rows off and every tap ignored for the whole run: the tab
  // coming into view tries again.
  if (_settings && std::holds_alternative<settings::SettingsError>(_settings->state())) {
    // Reached from showEvent alone, so a load that keeps failing is not repeated in a loop while
    // the tab stays in view.
    _settings->add(settings::LoadSettings{});
  }
}

// May be called any number of times: once a follower exists it returns at once, so the screen
// never follows the holder twice.
void SettingsScreen::_attach() {
  if (_follower) {
    return;
  }
  _settings = view::Provider<settings::SettingsBloc>::of(this);
  if (!_settings) {
    return;
  }
  _follower = view::follow(this, _settings, [this](const settings::SettingsState& state) {
    // An error raises its alert and then falls through to _showValues, which shows both settings
    // as off until a loaded state comes.
    if (const auto* error = std::get_if<settings::SettingsError>(&state)) {
      const QMap<QString, QString> args = error->args ? *error->args : QMap<QString, QString>{};
      _showAlert(i18n::Translator::instance().tr(error->messageKey, {}, args), true);
    }
    _showValues(state);
  });
  // Shows what the holder has now without waiting for a change. It goes straight to _showValues,
  // so this line raises no alert for an error already held.
  _showValues(_settings->state());
}

// Before the first build all four pointers are null and nothing happens; _rebuild then reads the
// state itself.
void SettingsScreen::_showValues(const settings::SettingsState& state) {
  const bool anti = antiBlockingShown(state);
  const bool kill = killSwitchShown(state);
  if (_antiBlockingToggle) {
    _antiBlockingToggle->setValue(anti);
  }
  if (_killSwitchToggle) {
    _killSwitchToggle->setValue(kill);
  }
  if (_antiBlockingCard) {
    _antiBlockingCard->setValue(anti);
  }
  if (_killSwitchCard) {
    _killSwitchCard->setValue(kill);
  }
}

// The connected state alone refuses a change. In other VPN states, or with no VPN holder above,
// the event is sent, and the shown value follows when the settings holder changes its state.
void SettingsScreen::_onToggle(settings::SettingsEvent event) {
  auto vpn = view::Provider<vpn::VpnConnectionBloc>::of(this);
  if (vpn && std::holds_alternative<vpn::VpnConnected>(vpn->state())) {
    _showAlert(text("alerts.disconnect_to_change_setting"), false);
    return;
  }
  if (_settings) {
    _settings->add(std::move(event));
  }
}

void SettingsScreen::_showAlert(const QString& text, bool error) {
  // An overlay offered above the screen, else the one of its window.
  const auto offered = view::Provider<app::AlertPresenter>::of(this);
  // The reference may point into the object held by offered, which lives to the end of this method
  // and so covers the call below.
  app::AlertPresenter& presenter = offered ? *offered : app::AlertOverlayHost::of(window());
  error ? app::AlertService::instance().showError(presenter, text)
        : app::AlertService::instance().showInfo(presenter, text);
}

// Throws away the present layout and builds the one for the current scale. It sets no positions:
// the scale callback runs a layout method right after.
void SettingsScreen::_rebuild() {
  const auto scale = ui::ResponsiveScale::of(this);
  _built = true;
  _desktop = scale.isDesktop();
  // Deletes the rows or cards with their toggles too, as they are children of the area. The
  // pointers to them are cleared next, because _showValues and _useBackdrop take a non-null
  // pointer as a living widget.
  delete _content;
  _antiBlockingRow = _killSwitchRow = _aboutRow = nullptr;
  _antiBlockingToggle = _killSwitchToggle = nullptr;
  _logoutButton = nullptr;
  _antiBlockingCard = _killSwitchCard = _aboutCard = nullptr;

  // Without a holder the widgets start from a default state; _attach corrects them once one is
  // found.
  const auto state = _settings ? _settings->state() : settings::SettingsState{};
  auto toggleAntiBlocking = [this](bool enabled) { _onToggle(settings::UpdateAntiBlocking{enabled}); };
  auto toggleKillSwitch = [this](bool enabled) { _onToggle(settings::UpdateKillSwitch{enabled}); };

  auto* area = makeScrollArea(this);
  _content = area;
  _list = area;
  _fade = new FadeMaskEffect(area);
  // The area takes ownership of the effect, so the old fade went with the old area and _fade must
  // be set anew on each build.
  area->setGraphicsEffect(_fade);
  // Scrolling moves the content against the fixed fade, so whether the fade is needed is decided
  // again.
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _syncFade(); });

  if (_desktop) {
    auto* block = new DesktopBlock;
    _antiBlockingCard = new DesktopSettingCard(scale, text("settings.adaptive_connection"),
                                               text("settings.adaptive_connection_subtitle"), antiBlockingShown(state),
                                               toggleAntiBlocking, true, block);
    _antiBlockingCard->setObjectName(QStringLiteral("settings_anti_blocking_card"));
    _antiBlockingCard->toggle()->setObjectName(QStringLiteral("settings_anti_blocking_toggle"));
    _killSwitchCard = new DesktopSettingCard(scale, text("settings.kill_switch"), text("settings.kill_switch_subtitle"),
                                             killSwitchShown(state), toggleKillSwitch, true, block);
    _killSwitchCard->setObjectName(QStringLiteral("settings_kill_switch_card"));
    _killSwitchCard->toggle()->setObjectName(QStringLiteral("settings_kill_switch_toggle"));
    _aboutCard =
        new DesktopSettingCard(scale, text("v2.section.about"), text("v2.text.version"), false, {}, false, block);
    _aboutCard->setObjectName(QStringLiteral("settings_about_card"));
    area->setWidget(block);
  } else {
    auto* list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    _antiBlockingToggle = new ui::ZelkToggle(antiBlockingShown(state), toggleAntiBlocking);
    _antiBlockingToggle->setObjectName(QStringLiteral("settings_anti_blocking_toggle"));
    _antiBlockingRow =
        new ui::SettingsTile(text("settings.adaptive_connection"), text("settings.adaptive_connection_subtitle"),
                             _antiBlockingToggle, {}, list);
    _antiBlockingRow->setObjectName(QStringLiteral("settings_anti_blocking_row"));
    _killSwitchToggle = new ui::ZelkToggle(killSwitchShown(state), toggleKillSwitch);
    _killSwitchToggle->setObjectName(QStringLiteral("settings_kill_switch_toggle"));
    _killSwitchRow = new ui::SettingsTile(text("settings.kill_switch"), text("settings.kill_switch_subtitle"),
                                          _killSwitchToggle, {}, list);
    _killSwitchRow->setObjectName(QStringLiteral("settings_kill_switch_row"));
    _aboutRow = new ui::SettingsTile(text("v2.section.about"), text("v2.text.version"), nullptr, {}, list);
    _aboutRow->setObjectName(QStringLiteral("settings_about_row"));
    // The task is tied to this screen as context. Its end needs no callback, since logout() does
    // the navigation and resets its own flag.
    _logoutButton = new ui::ConnectButtonSmall([this] { QCoro::connect(logout(), this, [] {}); },
                                               text("v2.button.logout"), D::kLogoutHeight, list);
    _logoutButton->setObjectName(QStringLiteral("settings_logout_button"));
    area->setWidget(list);
  }
  // The scroll area paints its content's background by default; the shell's shows through.
  area->widget()->setAutoFillBackground(false);
  // A child added to a window already on show stays hidden until it is shown, which is the case
  // after a resize across the desktop limit.
  area->show();
  // The widgets are new and showEvent may not come again, so they get their backdrop here.
  _useBackdrop();
}

void SettingsScreen::_layoutPhone() {
  const auto scale = ui::ResponsiveScale::of(this);
  const double sf = scale.scaleFactor();
  const auto insets = ui::WindowMetrics::safeAreaInsets(this);
  const double h = height();
  auto* area = static_cast<QScrollArea*>(_list);
  area->setGeometry(QRect(0, static_cast<int>(insets.top()), width(), height() - static_cast<int>(insets.top())));
  auto* list = area->widget();
  const int x = static_cast<int>(std::round(scale.contentPadding()));
  // y stays unrounded and is rounded just for placing, so the error does not grow from row to row.
  // At scale 1, with boxes b high, the button starts at 67 + 3b + 15 + 15 + 24 = 121 + 3b, and the
  // list is 353 + 3b high.
  double y = D::kTopPadding * sf;
  for (auto* row : {_antiBlockingRow, _killSwitchRow, _aboutRow}) {
    row->resize(row->sizeHint());
    row->placeBoxAt(QPoint(x, static_cast<int>(std::round(y))));
    y += row->box().height() + (row == _aboutRow ? D::kLogoutGap : D::kRowGap) * sf;
  }
  _logoutButton->setButtonHeight(D::kLogoutHeight * sf);
  _logoutButton->setGeometry(x, static_cast<int>(std::round(y)), static_cast<int>(std::round(scale.contentAreaWidth())),
                             static_cast<int>(std::round(D::kLogoutHeight * sf)));
  y += D::kLogoutHeight * sf + D::kBottomPadding * sf;
  list->setFixedSize(width(), static_cast<int>(std::ceil(y)));

  // Transparent above the top fade, opaque in the middle, gone again near the bottom.
  const double top = h > 0 ? (D::kFadeTop * sf + insets.top()) / h : 0;
  // Stops are fractions of the height. At scale 1 with no inset and a height of 852, the list is
  // clear to 50 / 852 = 0.059 and opaque from 60 / 852 = 0.070. A height of zero gives 0 instead
  // of a division by zero.
  const double topEnd = h > 0 ? (D::kFadeTopEnd * sf + insets.top()) / h : 0;
  _fade->setStops({{0, Qt::transparent},
                   {std::clamp(top, 0.0, 1.0), Qt::transparent},
                   {std::clamp(topEnd, 0.0, 1.0), Qt::black},
                   {D::kFadeBottom, Qt::black},
                   {D::kFadeBottomEnd, Qt::transparent},
                   {1, Qt::transparent}});
  // Last, as it reads both the new stops and the places of the rows.
  _syncFade();
}

void SettingsScreen::_layoutDesktop() {
  const auto scale = ui::ResponsiveScale::of(this);
  const double sf = scale.scaleFactor();
  auto* area = static_cast<QScrollArea*>(_list);
  area->setGeometry(rect());
  auto* block = static_cast<DesktopBlock*>(area->widget());
  block->sf = sf;
  block->setFixedSize(width(), static_cast<int>(std::ceil(D::kBlockHeight * sf + scale.vh(D::kScrollBottom))));
  for (auto [card, at] : {std::pair{_antiBlockingCard, D::kAntiBlockingAt},
                          std::pair{_killSwitchCard, D::kKillSwitchAt}, std::pair{_aboutCard, D::kAboutAt}}) {
    card->setScale(scale);
    card->placeBoxAt((at * sf).toPoint());
  }
  // At least 1, as the fade's start is divided by it; the clamp keeps that start within 0 to 1 in
  // a very low window.
  const double h = std::max(1, height());
  _fade->setStops(
      {{0, Qt::black}, {std::clamp(1 - scale.vh(D::kBottomFade) / h, 0.0, 1.0), Qt::black}, {1, Qt::transparent}});
  // sf is a plain field, so a change of it alone would schedule no paint.
  block->update();
  _syncFade();
}

// Switches the fade off while nothing painted reaches a part that is not opaque, because an
// enabled graphics effect makes Qt draw the whole list into a pixmap first.
void SettingsScreen::_syncFade() {
  auto* area = static_cast<QScrollArea*>(_list);
  // The scroll bar can report before the area has been given its widget.
  if (!_fade || !area || !area->widget()) {
    return;
  }
  // What the list paints (the rows or cards with their shadows, and the desktop title at the
  // top), where it stands in the scrolled area.
  const QWidget* content = area->widget();
  QRect painted = content->childrenRect();
  if (_desktop) {
    // The title is painted by the block itself and is no child, so childrenRect misses it. At
    // scale 1 this adds the strip down to 77 + 2 * 32 = 141.
    painted |= QRect(0, 0, content->width(),
                     static_cast<int>(std::ceil((D::kTitleAt.y() + 2 * D::kTitleSize) *
                                                ui::ResponsiveScale::of(this).scaleFactor())));
  }
  // Takes the scroll offset into account: scrolled down by 100, content at 143 stands at 43 in the
  // area.
  painted.translate(content->mapTo(area, QPoint(0, 0)));
  // QRect::bottom() is the last row inside the rectangle; one more gives the edge that fades()
  // works with.
  _fade->setEnabled(_fade->fades(painted.top(), painted.bottom() + 1, area->height()));
}

QCoro::Task<> SettingsScreen::logout() {
  if (_loggingOut) {
    co_return;
  }
  // Makes a second tap end at once while a logout runs. The paths that stay on this screen clear
  // it again; after a successful navigation it stays set.
  _loggingOut = true;
  QPointer<SettingsScreen> self(this);
  // Optional, so that it is built inside the try block yet lives on across the co_await below.
  std::optional<auth::LogoutUseCase> logout;
  try {
    auto& locator = di::ServiceLocator::instance();
    logout.emplace(locator.get<storage::PreferencesStore>(), locator.get<storage::SecureStore>());
  } catch (const std::exception& error) {
    qCWarning(lcSettings) << "Logout stopped: the preferences could not be cleared:" << error.what();
    // The user stays on this screen and can try again.
    _loggingOut = false;
    co_return;
  }
  const auto outcome = co_await logout->run(view::Provider<auth::AuthBloc>::of(this));
  // The screen may have been deleted during the wait. No member may be touched before this check.
  if (!self) {
    co_return;
  }
  if (outcome != auth::LogoutUseCase::Outcome::SignedOut) {
    self->_loggingOut = false;
    co_return;
  }
  // The rows show the cleared values.
  if (self->_settings) {
    self->_settings->add(settings::LoadSettings{});
  }
  auto* navigator = view::Navigator::of(self);
  if (!navigator) {
    qCWarning(lcSettings) << "No navigator above the settings screen";
    self->_loggingOut = false;
    co_return;
  }
  (void)navigator->pushAndRemoveAll(new CodeEntryScreen);
}

}  // namespace zelk::screens
