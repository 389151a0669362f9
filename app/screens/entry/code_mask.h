#pragma once

#include <QString>

#include <optional>

namespace zelk::screens {

// What the code field holds: its text and a collapsed cursor.
struct CodeFieldValue {
  QString text;
  int cursor = 0;

  bool operator==(const CodeFieldValue&) const = default;
};

// The access-code field's rules, free of any widget: the prefix that appears at the first
// focus, the mask that keeps the text in the form ZELK-XXXX-XXXX-XXXX, and what a submit
// sends. Each handler answers the value the field must take, or none when it stays as it is.
class CodeMask {
 public:
  static inline const QString kPrefix = QStringLiteral("ZELK-");
  static inline const QString kPrefixWord = QStringLiteral("ZELK");
  static constexpr int kMaxCodeCharacters = 12;
  static constexpr int kGroupSize = 4;

  // The field gained or lost the focus. Only the first gain does anything.
  [[nodiscard]] std::optional<CodeFieldValue> onFocusChanged(bool hasFocus);
  // The field's text or cursor changed (typing, pasting, deleting, moving the cursor).
  [[nodiscard]] std::optional<CodeFieldValue> onValueChanged(const CodeFieldValue& value) const;

  [[nodiscard]] bool prefixShown() const { return _prefixShown; }

  // The display text for any input: the prefix, then up to twelve letters and digits in
  // upper case, a dash before the 5th and the 9th.
  [[nodiscard]] static QString format(const QString& input);
  // What a submit of `text` sends: the trimmed text, or none for an empty field or the
  // prefix alone.
  [[nodiscard]] static std::optional<QString> submission(const QString& text);

 private:
  bool _prefixShown = false;
};

}  // namespace zelk::screens
