#pragma once
// Test support for the connection state holder: a scripted tunnel port on virtual time, the
// plugin's native side recording kill-switch calls, and a holder wired to the stand-in
// backend.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "app/core/services/app_status_bridge.h"
#include "app/core/services/debug_log_service.h"
#include "app/core/services/logger.h"
#include "app/core/services/session_registry_service.h"
#include "testing/support/backend_fixture.h"
#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository_impl.h"
#include "app/features/servers/server_service.h"
#include "app/features/tor/tor_exit_ip_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "plugin/app/vevidad_plugin.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }

namespace zelk::vpn::test {

using namespace std::chrono_literals;

// The native side of the plugin's channel, recording every kill-switch call.
struct KillSwitchRecorder {
  std::vector<bool> calls;

  void registerOn(channels::PluginHost& host) {
    host.registerPlugin([this](ZelkPluginRegistrar* handle) {
      auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
      channels::native::MethodChannel(registrar->messenger(), "ver.ivedavu/vpn_methods")
          .SetMethodCallHandler(
              [this](const channels::native::MethodCall& call, std::unique_ptr<channels::native::MethodResult> result) {
                const auto& args = call.arguments().get<channels::EncodableMap>();
                calls.push_back(args.at(channels::EncodableValue("enabled")).get<bool>());
                result->Success(channels::EncodableValue(true));
              });
    });
  }
};

// A tunnel whose steps the test scripts. `running` says whether its programs would be up.
// Each call's reports carry its token's id, as the Windows service's do.
class ScriptedPort final : public VpnServicePort {
 public:
  explicit ScriptedPort(time::Clock& clock) : _clock(clock) {}

  QCoro::Task<> connect(VpnConfig config, Token token) override {
    ++connectCalls;
    lastConfig = config;
    const int attempt = ++_attempt;
    running = true;
    _lastError.reset();
    co_await _clock.sleep(connectDelay);
    while (holdConnect && attempt == _attempt) {
      co_await _clock.sleep(50ms);
    }
    if (attempt != _attempt) {
      throw VpnException(QStringLiteral("Connection cancelled"), QStringLiteral("CONNECT_CANCELLED"));
    }
    if (failure) {
      _lastError = failure->message;
      if (announceConnectedBeforeFailing) {
        states.add({VpnConnectionState::connected, token.id()});
      }
      throw *failure;
    }
    states.add({VpnConnectionState::connected, token.id()});
  }

  QCoro::Task<> disconnect(Token token) override {
    ++disconnectCalls;
    ++_attempt;
    states.add({VpnConnectionState::disconnecting, token.id()});
    if (disconnectDelay.count() > 0) {
      co_await _clock.sleep(disconnectDelay);
    }
    if (disconnectFailure) {
      throw *disconnectFailure;
    }
    running = false;
    if (announceDisconnected) {
      states.add({VpnConnectionState::disconnected, token.id()});
    }
  }

  // As the Windows service does it: reconnecting, the stop's disconnected, then a connect
  // with the last configuration.
  QCoro::Task<> reconnect(Token token) override {
    ++reconnectCalls;
    if (!reconnects || !lastConfig) {
      throw VpnException(QStringLiteral("No configuration to reconnect with"), QStringLiteral("NO_CONFIG"));
    }
    ++_attempt;
    states.add({VpnConnectionState::reconnecting, token.id()});
    running = false;
    states.add({VpnConnectionState::disconnected, token.id()});
    co_await _clock.sleep(500ms);
    co_await connect(*lastConfig, token);
  }
  QCoro::Task<bool> requestVpnPermission() override { co_return true; }
  QCoro::Task<VpnConnectionState> queryNativeStatus() override { co_return nativeStatus; }
  QueuedBroadcast<VpnStateReport>& connectionState() override { return states; }
  QueuedBroadcast<VpnConnectionEvent>& connectionEvents() override { return events; }
  [[nodiscard]] std::optional<QString> lastError() const override { return _lastError; }
  void dispose() override {
    ++disposeCalls;
    running = false;
  }

  time::Duration connectDelay{100};
  time::Duration disconnectDelay{0};
  bool holdConnect = false;
  bool announceDisconnected = true;
  bool announceConnectedBeforeFailing = false;
  bool reconnects = false;
  std::optional<VpnException> failure;
  std::optional<VpnException> disconnectFailure;
  VpnConnectionState nativeStatus = VpnConnectionState::disconnected;
  int connectCalls = 0;
  int disconnectCalls = 0;
  int disposeCalls = 0;
  int reconnectCalls = 0;
  bool running = false;
  std::optional<VpnConfig> lastConfig;
  QueuedBroadcast<VpnStateReport> states;
  QueuedBroadcast<VpnConnectionEvent> events;

 private:
  time::Clock& _clock;
  int _attempt = 0;
  std::optional<QString> _lastError;
};

// The stand-in backend, the container entries the holder looks up, the plugin's native
// side and a holder over a scripted port. Every published state is kept.
class BlocFixture {
 public:
  static inline const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");
  static inline const QString kCreatePath = QStringLiteral("/api/v1/sessions/create");

  QString start() {
    if (auto error = backend.start(); !error.isEmpty()) {
      return error;
    }
    backend.signIn(kCode);
    auto& container = di::ServiceLocator::instance();
    container.reset();
    container.registerSingleton<multihop::MultihopRepository>(std::make_shared<multihop::MultihopRepositoryImpl>(
        std::make_shared<multihop::MultihopLocalDatasourceImpl>(preferences)));
    container.registerSingleton(std::make_shared<AntiBlockingSettingsService>(backend.secureStore));
    container.registerSingleton(std::make_shared<app::AppStatusBridge>());
    container.registerSingleton(std::make_shared<servers::ServerService>(backend.client));
    recorder.registerOn(host);
    plugin::VeviDadPlugin::attach(&host);
    app::Logger::setSink([this](const QString& line) { errors.append(line); });
    registry = std::make_shared<app::SessionRegistryServiceImpl>(backend.client, preferences);
    killSwitch = std::make_shared<KillSwitchSettingsService>(backend.secureStore);
    return {};
  }

  void makeBloc() {
    VpnConnectionBlocOptions options;
    options.preferences = preferences;
    options.clock = &backend.clock;
    // Virtual time runs ahead of the loopback requests; the 2 s limit has tests of its own.
    options.terminateLimit = std::chrono::seconds(60);
    options.killSwitch = killSwitchPort;
    bloc = std::make_unique<VpnConnectionBloc>(
        backend.client, app::AppConfig::getConfig(), killSwitch, registry,
        std::make_shared<tor::TorExitIpService>(tor::TorExitIpServiceSettings{}, backend.clock), port, options);
    subscription = bloc->listen([this](const VpnState& s) { states.push_back(s); });
    settle();
    // The start-up check's states are not what the tests look at.
    states.clear();
  }

  void stop() {
    // Nothing may still wait on the clock when it goes.
    port->holdConnect = false;
    if (bloc) {
      bloc->close();
    }
    advance(5s);
    subscription = {};
    bloc.reset();
    advance(1s);
    plugin::VeviDadPlugin::attach(nullptr);
    app::Logger::setSink({});
    di::ServiceLocator::instance().reset();
  }

  void setKillSwitchSetting(bool on) {
    testing::runTask(backend.secureStore->write(QStringLiteral("kill_switch_enabled"), on ? "true" : "false"));
  }

  // Runs the event loop and moves virtual time on in small steps.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 10ms) {
    for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
      backend.clock.advance(step);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  // Until the predicate holds (real network included), moving virtual time on meanwhile, at
  // most 10 ms of it per real millisecond so that loopback requests stay well within the
  // engine's 2 s limits.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds step = 10ms) {
    return testing::waitUntil(done, 30s, testing::advancing(backend.clock, step));
  }

  void settle() { advance(200ms); }

  template <class S>
  [[nodiscard]] bool in() const {
    return bloc && std::holds_alternative<S>(bloc->state());
  }

  template <class S>
  [[nodiscard]] int count() const {
    int n = 0;
    for (const auto& s : states) {
      n += std::holds_alternative<S>(s) ? 1 : 0;
    }
    return n;
  }

  // The kinds of the published states, in order.
  [[nodiscard]] QStringList kinds() const {
    QStringList out;
    for (const auto& s : states) {
      out.append(stateName(s));
    }
    return out;
  }

  [[nodiscard]] int creates() { return backend.requestCount(kCreatePath); }
  [[nodiscard]] testing::FakeBackend::Json terminations() {
    testing::FakeBackend::Json out = testing::FakeBackend::Json::array();
    for (const auto& request : backend.backend.requests()) {
      const auto path = QString::fromStdString(request["path"].get<std::string>());
      if (path.endsWith(QLatin1String("/terminate"))) {
        out.push_back(request);
      }
    }
    return out;
  }
  [[nodiscard]] QStringList registryIds() const {
    const auto text = preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or(QStringLiteral("[]"));
    QStringList ids;
    for (const auto& entry : nlohmann::json::parse(text.toStdString())) {
      ids.append(QString::fromStdString(entry["id"].get<std::string>()));
    }
    return ids;
  }

  [[nodiscard]] static servers::Server server(const QString& id = QStringLiteral("worker-fra-001")) {
    servers::Server s;
    s.id = id;
    s.country = QStringLiteral("Germany");
    s.countryCode = QStringLiteral("DE");
    s.city = QStringLiteral("Frankfurt");
    s.latency = 12;
    return s;
  }

  void connect(const QString& id = QStringLiteral("worker-fra-001")) {
    bloc->add(ConnectVpn{server(id), kCode, false});
  }

  bool connectFully(const QString& id = QStringLiteral("worker-fra-001")) {
    connect(id);
    return until([this] { return in<VpnConnected>(); });
  }

  testing::BackendFixture backend;
  time::ScopedGlobalClock global{backend.clock};
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<app::SessionRegistryService> registry;
  std::shared_ptr<KillSwitchSettingsService> killSwitch;
  // The holder's block-mode control; the plugin's when empty.
  std::shared_ptr<KillSwitchPort> killSwitchPort;
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>(backend.clock);
  channels::PluginHost host;
  KillSwitchRecorder recorder;
  std::unique_ptr<VpnConnectionBloc> bloc;
  async::Subscription subscription;
  std::vector<VpnState> states;
  QStringList errors;
};

}  // namespace zelk::vpn::test
