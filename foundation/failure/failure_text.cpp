/*
 * Turns an exception into a QString: a DescribedFailure supplies its own text, other standard
 * exceptions give what() read as UTF-8, and a null pointer or a foreign type gets a fixed phrase.
 */
#include "foundation/failure/failure_text.h"

namespace zelk::failure {

QString textOf(const std::exception& error) {
  if (const auto* described = dynamic_cast<const DescribedFailure*>(&error)) {
    return described->toString();
  }
  return QString::fromUtf8(error.what());
}

QString textOf(const std::exception_ptr& error) {
  if (!error) {
    return QStringLiteral("no error");
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return textOf(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString messageOf(const std::exception_ptr& error) {
  if (!error) {
    return textOf(error);
  }
  try {
    std::rethrow_exception(error);
  } catch (const DescribedFailure& e) {
    return e.messageText();
  } catch (...) {
    // Inside the handler, current_exception() still refers to the rethrown error.
    return textOf(std::current_exception());
  }
}

}  // namespace zelk::failure
