#pragma once

#include <QString>

#include <exception>

namespace zelk::failure {

// A failure kind that words itself, such as the backend client's and the tunnel service's
// errors: its fields may change after it was thrown, so its text is made when asked for.
class DescribedFailure : public std::exception {
 public:
  // The whole text for logs, e.g. "ApiException: <message> (code: 503)".
  [[nodiscard]] virtual QString toString() const = 0;
  // The message alone, for a text that adds its own frame; the whole text unless a kind has one.
  [[nodiscard]] virtual QString messageText() const { return toString(); }
};

// The text of a failure for logs and messages: a described kind's toString(), otherwise what().
[[nodiscard]] QString textOf(const std::exception& error);
// The same for a caught failure: "unknown error" for one that is no std::exception, "no error" for none.
[[nodiscard]] QString textOf(const std::exception_ptr& error);
// A described kind's message alone, otherwise the same as textOf.
[[nodiscard]] QString messageOf(const std::exception_ptr& error);

}  // namespace zelk::failure
