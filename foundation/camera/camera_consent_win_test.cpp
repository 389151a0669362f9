/*
 * Writes consent records into scratch registry keys and checks the answer read back from them.
 * Hives creates one key for the machine and one for the user, and a test passes both as roots to
 * cameraAllowed(), so the real privacy settings are neither read nor changed. The keys are removed
 * when the Hives object goes out of scope.
 */
#include "foundation/camera/camera_consent_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

namespace zelk::camera::win {
namespace {

// Two hives of the test's own under the user's, standing for the machine's and the user's, each
// with the consent records a case writes.
class Hives {
 public:
  // The process id keeps test programs running at the same time out of each other's keys.
  Hives() : base_(L"Software\\ZelkTest\\Camera" + std::to_wstring(GetCurrentProcessId())) {
    machine_ = open(base_ + L"\\Machine");
    user_ = open(base_ + L"\\User");
  }
  ~Hives() {
    RegCloseKey(machine_);
    RegCloseKey(user_);
    // Removes the base key with both roots and every record beneath, after their handles are
    // closed.
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  }
  [[nodiscard]] HKEY machine() const { return machine_; }
  [[nodiscard]] HKEY user() const { return user_; }

  // Returns void because ASSERT_EQ leaves the function with a plain return.
  static void setText(HKEY root, const std::wstring& subkey, const wchar_t* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts bytes and includes the terminator: "Deny" gives (4 + 1) * 2 = 10.
    RegSetValueExW(key, L"Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  static void setNumber(HKEY root, const std::wstring& subkey, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
  }

 private:
  // The machine's key is made under the current user too, since writing to the real machine hive
  // takes administrator rights.
  static HKEY open(const std::wstring& subkey) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }

  std::wstring base_;
  HKEY machine_ = nullptr;
  HKEY user_ = nullptr;
};

// The text of each of the three records and the answer expected from them together.
struct ConsentCase {
  const char* name;
  const wchar_t* machine;      // null: no record
  const wchar_t* user;         // null: no record
  const wchar_t* nonPackaged;  // null: no record
  bool allowed;
};

class CameraConsentTest : public ::testing::TestWithParam<ConsentCase> {};

// Only the records a case names are written, so null tests a missing one. "deny" in small letters
// refuses as well, while an unfamiliar word such as "Prompt" allows.
TEST_P(CameraConsentTest, AnySwitchOffDenies) {
  const ConsentCase& c = GetParam();
  Hives hives;
  const std::wstring webcam = L"webcam";
  if (c.machine) {
    Hives::setText(hives.machine(), webcam, c.machine);
  }
  if (c.user) {
    Hives::setText(hives.user(), webcam, c.user);
  }
  if (c.nonPackaged) {
    Hives::setText(hives.user(), webcam + L"\\NonPackaged", c.nonPackaged);
  }
  EXPECT_EQ(cameraAllowed(hives.machine(), hives.user(), webcam), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(Records, CameraConsentTest,
                         ::testing::Values(ConsentCase{"nothing_written", nullptr, nullptr, nullptr, true},
                                           ConsentCase{"all_allow", L"Allow", L"Allow", L"Allow", true},
                                           ConsentCase{"device_off", L"Deny", L"Allow", L"Allow", false},
                                           ConsentCase{"user_off", L"Allow", L"Deny", nullptr, false},
                                           ConsentCase{"desktop_programs_off", nullptr, L"Allow", L"Deny", false},
                                           ConsentCase{"any_case", nullptr, L"deny", nullptr, false},
                                           ConsentCase{"another_word", L"Prompt", nullptr, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The record exists but holds a number; the reader accepts strings only, so even a 0 isn't taken
// as a refusal.
TEST(CameraConsentRecordTest, AValueOfAnotherTypeAllows) {
  Hives hives;
  Hives::setNumber(hives.user(), L"webcam", 0);
  EXPECT_TRUE(cameraAllowed(hives.machine(), hives.user(), L"webcam"));
}

}  // namespace
}  // namespace zelk::camera::win
