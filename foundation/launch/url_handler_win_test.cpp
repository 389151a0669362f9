/*
 * Tests the Windows URL functions against a real registry entry. The suite registers a scheme
 * whose command starts a recorder program, opens links with openUrl() and reads from the recorded
 * runs which arguments arrived. The registry key is shared by the tests of the suite and removed
 * after the last one.
 */
#include "foundation/launch/url_handler_win.h"

#include "testing/windows/recorded_runs.h"
#include "testing/windows/windows_child.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zelk::launch::win {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const wchar_t* kClass = L"zelktest";

// A handler of "zelktest:" links registered as an installed application's would be (in the
// classes root: Wine does not merge the user's classes into it): the recorder is started with
// the link as "%1".
class UrlHandler : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kClass, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // hasUrlHandler() looks for this value's name, not for its data.
    RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    RegCloseKey(key);
    // The quotes around %1 keep the link one argument; a quote inside the link would end it early,
    // which is why openUrl() refuses one.
    const std::wstring command = L"\"" + zelk::testing::helperProgram(L"argument_recorder.exe") + L"\" \"%1\"";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kClass) + L"\\shell\\open\\command").c_str(), 0, nullptr,
                              0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null name writes the key's default value, where the shell looks for the command. The
    // size is in bytes and includes the terminator.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  static void TearDownTestSuite() { RegDeleteTreeW(HKEY_CLASSES_ROOT, kClass); }

  zelk::testing::RecordedRuns recorded;
};

TEST_F(UrlHandler, RegisteredSchemesHaveAHandlerAndNothingElseIsLookedUp) {
  EXPECT_TRUE(hasUrlHandler(L"zelktest"));
  EXPECT_FALSE(hasUrlHandler(L"zelknothing"));
  // Texts that would reach other keys or the root itself.
  for (const wchar_t* odd : {L"", L"zelktest\\shell", L"..\\zelktest", L"Zelktest", L"1zelk", L"zelk test"}) {
    EXPECT_FALSE(hasUrlHandler(odd)) << zelk::testing::narrow(odd);
  }
}

TEST_F(UrlHandler, AnEncodedLinkReachesItsHandlerAsOneArgument) {
  // Holds an encoded blank, encoded quotes and something that looks like an option; the handler
  // must get them still encoded.
  const std::wstring link = L"zelktest://auth?code=ZELK-1%20A&next=%22x%22%20--flag";
  ASSERT_TRUE(openUrl(link));
  // The handler is a separate process, so its record may appear after openUrl() has returned.
  const auto runs = recorded.awaitRuns(1, 10s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["arguments"], json::array({zelk::testing::narrow(link)}));
}

TEST_F(UrlHandler, TextThatCouldEndTheArgumentOrNameAFileIsRefused) {
  for (const wchar_t* hostile : {L"zelktest://x\" --evil \"y", L"zelktest://a b", L"zelktest://a\tb",
                                 L"C:/Windows/notepad.exe", L"c:\\x.exe", L"no scheme at all", L"://x"}) {
    EXPECT_FALSE(openUrl(hostile)) << zelk::testing::narrow(hostile);
  }
  // Gives a wrongly started recorder half a second to leave its record, since an immediate look
  // could miss it.
  Sleep(500);
  EXPECT_TRUE(recorded.runs().empty()) << "nothing was started";
}

}  // namespace
}  // namespace zelk::launch::win
