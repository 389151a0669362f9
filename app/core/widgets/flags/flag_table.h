#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace zelk::ui {

// A country or territory with a round flag: the backend's two-letter code (upper case) and the
// file name, the English short name in lower case with its words joined by "_".
struct FlagEntry {
  const char* code;
  const char16_t* fileName;
};

struct FlagTableDesign {
  static inline const QString kFolder = QStringLiteral("assets/icons/flags/");
  static inline const QString kRectFolder = QStringLiteral("assets/icons/flags_rect/");
  static constexpr QRgb kDefaultGlow = 0xFF6B6B6B;
};

// Every code with a round flag, in the table's order.
[[nodiscard]] std::span<const FlagEntry> flagTable();

// "assets/icons/flags/<name>.svg" of the code in any case, or none for a code without a flag.
[[nodiscard]] std::optional<QString> flagAssetPath(const QString& countryCode);

// The one or two colours the home screen glows in behind a server of this country, lowest
// first; a single grey for a country without its own.
[[nodiscard]] QList<QColor> flagGlowColors(const QString& countryCode);

}  // namespace zelk::ui
