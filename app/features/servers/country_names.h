#pragma once

#include <QString>

#include <string_view>
#include <vector>

namespace zelk::servers {

struct CountryNameRow {
  std::string_view code;
  std::string_view english;
  std::string_view russian;
};

// The whole table, in its fixed order (249 rows).
[[nodiscard]] const std::vector<CountryNameRow>& countryNameTable();

// The country's name for an ISO alpha-2 code: Russian when languageCode is exactly
// "ru", English otherwise. The code is looked up in upper case; a code the table
// lacks comes back as given, the empty code as "".
[[nodiscard]] QString getLocalizedCountryName(const QString& code, const QString& languageCode);

// getLocalizedCountryName with the language cached by LocalizationService at start-up.
[[nodiscard]] QString countryNameFromIso(const QString& code);

}  // namespace zelk::servers
