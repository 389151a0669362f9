/*
 * Supplies server lists, ready-made states and a recording port, so that a screen can be driven
 * without a backend or a tunnel. A test pushes a state through the port's setters, which store it
 * and then broadcast it to the listeners. Intents coming back from the screen are only appended to
 * public vectors: they change no state, so the test must push the resulting state itself. Running
 * flush between steps lets queued events and deferred deletions take effect.
 */
#pragma once

#include "app/screens/servers/servers_screen_port.h"
#include "foundation/async/broadcast.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <variant>
#include <vector>

namespace zelk::screens::testing {

// A server as the backend would list it.
inline servers::Server server(const char* id, const char* code, const char* city, int latency = 40,
                              bool favourite = false, std::optional<QString> publicIp = std::nullopt) {
  servers::Server s;
  s.id = QString::fromLatin1(id);
  s.countryCode = QString::fromLatin1(code);
  // The country name repeats the code. Only the city is read as UTF-8, so it alone may hold
  // characters beyond Latin-1.
  s.country = QString::fromLatin1(code);
  s.city = QString::fromUtf8(city);
  s.latency = latency;
  s.isFavorite = favourite;
  s.publicIp = std::move(publicIp);
  return s;
}

// The selected server is not checked against the list, so a state with a selection missing from
// its list can be built too.
inline servers::ServerState stateOf(std::vector<servers::Server> list, std::optional<servers::Server> selected = {}) {
  servers::ServerState state(std::move(selected));
  return state.copyWith(std::make_shared<const std::vector<servers::Server>>(std::move(list)));
}

// The result depends on n alone, and zero gives an empty list. Codes repeat every 8 entries and
// latencies every 90: entry 95 is srv-95 with code JP (95 % 8 = 7), latency 10 + 5 = 15 and city
// "City 95".
inline std::vector<servers::Server> manyServers(int n) {
  static const char* codes[] = {"DE", "NL", "FI", "SE", "US", "GB", "FR", "JP"};
  std::vector<servers::Server> list;
  for (int i = 0; i < n; ++i) {
    const QByteArray id = "srv-" + QByteArray::number(i);
    list.push_back(server(id.constData(), codes[i % 8], "City", 10 + i % 90));
    list.back().city = QStringLiteral("City %1").arg(i);
  }
  return list;
}

// The port with states set by the test and every intent recorded.
class FakeServersPort final : public ServersScreenPort {
 public:
  [[nodiscard]] const servers::ServerState& serverState() const override { return _server; }
  [[nodiscard]] const vpn::VpnState& vpnState() const override { return _vpn; }
  [[nodiscard]] async::Subscription onServerState(std::function<void(const servers::ServerState&)> cb) override {
    return _serverStates.listen(std::move(cb));
  }
  [[nodiscard]] async::Subscription onVpnState(std::function<void(const vpn::VpnState&)> cb) override {
    return _vpnStates.listen(std::move(cb));
  }
  void addServerEvent(servers::ServerEvent event) override { serverEvents.push_back(std::move(event)); }
  void addVpnEvent(vpn::VpnEvent event) override { vpnEvents.push_back(std::move(event)); }
  [[nodiscard]] QString accessCode() const override { return code; }
  // Reports success whatever the tab, so a caller's path for a refused switch is not exercised.
  bool showTab(const QWidget*, int tab) override {
    tabs.push_back(tab);
    return true;
  }

  void setServerState(servers::ServerState state) {
    // Stored before the broadcast, so a listener that reads serverState() from its callback sees
    // the new state. An equal state is broadcast again, as nothing compares them.
    _server = std::move(state);
    _serverStates.add(_server);
  }
  void setVpnState(vpn::VpnState state) {
    _vpn = std::move(state);
    _vpnStates.add(_vpn);
  }
  // Forgets the recorded intents only; the states, the access code and the subscriptions stay.
  void clear() {
    serverEvents.clear();
    vpnEvents.clear();
    tabs.clear();
  }

  QString code = QStringLiteral("ZELK-TEST-CODE");
  std::vector<servers::ServerEvent> serverEvents;
  std::vector<vpn::VpnEvent> vpnEvents;
  std::vector<int> tabs;

 private:
  servers::ServerState _server;
  vpn::VpnState _vpn = vpn::VpnDisconnected{};
  async::Broadcast<servers::ServerState> _serverStates;
  async::Broadcast<vpn::VpnState> _vpnStates;
};

inline vpn::VpnConnected connectedTo(const servers::Server& server, bool useTor = false,
                                     std::optional<QString> assigned = std::nullopt) {
  vpn::VpnConnected state;
  state.server = server;
  // The session id is fixed, so two states built here differ in server but not in session.
  state.sessionId = QStringLiteral("session-1");
  state.useTor = useTor;
  state.assignedIp = std::move(assigned);
  return state;
}

inline void flush() {
  QCoreApplication::processEvents();
  // processEvents does not carry out a deleteLater() requested outside a running event loop, so
  // those deletions are sent explicitly, for all receivers. The last pass handles what the
  // destructors queued.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace zelk::screens::testing
