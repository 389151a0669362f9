#include "foundation/shutdown/termination_signals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace zelk::shutdown {
namespace {

std::function<void()>* g_onTerminate = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { (*g_onTerminate)(); }, Qt::QueuedConnection);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void installTerminationHandler(std::function<void()> onTerminate) {
  if (g_onTerminate != nullptr) {
    return;
  }
  g_onTerminate = new std::function<void()>(std::move(onTerminate));
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace zelk::shutdown
