/*
 * Checks that quitting finishes once and in time, whatever the engine does. The first two tests
 * use a shutdown that hangs and a container without an engine; the fixture's tests quit from a
 * live connection, once with a working kill switch and once with a silent one. They all wait for
 * the finished signal, and the timed ones compare the elapsed time with the limit.
 */
#include "app/application_exit.h"
#include "testing/support/engine_fixture.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"

#include <QSignalSpy>
#include <QTest>

#include <coroutine>

namespace zelk::app {
namespace {

// Resumed only by the test, at its end: a shutdown that hangs.
struct Forever {
  // Points at the test's own variable, so the handle stays reachable after the coroutine has
  // suspended.
  std::coroutine_handle<>* parked;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const noexcept { *parked = handle; }
  void await_resume() const noexcept {}
};

TEST(ApplicationExitTest, AHangingShutdownIsCutOffAtTheLimitAndTheWindowGoes) {
  // On the heap because the exit path deletes it; the QPointer turns null when that happens.
  QPointer<QWidget> window = new QWidget;
  window::WindowManager windows(window);
  windows.setPreventClose(true);
  int shutdowns = 0;
  std::coroutine_handle<> parked;
  ApplicationExit exit([&shutdowns, &parked]() -> QCoro::Task<> {
    ++shutdowns;
    co_await Forever{&parked};
  });
  exit.setWindowManager(&windows);
  exit.setLimit(std::chrono::milliseconds(300));
  QSignalSpy finished(&exit, &ApplicationExit::finished);
  windows.show();

  QElapsedTimer timer;
  timer.start();
  exit.quit();
  exit.quit();
  EXPECT_TRUE(exit.isQuitting());
  EXPECT_TRUE(window) << "the window stays until the engine is done";
  ASSERT_TRUE(finished.wait(3000));
  // Ten milliseconds under the 300 limit leave room for timer rounding.
  EXPECT_GE(timer.elapsed(), 290);
  EXPECT_EQ(shutdowns, 1) << "a second quit joins the first";
  // Delivers deletions still queued, so the null check does not depend on how far the loop got.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(finished.count(), 1);

  // An engine that answers after all changes nothing, and its coroutines end.
  ASSERT_TRUE(parked);
  // The resumed shutdown leads to _finish() a second time, which returns at once because _done is
  // set.
  parked.resume();
  QCoreApplication::processEvents();
  EXPECT_EQ(finished.count(), 1);
}

TEST(ApplicationExitTest, WithoutAnEngineItEndsAtOnce) {
  // An empty container makes the default engineShutdown() return without awaiting anything.
  di::ServiceLocator::instance().reset();
  ApplicationExit exit;
  QSignalSpy finished(&exit, &ApplicationExit::finished);
  exit.quit();
  // The signal may already have come inside quit(), and wait() sees only later ones, so the count
  // is checked first.
  EXPECT_TRUE(finished.count() == 1 || finished.wait(1000));
}

class QuitWhileConnected : public testing::EngineFixture {
 protected:
  void connect() {
    ASSERT_TRUE(waitForState([](const auto& s) { return std::holds_alternative<vpn::VpnDisconnected>(s); }, 5000));
    bloc->add(vpn::ConnectVpn{servers::fromServerInfo(frankfurt()), testing::kDemoCode, false});
    ASSERT_TRUE(waitForState([](const auto& s) { return std::holds_alternative<vpn::VpnConnected>(s); }, 40000));
    ASSERT_TRUE(testing::tunnelProgramsRunning());
  }
};

TEST_F(QuitWhileConnected, LeavesNoChildProgramAndPutsTheKillSwitchBack) {
  connect();
  // Read while still connected: std::get throws once the state holds another type.
  const QString terminate =
      QStringLiteral("/api/v1/sessions/%1/terminate").arg(std::get<vpn::VpnConnected>(bloc->state()).sessionId);
  // Connecting may have sent commands too; only a larger count shows that quitting sent one.
  const auto killSwitchBefore = serviceKillSwitchCommands().size();
  QPointer<QWidget> window = new QWidget;
  window::WindowManager windows(window);
  ApplicationExit exit;
  exit.setWindowManager(&windows);
  QSignalSpy finished(&exit, &ApplicationExit::finished);
  QElapsedTimer timer;
  timer.start();
  exit.quit();
  ASSERT_TRUE(finished.wait(8000));
  // The default limit of 5000 ms plus half a second; the longer wait above lets a late finish be
  // measured here.
  EXPECT_LT(timer.elapsed(), 5500);
  // Killed by now; a sanitized program can take a moment to be reaped on a loaded machine.
  EXPECT_TRUE(QTest::qWaitFor([] { return !testing::tunnelProgramsRunning(); }, 5000))
      << testing::childPrograms().join(",").toStdString();
  const auto commands = serviceKillSwitchCommands();
  ASSERT_GT(commands.size(), killSwitchBefore);
  EXPECT_TRUE(commands.back()) << "the stored setting is on";
  EXPECT_EQ(backend.requestsTo(terminate).size(), 0u) << "quitting ends no backend session";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

// The kill-switch call goes to a native side that never answers: quitting still ends in time.
TEST_F(QuitWhileConnected, AKillSwitchCallThatNeverAnswersDoesNotHoldTheExit) {
  // Connects before the plugin is swapped, so that connecting still gets its kill-switch answers.
  connect();
  // Keeps each result object alive, neither answered nor dropped. Declared before the host, it
  // outlives the handler that refers to it.
  std::vector<std::unique_ptr<channels::native::MethodResult>> unanswered;
  channels::PluginHost silent;
  silent.registerPlugin([&unanswered](ZelkPluginRegistrar* handle) {
    auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
    channels::native::MethodChannel(registrar->messenger(), plugin::VeviDadPlugin::kMethodChannel)
        .SetMethodCallHandler(
            [&unanswered](const channels::native::MethodCall&, std::unique_ptr<channels::native::MethodResult> result) {
              unanswered.push_back(std::move(result));
            });
  });
  plugin::MethodChannelVeviDadPlugin::registerWith(silent);

  // No window manager is set, so _finish() emits the signal and ends the loop without waiting for
  // a window's deletion.
  ApplicationExit exit;
  exit.setLimit(std::chrono::milliseconds(1500));
  QSignalSpy finished(&exit, &ApplicationExit::finished);
  QElapsedTimer timer;
  timer.start();
  exit.quit();
  ASSERT_TRUE(finished.wait(6000));
  EXPECT_GE(timer.elapsed(), 1400) << "it waited for the kill switch up to the limit";
  EXPECT_FALSE(unanswered.empty()) << "the kill switch was asked for";
  EXPECT_TRUE(QTest::qWaitFor([] { return !testing::tunnelProgramsRunning(); }, 5000))
      << "the programs stop before the kill switch is asked for";
  // Puts the fixture's host back before the silent one is destroyed at the end of this scope.
  plugin::MethodChannelVeviDadPlugin::registerWith(pluginHost());
}

}  // namespace
}  // namespace zelk::app
