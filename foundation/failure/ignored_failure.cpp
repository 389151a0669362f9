/*
 * Writes failures that get no further handling to one logging category: dropped ones at info
 * level, escaped ones as warnings, both worded by textOf(), which also accepts an empty pointer.
 */
#include "foundation/failure/ignored_failure.h"

#include "foundation/failure/failure_text.h"

namespace zelk::failure {

Q_LOGGING_CATEGORY(lcIgnored, "zelk.ignored")

void ignore(const QString& context, const std::exception_ptr& error) {
  qCInfo(lcIgnored).noquote() << context << "failed, ignored:" << textOf(error);
}

void reportEscaped(const QString& context, const std::exception_ptr& error) {
  qCWarning(lcIgnored).noquote() << context << "failed and nobody awaited it:" << textOf(error);
}

}  // namespace zelk::failure
