/*
 * Runs a table of links through both parsers, so each row also checks that one kind isn't taken
 * for the other, then checks what linkForLog leaves out.
 */
#include "app/core/services/link_parsing.h"

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

struct LinkCase {
  const char* link;
  bool activation;
  const char* referralCode;  // null: not a referral link
};

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, RecognisesActivationAndReferralLinks) {
  const auto& c = GetParam();
  const QUrl uri(QString::fromUtf8(c.link));
  EXPECT_EQ(parseActivation(uri).has_value(), c.activation) << c.link;
  const auto referral = parseReferral(uri);
  if (c.referralCode) {
    // Must be an assertion that stops the test, since the next line reads the value.
    ASSERT_TRUE(referral.has_value()) << c.link;
    EXPECT_EQ(referral->code, QString::fromUtf8(c.referralCode));
  } else {
    // The message is built only on failure, which is when referral does hold a value to print.
    EXPECT_FALSE(referral.has_value()) << c.link << " gave " << referral->code.toStdString();
  }
}

// Rows near each other differ in one detail. "referral/ABC" gives ABC, yet adding "?code=" gives
// none; "referral/invite/QQ" gives QQ because a word in the path comes before the host rule;
// "x/y/invite/ABC" fails because the word is neither host nor first segment.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkTable,
    ::testing::Values(
        LinkCase{"vevidad://access-code?code=ABC", true, nullptr}, LinkCase{"vevidad://access-code", true, nullptr},
        LinkCase{"vevidad:/access-code", true, nullptr}, LinkCase{"vevidad://x/access-code", true, nullptr},
        LinkCase{"vevidad://x/y/access-code", false, nullptr}, LinkCase{"vevidad://x/access-code/more", true, nullptr},
        LinkCase{"vevidad://referral/ABC", false, "ABC"}, LinkCase{"vevidad://referral", false, nullptr},
        LinkCase{"vevidad://referral?code=XYZ", false, "XYZ"}, LinkCase{"vevidad://invite?code=", false, nullptr},
        LinkCase{"vevidad://open/invite/ABC", false, "ABC"}, LinkCase{"vevidad://referral/ABC?code=", false, nullptr},
        LinkCase{"vevidad://referral/invite/QQ", false, "QQ"}, LinkCase{"vevidad://x/referral", false, nullptr},
        LinkCase{"vevidad://x/referral?code=R1", false, "R1"}, LinkCase{"vevidad://invite/A%20B", false, "A B"},
        LinkCase{"vevidad://home", false, nullptr}, LinkCase{"vevidad://x/y/invite/ABC", false, nullptr}));

TEST(LinkForLogTest, LeavesOutUserInfoQueryAndFragment) {
  EXPECT_EQ(linkForLog(QUrl("vevidad://access-code?code=SECRET")), "vevidad://access-code");
  EXPECT_EQ(linkForLog(QUrl("vevidad://user:pw@referral/ABC?code=X#frag")), "vevidad://referral/ABC");
}

}  // namespace
}  // namespace zelk::app
