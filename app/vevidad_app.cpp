#include "app/vevidad_app.h"

#include "app/app_routes.h"
#include "app/app_screen_table.h"
#include "app/core/api/api_client.h"
#include "app/core/navigation/code_gate.h"
#include "app/core/navigation/route_names.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/devices/device_bloc.h"
#include "app/features/devices/device_repository.h"
#include "app/features/payment/payment_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/servers/server_selection_bloc.h"
#include "app/features/servers/server_service.h"
#include "app/features/settings/settings_bloc.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/features/subscription_display/subscription_repository.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/di/service_locator.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/process/free_memory.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"

#include <QDebug>
#include <QImageReader>
#include <QTimer>

namespace zelk::app {

QPalette AppTheme::palette() {
  QPalette palette;
  const QColor background = QColor::fromRgba(kScaffoldBackground);
  const QColor onSurface = QColor::fromRgba(kOnSurface);
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, onSurface);
  palette.setColor(QPalette::Base, QColor::fromRgba(kSurface));
  palette.setColor(QPalette::AlternateBase, QColor::fromRgba(kBackground));
  palette.setColor(QPalette::Text, onSurface);
  palette.setColor(QPalette::Button, QColor::fromRgba(kSurface));
  palette.setColor(QPalette::ButtonText, onSurface);
  palette.setColor(QPalette::Highlight, QColor::fromRgba(kPrimary));
  palette.setColor(QPalette::HighlightedText, QColor::fromRgba(kOnPrimary));
  palette.setColor(QPalette::Link, QColor::fromRgba(kSecondary));
  palette.setColor(QPalette::BrightText, QColor::fromRgba(kError));
  palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 0x80));
  return palette;
}

VeviDadApp::VeviDadApp(QWidget* parent, di::ServiceLocator* container, anim::AppLifecycle& lifecycle)
    : QWidget(parent), _container(container ? *container : di::ServiceLocator::instance()) {
  setObjectName(QStringLiteral("VeviDadApp"));
  // No window title here: it would reach the window manager.
  setPalette(AppTheme::palette());
  setAutoFillBackground(true);
  if (_container.isRegistered<auth::AuthBloc>()) {
    _authBloc = _container.get<auth::AuthBloc>();
  }
  // Everything below ticks through this mode: muted while the application is paused.
  _tickers = anim::installTickerMode(this);
  _lifecycle = lifecycle.listen([this](anim::AppLifecycleState state) { _onLifecycle(state); });
  _resumes = lifecycle.listenResumed([this] { _handleAppResume(); });
  _onLifecycle(lifecycle.state());

  _provideHolders();

  _navigator = new view::Navigator(this);
  _navigator->setRoutes(AppRoutes::table());
  AppScreenTable::install();
  std::shared_ptr<storage::PreferencesStore> preferences;
  if (_container.isRegistered<storage::PreferencesStore>()) {
    preferences = _container.get<storage::PreferencesStore>();
  }
  _gate = new CodeGate(std::move(preferences));
  auto first = _navigator->push(_gate, view::Transition::none());

  _closeAction = [this] {
    if (QWidget* w = window()) {
      w->hide();
    }
  };
  // Warmed in the background of the first frames, never before the first one.
  QTimer::singleShot(0, this, [this] { _precacheNext(); });
}

VeviDadApp::~VeviDadApp() {
  _lifecycle.cancel();
  _resumes.cancel();
  // The screens go first, then the holders the providers made (the last made first).
  delete _navigator;
  _navigator = nullptr;
  view::disposeProviders(this);
}

bool VeviDadApp::tickersEnabled() const { return _tickers->isEnabled(); }

void VeviDadApp::goHome() { auto opened = _navigator->pushNamedAndRemoveAll(QLatin1String(RouteNames::kHome)); }

void VeviDadApp::onWindowClose() {
  qDebug().noquote() << "Windows: Window close requested, minimizing to tray";
  if (_closeAction) {
    _closeAction();
  }
}

void VeviDadApp::resizeEvent(QResizeEvent*) { _navigator->setGeometry(rect()); }

void VeviDadApp::_provideHolders() {
  auto& c = _container;
  // In the order the screens expect them; each made at its first lookup.
  view::Provider<auth::AuthBloc>::value(this, _authBloc);
  view::Provider<vpn::VpnConnectionBloc>::create(this, [&c] { return c.get<vpn::VpnConnectionBloc>(); });
  view::Provider<payment::PaymentBloc>::create(this, [&c] { return c.get<payment::PaymentBloc>(); });
  view::Provider<servers::ServerSelectionBloc>::create(
      this, [&c] { return c.get<servers::ServerSelectionBloc>(); }, view::Disposal::Keep);
  view::Provider<settings::SettingsBloc>::create(this, [] {
    auto bloc = std::make_shared<settings::SettingsBloc>();
    bloc->add(settings::LoadSettings{});
    return bloc;
  });
  view::Provider<servers::ServerBloc>::create(this, [&c] {
    auto bloc = std::make_shared<servers::ServerBloc>(
        c.get<servers::ServerService>(), c.get<servers::ServerSelectionBloc>(), c.get<storage::PreferencesStore>());
    bloc->add(servers::LoadServers{});
    return bloc;
  });
  view::Provider<devices::DeviceBloc>::create(this, [&c] {
    auto bloc =
        std::make_shared<devices::DeviceBloc>(std::make_shared<devices::ApiDeviceRepository>(c.get<api::ApiClient>()));
    bloc->add(devices::LoadDevices{});
    return bloc;
  });
  view::Provider<plans::SubscriptionBloc>::create(this, [] {
    auto bloc = std::make_shared<plans::SubscriptionBloc>(std::make_shared<plans::MockSubscriptionRepository>());
    bloc->add(plans::LoadPlans{});
    bloc->add(plans::LoadFeatures{});
    return bloc;
  });
}

void VeviDadApp::_handleAppResume() {
  ++_backgroundReturns;
  if (_container.isRegistered<vpn::VpnConnectionBloc>()) {
    _container.get<vpn::VpnConnectionBloc>()->add(vpn::RefreshVpnStateFromBackground{});
  }
}

void VeviDadApp::_onLifecycle(anim::AppLifecycleState state) {
  _tickers->setEnabled(state != anim::AppLifecycleState::Paused);
  if (state == anim::AppLifecycleState::Paused) {
    // Hidden in the tray for hours, perhaps: the pictures the screens kept are rendered again
    // when they show, and what they leave free goes back.
    paint::PictureCacheBase::releaseAll();
    process::FreeMemory::releaseSoon();
  }
  if (state == anim::AppLifecycleState::Detached) {
    qDebug().noquote() << "App detached - VPN service continues independently";
  }
}

void VeviDadApp::_precacheNext() {
  if (_warmed >= kWarmedImages.size()) {
    return;
  }
  const QString name = kWarmedImages[_warmed++];
  // Pictures drawn from vectors are not warmed. The others are decoded once, which checks the
  // shipped file and brings it into the file cache; the decoded picture is not kept, since no
  // view draws these four and a megabyte and a half would sit in memory unread.
  if (!name.endsWith(QLatin1String(".svg"))) {
    QImageReader reader(assets::AssetBundle::filePath(name));
    if (reader.read().isNull()) {
      qDebug().noquote() << "Failed to precache " + name + ": " + reader.errorString();
    }
  }
  // One picture per turn of the event loop, so frames keep coming.
  QTimer::singleShot(0, this, [this] { _precacheNext(); });
}

}  // namespace zelk::app
