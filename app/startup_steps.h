#pragma once

#include <QCoroTask>
#include <QSizeF>
#include <QString>

namespace zelk::app {

// The steps of the application's start, one member each, so the order can be checked
// apart from what each step does. The void members marked "not awaited" start work that
// runs on beside the later steps.
class StartupSteps {
 public:
  virtual ~StartupSteps() = default;

  // The texts and the screens' language.
  virtual void initLocalization() = 0;
  virtual QCoro::Task<> initCachedLocale() = 0;
  virtual void initWindowManager() = 0;
  [[nodiscard]] virtual QSizeF initialWindowSize() = 0;
  // Restores, sizes and centres the window and sets its minimum size.
  virtual QCoro::Task<> prepareWindow(QSizeF size) = 0;
  // Not awaited: maximisable, resizable, the maximum size, show, focus.
  virtual void startAfterReady() = 0;
  virtual void installBlocObserver() = 0;
  virtual QCoro::Task<> configureDependencies() = 0;
  // Not awaited.
  virtual void startOrphanedSessionCleanup() = 0;
  virtual QCoro::Task<> sanitizeSettings() = 0;
  virtual QCoro::Task<> initTvDetection() = 0;
  // Not awaited: the check runs in the state holder.
  virtual void addCheckAuthStatus() = 0;
  virtual QCoro::Task<QString> determineInitialRoute() = 0;
  // Completes once the window has drawn its first frame, or soon after if it draws none.
  virtual QCoro::Task<> firstFrameShown() = 0;
  // The program's faces and its font: read after the first frame, which shows no text, and
  // before the view tree, whose screens do.
  virtual void initFonts() = 0;
  virtual void startViewTree() = 0;
  virtual void subscribeTrayToBridge() = 0;
  virtual QCoro::Task<> setupTray() = 0;
  virtual void bindTrayToVpnStatus() = 0;
};

}  // namespace zelk::app
