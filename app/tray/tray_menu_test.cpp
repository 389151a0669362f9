/*
 * Checks the menu's contents, the localised texts and the tooltips through plain function calls,
 * with no tray icon and no engine. Each row of the menu table runs through one test body, which
 * stores a language, builds the menu and compares the six entries in full. The two later tests
 * walk lists of cases for the text lookup and for the tooltip of each engine state. A test that
 * needs a language makes its own in-memory store, so no choice carries over to another case.
 */
#include "app/tray/tray_localization.h"
#include "app/tray/tray_menu_builder.h"
#include "app/tray/tray_tooltip.h"
#include "foundation/storage/memory_preferences_store.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zelk::app {
namespace {

using window::TrayMenu;

// One row: a language and a status going in, the two changing items and the labels expected out.
// Open and quit have no columns for a tip or a flag because they are the same in each row.
struct MenuCase {
  const char* name;
  const char* language;
  // Filled by position as signedIn, hasServer, connected, connecting, so {true, true, false, true}
  // is a signed-in user with a server and a connect under way.
  TrayMenuStatus status;
  bool connectEnabled;
  const char* connectTip;
  bool disconnectEnabled;
  const char* disconnectTip;
  const char* labels;  // connect|disconnect|open|quit
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MenuCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TrayMenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuTable, KeysLabelsTooltipsAndEnabledFlags) {
  const auto& c = GetParam();
  storage::MemoryPreferencesStore preferences;
  // The language goes in through the stored preference rather than straight to stringsFor, so each
  // row also covers how locale reads it.
  preferences.setString(QStringLiteral("app_language"), QString::fromUtf8(c.language));
  const auto menu =
      TrayMenuBuilder::build(c.status, TrayLocalization::stringsFor(TrayLocalization::locale(preferences)));
  // An ASSERT, since the checks below index up to menu[5] and must not run on a shorter menu.
  ASSERT_EQ(menu.size(), 6u);
  // The separators have no label, so the indexes part ways after the second item: labels[2]
  // belongs to menu[3] and labels[3] to menu[5].
  const QStringList labels = QString::fromUtf8(c.labels).split('|');
  // The keys are written out here instead of using the builder's constants, so a changed constant
  // fails the test.
  EXPECT_EQ(menu[0], (window::TrayMenuItem{"connect", labels[0], QString::fromUtf8(c.connectTip), c.connectEnabled}));
  EXPECT_EQ(menu[1],
            (window::TrayMenuItem{"disconnect", labels[1], QString::fromUtf8(c.disconnectTip), c.disconnectEnabled}));
  EXPECT_EQ(menu[2], window::TrayMenuItem::separatorItem());
  EXPECT_EQ(menu[3], (window::TrayMenuItem{"open", labels[2], std::nullopt, true}));
  EXPECT_EQ(menu[4], window::TrayMenuItem::separatorItem());
  EXPECT_EQ(menu[5], (window::TrayMenuItem{"quit", labels[3], std::nullopt, true}));
}

// Four parts in the order of the labels field; a missing part would make labels[3] run past the
// end of the list.
constexpr const char* kEn = "Connect|Disconnect|Open App|Quit ZELK VPN";
constexpr const char* kRu = "Подключить|Отключить|Открыть|Выйти из ZELK VPN";

// The rows cover each reason for a disabled connect: no sign-in, no server, connected and
// connecting. The last row stores "de", which has no texts of its own, and expects the English
// ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenuTable,
    ::testing::Values(
        MenuCase{"signedInNoServer",
                 "en",
                 {true, false, false, false},
                 false,
                 "Select a location in the app",
                 false,
                 "Not connected",
                 kEn},
        MenuCase{"signedInWithServer",
                 "en",
                 {true, true, false, false},
                 true,
                 "Connect to VPN",
                 false,
                 "Not connected",
                 kEn},
        MenuCase{
            "notSignedIn", "en", {false, true, false, false}, false, "Sign in to connect", false, "Not connected", kEn},
        MenuCase{
            "connected", "en", {true, true, true, false}, false, "Connect to VPN", true, "Disconnect from VPN", kEn},
        MenuCase{
            "connecting", "en", {true, true, false, true}, false, "Connect to VPN", true, "Disconnect from VPN", kEn},
        // After a sign-out the tunnel stays up: the tray must still offer to stop it.
        MenuCase{"connectedAfterSignOut",
                 "en",
                 {false, true, true, false},
                 false,
                 "Sign in to connect",
                 true,
                 "Disconnect from VPN",
                 kEn},
        MenuCase{"connectingNotSignedIn",
                 "en",
                 {false, false, false, true},
                 false,
                 "Sign in to connect",
                 true,
                 "Disconnect from VPN",
                 kEn},
        MenuCase{"russianNoServer",
                 "ru",
                 {true, false, false, false},
                 false,
                 "Выберите локацию в приложении",
                 false,
                 "Не подключено",
                 kRu},
        MenuCase{"russianNotSignedIn",
                 "ru",
                 {false, false, false, false},
                 false,
                 "Войдите для подключения",
                 false,
                 "Не подключено",
                 kRu},
        MenuCase{"russianWithServer",
                 "ru",
                 {true, true, false, false},
                 true,
                 "Подключиться к VPN",
                 false,
                 "Не подключено",
                 kRu},
        MenuCase{"russianConnected",
                 "ru",
                 {true, true, true, false},
                 false,
                 "Подключиться к VPN",
                 true,
                 "Отключиться от VPN",
                 kRu},
        MenuCase{
            "unknownLanguage", "de", {true, true, false, false}, true, "Connect to VPN", false, "Not connected", kEn}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the two fallbacks of the lookup: a language without texts gets the English one, and an
// unknown key comes back as itself.
TEST(TrayLocalizationTest, LanguageDefaultsToEnglishAndLookupsFallBack) {
  storage::MemoryPreferencesStore preferences;
  // The store is still empty here, so this is the language used before the user has chosen one.
  EXPECT_EQ(TrayLocalization::locale(preferences), "en");
  struct Case {
    const char* language;
    const char* key;
    QString expected;
  };
  // These texts end in three full stops, while the tooltips of the running states in the next test
  // end in U+2026. The two sets are separate and are compared character by character.
  const Case cases[] = {
      {"en", "connecting", QStringLiteral("ZELK VPN \u2014 Connecting...")},
      {"en", "disconnecting", QStringLiteral("ZELK VPN \u2014 Disconnecting...")},
      {"ru", "connecting", QStringLiteral("ZELK VPN \u2014 Подключение...")},
      {"ru", "disconnecting", QStringLiteral("ZELK VPN \u2014 Отключение...")},
      {"ru", "select_location", QStringLiteral("Выберите локацию в приложении")},
      {"de", "quit", QStringLiteral("Quit ZELK VPN")},
      {"ru", "no_such_key", QStringLiteral("no_such_key")},
      {"de", "no_such_key", QStringLiteral("no_such_key")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrayLocalization::textFor(QString::fromUtf8(c.language), QString::fromUtf8(c.key)), c.expected)
        << c.language << "/" << c.key;
  }
  // Three full stops, never the ellipsis character, in the table's texts.
  EXPECT_FALSE(TrayLocalization::textFor("en", "connecting").contains(QChar(0x2026)));
}

// Pins the text for each listed state, including the five that share "Disconnected" because
// forState has no branch for them.
TEST(TrayTooltipTest, EveryStateHasItsText) {
  // A default server is enough to construct VpnConnecting, as forState looks only at which
  // alternative is held and not at its contents.
  const servers::Server server{};
  const std::pair<vpn::VpnState, QString> cases[] = {
      {vpn::VpnError{}, QStringLiteral("ZELK VPN \u2014 Error")},
      {vpn::VpnReconnecting{}, QStringLiteral("ZELK VPN \u2014 Reconnecting\u2026")},
      {vpn::VpnDisconnecting{}, QStringLiteral("ZELK VPN \u2014 Disconnecting\u2026")},
      {vpn::VpnConnected{}, QStringLiteral("ZELK VPN \u2014 Connected")},
      {vpn::VpnConnecting{server, std::nullopt}, QStringLiteral("ZELK VPN \u2014 Connecting\u2026")},
      {vpn::VpnInitial{}, QStringLiteral("ZELK VPN \u2014 Disconnected")},
      {vpn::VpnDisconnected{}, QStringLiteral("ZELK VPN \u2014 Disconnected")},
      {vpn::VpnSwitchingServer{}, QStringLiteral("ZELK VPN \u2014 Disconnected")},
      {vpn::VpnPermissionRequired{}, QStringLiteral("ZELK VPN \u2014 Disconnected")},
      {vpn::VpnMacOSLocationError{}, QStringLiteral("ZELK VPN \u2014 Disconnected")},
  };
  // The state itself has no printed form here, so a failure names it by its index in the variant.
  for (const auto& [state, text] : cases) {
    EXPECT_EQ(TrayTooltip::forState(state), text) << state.index();
  }
  EXPECT_EQ(TrayTooltip::kInitial, QStringLiteral("ZELK VPN"));
}

}  // namespace
}  // namespace zelk::app
