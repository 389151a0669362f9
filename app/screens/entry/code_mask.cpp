#include "app/screens/entry/code_mask.h"

namespace zelk::screens {

std::optional<CodeFieldValue> CodeMask::onFocusChanged(bool hasFocus) {
  if (!hasFocus || _prefixShown) {
    // Losing the focus never takes the prefix away.
    return std::nullopt;
  }
  _prefixShown = true;
  return CodeFieldValue{kPrefix, static_cast<int>(kPrefix.size())};
}

std::optional<CodeFieldValue> CodeMask::onValueChanged(const CodeFieldValue& value) const {
  if (value.text.size() < kPrefix.size() && _prefixShown) {
    // Deleting into the prefix puts it back whole.
    return CodeFieldValue{kPrefix, static_cast<int>(kPrefix.size())};
  }
  const QString display = format(value.text);
  if (display == value.text) {
    // Already in form: the cursor stays where the edit put it, past the prefix, since what is
    // typed inside the prefix would be read as the start of the code.
    if (_prefixShown && value.cursor < kPrefix.size()) {
      return CodeFieldValue{display, static_cast<int>(kPrefix.size())};
    }
    return std::nullopt;
  }
  return CodeFieldValue{display, static_cast<int>(display.size())};
}

QString CodeMask::format(const QString& input) {
  QString kept;
  const QString upper = input.toUpper();
  kept.reserve(upper.size());
  for (const QChar c : upper) {
    // Only the 26 Latin capitals and the ten digits: Cyrillic, accented letters, spaces,
    // punctuation and dashes all go.
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
      kept.append(c);
    }
  }
  // The prefix, and every repetition of it at the start of the code.
  while (kept.startsWith(kPrefixWord)) {
    kept.remove(0, kPrefixWord.size());
  }
  kept.truncate(kMaxCodeCharacters);
  QString display = kPrefix;
  for (int i = 0; i < kept.size(); ++i) {
    if (i > 0 && i % kGroupSize == 0) {
      display.append(QLatin1Char('-'));
    }
    display.append(kept[i]);
  }
  return display;
}

std::optional<QString> CodeMask::submission(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed == kPrefix) {
    return std::nullopt;
  }
  return trimmed;
}

}  // namespace zelk::screens
