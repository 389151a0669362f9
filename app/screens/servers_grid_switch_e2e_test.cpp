// The desktop grid against the real holders and the stand-ins: connected to A, pressing
// B's connect leaves exactly one tunnel and one backend session, A's ended.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/core/api/api_client.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/api/network_transport.h"
#include "app/core/di/di_initializer.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers_screen.h"
#include "app/screens/servers_screen_port.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "plugin/app/method_channel_vevidad_plugin.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/fake_vpn_service/fake_vpn_service_process.h"
#include "testing/support/task_helpers.h"

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const QString kCode = QStringLiteral("ZELK-DEMO-PREMIUM");

// Takes the string by value so that the coroutine's frame owns it; a reference could dangle before
// the task is run.
QCoro::Task<std::optional<QString>> directoryOf(QString dir) { co_return dir; }

// Keeps the event loop turning until the condition holds or the time is up. The condition is asked
// once more at the end, so a change made by the last pass still counts, and it must bear repeated
// calls. A condition that is never true makes this a plain wait with events running.
bool runUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// The names of this process's live child programs, one entry per process.
QStringList childPrograms() {
  QStringList names;
  const auto self = QString::number(::getpid());
  for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    // A process may end between the listing and this open, and many entries of /proc are not
    // processes; both are skipped.
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    const auto text = QString::fromLatin1(stat.readAll());
    // The name may itself hold spaces or brackets, so it runs from the first '(' to the last ')'.
    // In "4321 (sing-box) S 4000 ..." the rest after the name splits into "S", the state, and
    // "4000", the parent's id.
    const auto open = text.indexOf('(');
    const auto close = text.lastIndexOf(')');
    const auto rest = text.mid(close + 2).split(' ');
    // The bounds are tested before the fields are read. A zombie has already exited and merely
    // waits to be reaped, so it does not count as live.
    if (open < 0 || close < 0 || rest.size() < 2 || rest[1] != self || rest[0] == QLatin1String("Z")) {
      continue;
    }
    names.append(text.mid(open + 1, close - open - 1));
  }
  return names;
}

// The tunnel programs that run (not xray's short statistics queries): "xray run ..." and
// "sing-box run ...".
int runningTunnels(const QString& program) {
  // Picks live children by parent id and state as childPrograms does, then looks at their
  // arguments, since the process name alone cannot tell a tunnel from a short query.
  int count = 0;
  const auto self = QString::number(::getpid());
  for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) {
      continue;
    }
    const auto text = QString::fromLatin1(stat.readAll());
    const auto close = text.lastIndexOf(')');
    const auto rest = text.mid(close + 2).split(' ');
    if (close < 0 || rest.size() < 2 || rest[1] != self || rest[0] == QLatin1String("Z")) {
      continue;
    }
    // The arguments are separated by NUL bytes: "/tmp/d/xray", "run", ... counts for "xray", while
    // the same program with another first argument does not. An empty command line splits into one
    // empty piece and fails the size test.
    const auto args = cmdline.readAll().split('\0');
    if (args.size() >= 2 && QFileInfo(QString::fromLocal8Bit(args[0])).fileName() == program && args[1] == "run") {
      ++count;
    }
  }
  return count;
}

// Blocks for up to 300 ms. A refused connection and a timeout both give false, and the socket
// closes on return.
bool portAccepts(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  return socket.waitForConnected(300);
}

// Runs the app's real container and blocs against a fake backend, a fake service and fake tunnel
// programs in a temporary directory. SetUp ends signed in with the server list requested but not
// awaited, so a test has to wait for both blocs before using them.
class ServersGridSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path();
    // Checked before anything starts, so that a listener left by another process stops the test
    // here instead of confusing the tunnel later.
    ASSERT_FALSE(portAccepts(10808)) << "the local SOCKS port is taken";
    // The link names matter: runningTunnels compares the file name in the command line with "xray"
    // and "sing-box".
    ASSERT_TRUE(QFile::link(ZELK_FAKE_XRAY, dir + "/xray"));
    ASSERT_TRUE(QFile::link(ZELK_FAKE_SINGBOX, dir + "/sing-box"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json",
                            dir + "/tun.json"));
    // QFile::copy carries the source's permissions over, so a read-only source would leave a copy
    // that cannot be written.
    QFile::setPermissions(dir + "/tun.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QString error;
    // A longer list than the demo's, through the stand-in's knob.
    ::setenv("ZELK_FAKE_SERVER_COUNT", "12", 1);
    // The server count has to be in the environment by now, because a child process receives its
    // environment when it is launched.
    ASSERT_TRUE(backend.start(false, &error)) << error.toStdString();
    ASSERT_TRUE(service.start());
    ::setenv("ZELK_PIPE_DIR", service.directory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
    host.load(QString::fromUtf8(ZELK_VPN_PLUGIN_PATH));
    plugin::MethodChannelVeviDadPlugin::registerWith(host);

    app::DependencyOptions options;
    // Both stores live in memory and are also held by the fixture, which lets the test read what
    // the app wrote to the preferences.
    options.core.secureStore = secureStore;
    options.core.preferences = preferences;
    api::ApiClientSettings api;
    api.origin = backend.origin();
    // The fake backend's own authority joins the roots, so its certificate can be verified over
    // TLS.
    api.extraRoots = api::NetworkTransport::loadRoots(testing::FakeBackend::caFile());
    options.core.apiSettings = api;
    options.core.connectivity = std::make_shared<api::FixedConnectivity>();
    v2ray::V2rayClientSettings tunnel;
    // The tunnel clients and the service are both pointed at the temporary directory, where the
    // links are. The lambdas copy the path, so they do not depend on the fixture's member.
    tunnel.executableDirectory = [d = dir] { return directoryOf(d); };
    options.vpn.tunnelClients = vpn::V2rayTunnelClient::factory(tunnel);
    options.vpn.service.executableDirectory = [d = dir] { return directoryOf(d); };
    // The locator is shared by the whole process, so registrations from an earlier test must go
    // before new ones are made.
    di::ServiceLocator::instance().reset();
    testing::runTask(app::configureDependencies(options));

    auto& locator = di::ServiceLocator::instance();
    // Signed in as a user would be: the screens take the code from the container's holder.
    auto auth = locator.get<auth::AuthBloc>();
    auth->add(auth::ValidateAccessCode{kCode});
    ASSERT_TRUE(runUntil([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 15000));
    vpnBloc = locator.get<vpn::VpnConnectionBloc>();
    // Made here, unlike the VPN bloc, which comes from the container. It takes the container's
    // selection bloc and the same preferences as the rest of the app.
    serverBloc = std::make_shared<servers::ServerBloc>(locator.get<servers::ServerService>(),
                                                       locator.get<servers::ServerSelectionBloc>(), preferences);
    serverBloc->add(servers::LoadServers{});
  }

  void TearDown() override {
    // The screen goes first, since its port holds both blocs that are closed below.
    window.reset();
    ::unsetenv("ZELK_FAKE_SERVER_COUNT");
    // googletest runs TearDown even after a fatal failure in SetUp, so either bloc may still be
    // null.
    if (serverBloc) {
      serverBloc->close();
    }
    if (vpnBloc) {
      vpnBloc->close();
    }
    // The tunnel programs get time to end while the event loop and the container still exist. The
    // result is ignored: running out of time only ends the wait.
    runUntil([] { return runningTunnels(QStringLiteral("xray")) + runningTunnels(QStringLiteral("sing-box")) == 0; },
             8000);
    vpnBloc.reset();
    serverBloc.reset();
    // The fixture's own references are dropped before this, so they do not keep the blocs alive
    // beyond the container.
    di::ServiceLocator::instance().reset();
    // The attachment is static, whereas the host is a member that dies with the fixture.
    plugin::VeviDadPlugin::attach(nullptr);
    QCoreApplication::processEvents();
  }

  // Gives the position in the bloc's list, which the test also uses as the grid's button index;
  // this relies on the grid keeping the list's order. An unknown id gives -1, and the list must
  // already be loaded.
  [[nodiscard]] int indexOf(const QString& id) const {
    const auto& list = *serverBloc->state().servers();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      if (list[i].id == id) {
        return i;
      }
    }
    return -1;
  }

  // Declared first and so destroyed last: the directory is removed only after the backend and the
  // service are gone.
  QTemporaryDir tmp;
  QString dir;
  testing::FakeBackend backend;
  testing::FakeVpnService service;
  channels::PluginHost host;
  std::shared_ptr<storage::MemorySecureStore> secureStore = std::make_shared<storage::MemorySecureStore>();
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<vpn::VpnConnectionBloc> vpnBloc;
  std::shared_ptr<servers::ServerBloc> serverBloc;
  std::unique_ptr<QWidget> window;
};

TEST_F(ServersGridSwitchTest, PressingBsConnectWhileOnALeavesOneTunnelAndOneSession) {
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 5000));
  ASSERT_TRUE(runUntil([this] { return serverBloc->state().servers()->size() >= 4; }, 10000));

  window = std::make_unique<QWidget>();
  window->resize(1440, 900);
  auto port = std::make_shared<BlocServersScreenPort>(serverBloc, vpnBloc);
  auto* screen = new ServersScreen(port, window.get());
  screen->setGeometry(0, 0, 1440, 900);
  window->show();
  QCoreApplication::processEvents();
  // The grid is used from here on, so the 1440-wide window must really have taken the desktop
  // layout.
  ASSERT_TRUE(screen->isDesktopBranch());
  auto* grid = screen->grid();

  // Two servers with room (the demo's New York one is full).
  const auto& list = *serverBloc->state().servers();
  QStringList listed;
  for (const auto& server : list) {
    listed << server.id;
  }
  ASSERT_GE(indexOf(QStringLiteral("worker-fra-001")), 0)
      << listed.join(",").toStdString() << " " << backend.requestsTo(QStringLiteral("/api/v1/servers")).dump();
  // A copy, like b below, because selecting a server replaces the state that list refers into.
  const servers::Server a = list[indexOf(QStringLiteral("worker-fra-001"))];
  std::optional<servers::Server> other;
  for (const auto& server : list) {
    // Only the first match is kept; later ones find other already set.
    if (server.id.startsWith(QLatin1String("worker-gen-")) && !other) {
      other = server;
    }
  }
  ASSERT_TRUE(other) << listed.join(",").toStdString();
  const servers::Server b = *other;
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->buttonRect(indexOf(a.id)).center().toPoint());
  // No events are processed after the click, so the press itself must have moved the bloc to
  // connecting.
  ASSERT_TRUE(std::holds_alternative<vpn::VpnConnecting>(vpnBloc->state()));
  // An error ends the wait as well, so a failed connection is reported by the next assertion at
  // once and not after 40 seconds.
  ASSERT_TRUE(runUntil(
      [this] {
        return std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()) ||
               std::holds_alternative<vpn::VpnError>(vpnBloc->state());
      },
      40000));
  ASSERT_TRUE(std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()));
  // Copied because the switch replaces the bloc's state, and A's session id is still needed for
  // the checks at the backend and in the registry.
  const auto onA = std::get<vpn::VpnConnected>(vpnBloc->state());
  EXPECT_EQ(onA.server.id, a.id);
  EXPECT_EQ(serverBloc->state().selectedServer()->id, a.id);

  // B's card offers connect while the tunnel to A is up.
  ASSERT_NE(grid->card(b.id), nullptr);
  EXPECT_FALSE(grid->card(b.id)->isConnected());
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->buttonRect(indexOf(b.id)).center().toPoint());
  // The selection follows the press immediately, before the new tunnel is up.
  EXPECT_EQ(serverBloc->state().selectedServer()->id, b.id);
  ASSERT_TRUE(runUntil(
      [this, &b] {
        // Being connected is not enough here: just after the press the state may still be the
        // connection to A. The server's id tells the two apart. Unlike the first wait, this one
        // does not stop at an error.
        const auto* connected = std::get_if<vpn::VpnConnected>(&vpnBloc->state());
        return connected && connected->server.id == b.id;
      },
      40000));
  const auto onB = std::get<vpn::VpnConnected>(vpnBloc->state());
  // A new session id shows that B got a session of its own and did not take over A's.
  EXPECT_NE(onB.sessionId, onA.sessionId);

  // Exactly one of each tunnel program.
  ASSERT_TRUE(runUntil(
      [] { return runningTunnels(QStringLiteral("xray")) == 1 && runningTunnels(QStringLiteral("sing-box")) == 1; },
      8000))
      << childPrograms().join(",").toStdString();
  // And it stays so: nothing of A's tunnel comes back late.
  runUntil([] { return false; }, 1500);
  // Counted again after a full 1.5 seconds of running events, to catch a late restart that the
  // first count would miss.
  EXPECT_EQ(runningTunnels(QStringLiteral("xray")), 1);
  EXPECT_EQ(runningTunnels(QStringLiteral("sing-box")), 1);
  // A's session was ended at the backend, B's was not; the registry lists only B's.
  EXPECT_TRUE(runUntil(
      [&] {
        // The request may arrive after B is connected, hence the wait. Repeated requests for the
        // same session also pass.
        return backend.requestsTo(QStringLiteral("/api/v1/sessions/%1/terminate").arg(onA.sessionId)).size() >= 1;
      },
      8000));
  EXPECT_TRUE(backend.requestsTo(QStringLiteral("/api/v1/sessions/%1/terminate").arg(onB.sessionId)).empty());
  EXPECT_TRUE(runUntil(
      [&] {
        // The stored text is searched as it stands, without parsing. A missing entry reads as an
        // empty list, which lacks B's id and so keeps the wait going.
        const auto text = preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or("[]");
        return QString::fromStdString(text.toStdString()).contains(onB.sessionId) &&
               !QString::fromStdString(text.toStdString()).contains(onA.sessionId);
      },
      5000))
      << preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or("").toStdString();

  // B's button now disconnects; afterwards no tunnel program is left.
  runUntil([&] { return grid->card(b.id) && grid->card(b.id)->isConnected(); }, 2000);
  // The same button connects and disconnects, so the wait above lets the card catch up with the
  // bloc before the press.
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->buttonRect(indexOf(b.id)).center().toPoint());
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 10000));
  EXPECT_TRUE(runUntil(
      [] {
        // Looks at every live child by name, not just those started with "run", so a lingering
        // query counts as well. The link names and the names of the fakes are both checked, since
        // either would be a leftover.
        const auto programs = childPrograms();
        return !programs.contains("xray") && !programs.contains("sing-box") && !programs.contains("fake_xray") &&
               !programs.contains("fake_singbox");
      },
      5000));
}

}  // namespace
}  // namespace zelk::screens
