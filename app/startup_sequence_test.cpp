#include "app/startup_sequence.h"
#include "testing/support/task_helpers.h"

#include <QTimer>

#include <coroutine>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelk::app {
namespace {

// Waits one turn of the event loop, so an awaited step really suspends.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QTimer::singleShot(0, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

QCoro::Task<> turn() { co_await NextTurn{}; }

// Records each step as it starts and as it ends; the started-only steps finish later.
class RecordingSteps final : public StartupSteps {
 public:
  QStringList log;
  QString failAt;
  std::vector<std::function<void()>> background;

  void initLocalization() override { log << "initLocalization"; }
  QCoro::Task<> initCachedLocale() override { co_await awaited("initCachedLocale"); }
  void initWindowManager() override { log << "initWindowManager"; }
  QSizeF initialWindowSize() override {
    log << "initialWindowSize";
    return {900, 950.4};
  }
  QCoro::Task<> prepareWindow(QSizeF size) override {
    co_await awaited("prepareWindow");
    EXPECT_EQ(size, QSizeF(900, 950.4));
  }
  void startAfterReady() override { started("afterReady"); }
  void installBlocObserver() override { log << "installBlocObserver"; }
  QCoro::Task<> configureDependencies() override { co_await awaited("configureDependencies"); }
  void startOrphanedSessionCleanup() override { started("orphanedSessionCleanup"); }
  QCoro::Task<> sanitizeSettings() override { co_await awaited("sanitizeSettings"); }
  QCoro::Task<> initTvDetection() override { co_await awaited("initTvDetection"); }
  void addCheckAuthStatus() override { started("checkAuthStatus"); }
  QCoro::Task<QString> determineInitialRoute() override {
    co_await awaited("determineInitialRoute");
    co_return QStringLiteral("/access-code");
  }
  QCoro::Task<> firstFrameShown() override { co_await awaited("firstFrameShown"); }
  void initFonts() override { log << "initFonts"; }
  void startViewTree() override { log << "startViewTree"; }
  void subscribeTrayToBridge() override { log << "subscribeTrayToBridge"; }
  QCoro::Task<> setupTray() override { co_await awaited("setupTray"); }
  void bindTrayToVpnStatus() override { log << "bindTrayToVpnStatus"; }

 private:
  QCoro::Task<> awaited(QString name) {
    log << name;
    co_await turn();
    if (name == failAt) {
      throw std::runtime_error(("registration failed in " + name).toStdString());
    }
    log << name + " done";
  }
  // Work that goes on beside the later steps; it ends when the test lets it.
  void started(const QString& name) {
    log << name;
    background.push_back([this, name] { log << name + " done"; });
  }
};

const QStringList kFullOrder = {
    "initLocalization",
    "initCachedLocale",
    "initCachedLocale done",
    "initWindowManager",
    "initialWindowSize",
    "prepareWindow",
    "prepareWindow done",
    "afterReady",
    "installBlocObserver",
    "configureDependencies",
    "configureDependencies done",
    "orphanedSessionCleanup",
    "sanitizeSettings",
    "sanitizeSettings done",
    "initTvDetection",
    "initTvDetection done",
    "checkAuthStatus",
    // The read of the route goes on while the first frame is drawn; the faces come after it.
    "determineInitialRoute",
    "firstFrameShown",
    "determineInitialRoute done",
    "firstFrameShown done",
    "initFonts",
    "startViewTree",
    "subscribeTrayToBridge",
    "setupTray",
    "setupTray done",
    "bindTrayToVpnStatus",
};

TEST(StartupSequenceTest, StepsRunInOrderAndTheStartedOnesDoNotHoldTheRestUp) {
  RecordingSteps steps;
  testing::runTask(StartupSequence::runSteps(steps));
  EXPECT_EQ(steps.log, kFullOrder);
  // The three pieces of background work are still running when the sequence has ended.
  ASSERT_EQ(steps.background.size(), 3u);
  for (auto& finish : steps.background) {
    finish();
  }
  EXPECT_EQ(steps.log.mid(kFullOrder.size()),
            (QStringList{"afterReady done", "orphanedSessionCleanup done", "checkAuthStatus done"}));
}

TEST(StartupSequenceTest, AFailingRegistrationStopsTheLaterSteps) {
  RecordingSteps steps;
  steps.failAt = QStringLiteral("configureDependencies");
  testing::runTask(StartupSequence::run(steps));
  const auto failedAt = kFullOrder.indexOf("configureDependencies");
  EXPECT_EQ(steps.log, kFullOrder.mid(0, failedAt + 1)) << "the window stays without a view tree or tray";

  RecordingSteps direct;
  direct.failAt = QStringLiteral("sanitizeSettings");
  EXPECT_THROW(testing::runTask(StartupSequence::runSteps(direct)), std::runtime_error);
  EXPECT_FALSE(direct.log.contains("startViewTree"));

  // A route that cannot be read still fails the start once the first frame is drawn.
  RecordingSteps route;
  route.failAt = QStringLiteral("determineInitialRoute");
  EXPECT_THROW(testing::runTask(StartupSequence::runSteps(route)), std::runtime_error);
  EXPECT_TRUE(route.log.contains("firstFrameShown done"));
  EXPECT_FALSE(route.log.contains("startViewTree"));
}

}  // namespace
}  // namespace zelk::app
