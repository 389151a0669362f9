// The forms a scanned text can take, in the order they are tried.

#include "app/screens/devices/qr_payload.h"

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using Kind = QrPayload::Kind;

// One row of the table. `name` becomes part of the test's name, so it must be unique and hold just
// letters, digits and underscores; `expected` is compared whole, kind and value.
struct Case {
  const char* name;
  QString text;
  QrPayload expected;
};

class QrPayloadTest : public ::testing::TestWithParam<Case> {};

// The text is streamed out because QrPayload has no printer of its own, and a failure would
// otherwise not show readably which input was parsed.
TEST_P(QrPayloadTest, Parses) {
  EXPECT_EQ(QrPayload::parse(GetParam().text), GetParam().expected) << GetParam().text.toStdString();
}

// Exactly the longest token accepted; the too-long case adds one letter to make 257.
const QString kLongToken = QString(256, QLatin1Char('a'));

// Rows sit on both sides of each limit: 256 and 257 token characters, 8 characters after trimming
// against 7, and a 6-character code that passes by its prefix alone. The first row holds all four
// punctuation marks a token may have. Encoded rows expect the decoded value, so "a%3Fb%3D1" comes
// back as "a?b=1" and is refused for its question mark. A change in the order of the forms shows
// up in the rows where a link ends as an upper-cased bare code.
INSTANTIATE_TEST_SUITE_P(
    Forms, QrPayloadTest,
    ::testing::Values(
        Case{"confirmation", "zelklink://qr-auth?token=abc-123_X.~", {Kind::ConfirmSignIn, "abc-123_X.~"}},
        Case{"confirmation_scheme_and_host_any_case", "ZELKLINK://QR-AUTH?token=t0k3n", {Kind::ConfirmSignIn, "t0k3n"}},
        Case{"confirmation_longest_token", "zelklink://qr-auth?token=" + kLongToken, {Kind::ConfirmSignIn, kLongToken}},
        // Tokens that could leave their path segment are refused, never sent.
        Case{"token_empty", "zelklink://qr-auth?token=", {Kind::BadToken, ""}},
        Case{"token_dot", "zelklink://qr-auth?token=.", {Kind::BadToken, "."}},
        Case{"token_dot_dot", "zelklink://qr-auth?token=..", {Kind::BadToken, ".."}},
        Case{"token_climbing", "zelklink://qr-auth?token=..%2F..%2Fadmin", {Kind::BadToken, "../../admin"}},
        Case{"token_with_query", "zelklink://qr-auth?token=a%3Fb%3D1", {Kind::BadToken, "a?b=1"}},
        Case{"token_with_space", "zelklink://qr-auth?token=a%20b", {Kind::BadToken, "a b"}},
        Case{"token_too_long", "zelklink://qr-auth?token=" + kLongToken + "a", {Kind::BadToken, kLongToken + "a"}},
        // A link without the value its host needs is a bare code like any other text.
        Case{"confirmation_without_token", "zelklink://qr-auth", {Kind::AccessCode, "ZELKLINK://QR-AUTH"}},
        Case{"code_link", "zelklink://auth?code=zelk-abc-123", {Kind::AccessCode, "zelk-abc-123"}},
        Case{"code_link_decoded", "zelklink://auth?code=ZELK-AB%2BCD", {Kind::AccessCode, "ZELK-AB+CD"}},
        Case{"code_link_without_code", "zelklink://auth?x=1", {Kind::AccessCode, "ZELKLINK://AUTH?X=1"}},
        Case{"other_host", "zelklink://other?token=1", {Kind::AccessCode, "ZELKLINK://OTHER?TOKEN=1"}},
        Case{"other_scheme", "https://example.com/x", {Kind::AccessCode, "HTTPS://EXAMPLE.COM/X"}},
        Case{"nine_letters_and_digits", "abc123xyz", {Kind::AccessCode, "ABC123XYZ"}},
        Case{"prefix_seven", "zelk-ab", {Kind::AccessCode, "ZELK-AB"}},
        Case{"prefix_six", "Zelk-a", {Kind::AccessCode, "ZELK-A"}},
        Case{"trimmed", "  abcd1234 \n", {Kind::AccessCode, "ABCD1234"}},
        Case{"seven_without_prefix", "abcdefg", {Kind::Unrecognized, ""}},
        Case{"seven_after_trimming", "   abcdefg   ", {Kind::Unrecognized, ""}},
        Case{"empty", "", {Kind::Unrecognized, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::screens
