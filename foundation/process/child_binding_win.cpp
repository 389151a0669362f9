/*
 * Starts a child suspended, then passes its handles to the job code that binds and resumes it. The
 * two steps share one dynamic property on the QProcess: the address of the PROCESS_INFORMATION
 * that CreateProcess fills in. So prepare() must come before the start and adopt() after it;
 * without adopt() the child stays suspended.
 */
#include "foundation/process/child_binding.h"

#include "foundation/process/child_job_win.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QVariant>

Q_LOGGING_CATEGORY(lcChildBinding, "zelk.process.binding")

namespace zelk::process {

namespace {

// Where Qt keeps the child's process and thread handles while it runs.
constexpr auto kProcessInformation = "zelk.processInformation";

}  // namespace

void ChildBinding::prepare(QProcess& process) {
  QProcess* const target = &process;
  process.setCreateProcessArgumentsModifier([target](QProcess::CreateProcessArguments* arguments) {
    arguments->flags |= win::kBoundChildFlags;
    target->setProperty(kProcessInformation,
                        QVariant::fromValue(reinterpret_cast<quintptr>(arguments->processInformation)));
  });
}

void ChildBinding::adopt(QProcess& process) {
  const auto* information =
      reinterpret_cast<PROCESS_INFORMATION*>(process.property(kProcessInformation).value<quintptr>());
  // Without prepare() the property is unset and reads as 0, hence null.
  if (information == nullptr || information->hThread == nullptr) {
    return;
  }
  if (const DWORD error = win::bindAndRelease(information->hProcess, information->hThread); error != 0) {
    qCWarning(lcChildBinding) << "could not bind child" << process.processId() << "to this process:" << error;
  }
}

}  // namespace zelk::process
