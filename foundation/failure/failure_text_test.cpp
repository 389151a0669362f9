/*
 * Checks how a failure is turned into text, by throwing small sample failures and reading them
 * back. A table row builds an exception pointer through thrown(), and the parameterized test
 * compares both the whole text and the message alone with the row. A separate test goes through
 * the std::exception overload to show that the text follows later changes of the fields.
 */
#include "foundation/failure/failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace zelk::failure {
namespace {

// A kind whose fields are read when its text is asked for, as the backend client's are.
class CodedFailure : public DescribedFailure {
 public:
  CodedFailure(QString message_, QString code_) : message(std::move(message_)), code(std::move(code_)) {}
  QString message;
  QString code;
  QString toString() const override { return QStringLiteral("CodedFailure: %1 (code: %2)").arg(message, code); }
  QString messageText() const override { return message; }
  // Differs from toString(), so a text taken from what() would fail the comparison.
  const char* what() const noexcept override { return "stale what"; }
};

// Leaves messageText() to the base class, so its message is the whole text.
class PlainDescribed : public DescribedFailure {
 public:
  QString toString() const override { return QStringLiteral("PlainDescribed: whole"); }
};

struct TextCase {
  const char* label;
  // A factory, so the exception is thrown while the test body runs and not while the table is
  // built.
  std::function<std::exception_ptr()> make;
  const char* text;
  const char* message;
};

// Throws by the concrete type E, so nothing is sliced to std::exception and an int works as well.
template <typename E>
std::exception_ptr thrown(E error) {
  try {
    throw error;
  } catch (...) {
    return std::current_exception();
  }
}

class FailureTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FailureTextTest, WordsEveryKind) {
  const auto& c = GetParam();
  const auto error = c.make();
  EXPECT_EQ(textOf(error), QString::fromUtf8(c.text));
  EXPECT_EQ(messageOf(error), QString::fromUtf8(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureTextTest,
    ::testing::Values(TextCase{"std", [] { return thrown(std::runtime_error("disk full")); }, "disk full", "disk full"},
                      TextCase{"described",
                               [] { return thrown(CodedFailure(QStringLiteral("refused"), QStringLiteral("E1"))); },
                               "CodedFailure: refused (code: E1)", "refused"},
                      TextCase{"describedWithoutMessage", [] { return thrown(PlainDescribed()); },
                               "PlainDescribed: whole", "PlainDescribed: whole"},
                      TextCase{"notStd", [] { return thrown(42); }, "unknown error", "unknown error"},
                      TextCase{"none", [] { return std::exception_ptr(); }, "no error", "no error"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FailureText, ReadsADescribedKindAsItIsNowNotAsItWasThrown) {
  CodedFailure error(QStringLiteral("first"), QStringLiteral("E1"));
  error.message = QStringLiteral("changed");
  // The static type is the base here, so the described text has to be found through the dynamic
  // type.
  const std::exception& asStd = error;
  EXPECT_EQ(textOf(asStd), QStringLiteral("CodedFailure: changed (code: E1)"));
}

}  // namespace
}  // namespace zelk::failure
