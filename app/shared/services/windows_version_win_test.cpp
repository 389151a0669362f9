/*
 * Writes small version records under HKEY_CURRENT_USER and reads them back through the overload
 * that takes a root and a subkey, so the expected values do not depend on the machine. A case
 * lists only the values its record holds, and the others must come back empty or zero. Two further
 * tests read an absent key and the system's own record. The computer name comes from the machine
 * and not from the record, so it is checked only for not being empty.
 */
#include "app/shared/services/windows_version_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace zelk::shared::win {
namespace {

// A version record of the test's own under the user's hive, with only the values a case names.
class VersionRecord {
 public:
  // The process id in the key name keeps test processes that run at the same time from sharing a
  // record.
  explicit VersionRecord(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& values)
      : subkey_(L"Software\\ZelkTest\\CurrentVersion" + std::to_wstring(GetCurrentProcessId())) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    for (const auto& [name, value] : values) {
      // The size of a REG_SZ value is in bytes and includes the terminating null: "22H2" takes (4
      // + 1) * 2 = 10.
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }
  // Removes this key with its values; the parent Software\ZelkTest, created along with it, stays.
  ~VersionRecord() { RegDeleteKeyW(HKEY_CURRENT_USER, subkey_.c_str()); }
  [[nodiscard]] const std::wstring& subkey() const { return subkey_; }

 private:
  std::wstring subkey_;
};

struct VersionCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and it must be unique among the cases.
  const char* name;
  std::vector<std::pair<const wchar_t*, const wchar_t*>> values;
  std::wstring displayVersion;
  std::wstring productName;
  int buildNumber;
};

class WindowsVersionRecords : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WindowsVersionRecords, ReadAsTheSystemKeepsThem) {
  // Has to live until the reading is done, because its destructor deletes the key.
  const VersionRecord record(GetParam().values);
  const WindowsVersion version = readWindowsVersion(HKEY_CURRENT_USER, record.subkey());
  EXPECT_EQ(version.displayVersion, GetParam().displayVersion);
  EXPECT_EQ(version.productName, GetParam().productName);
  EXPECT_EQ(version.buildNumber, GetParam().buildNumber);
  EXPECT_FALSE(version.computerName.empty());
}

// The first record has both DisplayVersion and ReleaseId, and "22H2" must win over "2009". The
// second has only ReleaseId, so "1809" is the fallback. "19045x" is rejected as a whole rather
// than read as 19045, and the empty record shows that an existing key without values gives the
// defaults.
INSTANTIATE_TEST_SUITE_P(Cases, WindowsVersionRecords,
                         ::testing::Values(VersionCase{"current",
                                                       {{L"DisplayVersion", L"22H2"},
                                                        {L"ReleaseId", L"2009"},
                                                        {L"ProductName", L"Windows 10 Pro"},
                                                        {L"CurrentBuildNumber", L"19045"}},
                                                       L"22H2",
                                                       L"Windows 10 Pro",
                                                       19045},
                                           VersionCase{"older_release_id_only",
                                                       {{L"ReleaseId", L"1809"},
                                                        {L"ProductName", L"Windows 10 Home"},
                                                        {L"CurrentBuildNumber", L"17763"}},
                                                       L"1809",
                                                       L"Windows 10 Home",
                                                       17763},
                                           VersionCase{
                                               "build_not_a_number", {{L"CurrentBuildNumber", L"19045x"}}, L"", L"", 0},
                                           VersionCase{"empty_record", {}, L"", L"", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The key cannot be opened, so the reading ends early with the defaults; the computer name was
// taken before that and must still be there.
TEST(WindowsVersion, AMissingRecordLeavesEveryFieldButTheNameEmpty) {
  const WindowsVersion version = readWindowsVersion(HKEY_CURRENT_USER, L"Software\\ZelkTest\\NoSuchRecord");
  EXPECT_TRUE(version.displayVersion.empty());
  EXPECT_TRUE(version.productName.empty());
  EXPECT_EQ(version.buildNumber, 0);
  EXPECT_FALSE(version.computerName.empty());
}

// Uses the overload without arguments. The real values differ between machines, so the test asks
// only that a product name exists and that the build number was parsed, as 0 would mean absent or
// not a number.
TEST(WindowsVersion, TheSystemsOwnRecordNamesAProductAndABuild) {
  const WindowsVersion version = readWindowsVersion();
  EXPECT_FALSE(version.productName.empty());
  EXPECT_GT(version.buildNumber, 0);
}

}  // namespace
}  // namespace zelk::shared::win
