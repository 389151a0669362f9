/*
 * Gives store tests a set of typed sample values and a way to move them through a PreferencesStore
 * without naming a type at each call. A Value carries its type in its variant index: put() picks
 * the setter from it, get() the matching getter, and expectOtherGettersThrow() tries the remaining
 * getters. A test can therefore loop over trickyValues(), store each pair, and compare what comes
 * back with the original, type included.
 */
#pragma once

#include "foundation/storage/preferences_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <variant>
#include <vector>

namespace zelk::storage::testing {

using Value = std::variant<bool, int, QString, QStringList>;

inline void put(PreferencesStore& store, const QString& key, const Value& value) {
  std::visit(
      [&](const auto& typed) {
        using T = std::decay_t<decltype(typed)>;
        // The types are compared exactly, so a bool goes to setBool and is not converted to int on
        // the way.
        if constexpr (std::is_same_v<T, bool>) {
          store.setBool(key, typed);
        } else if constexpr (std::is_same_v<T, int>) {
          store.setInt(key, typed);
        } else if constexpr (std::is_same_v<T, QString>) {
          store.setString(key, typed);
        } else {
          store.setStringList(key, typed);
        }
      },
      value);
}

// Reads the key through the getter of the value's type.
inline Value get(const PreferencesStore& store, const QString& key, const Value& like) {
  // The case numbers follow the order of the alternatives in Value; reordering that variant means
  // changing them here and in expectOtherGettersThrow.
  switch (like.index()) {
    case 0:
      // For an absent key the getter's optional is empty and value() throws, which fails the
      // calling test.
      return store.getBool(key).value();
    case 1:
      return store.getInt(key).value();
    case 2:
      return store.getString(key).value();
    default:
      return store.getStringList(key).value();
  }
}

// Every getter except the one of the value's type must refuse the key.
inline void expectOtherGettersThrow(const PreferencesStore& store, const QString& key, const Value& value) {
  // Streamed after each check, so a failure inside a loop over many keys tells which one it was.
  const std::string name = key.toStdString();
  if (value.index() != 0) {
    EXPECT_THROW((void)store.getBool(key), PreferencesError) << name;
  }
  if (value.index() != 1) {
    EXPECT_THROW((void)store.getInt(key), PreferencesError) << name;
  }
  if (value.index() != 2) {
    EXPECT_THROW((void)store.getString(key), PreferencesError) << name;
  }
  if (value.index() != 3) {
    EXPECT_THROW((void)store.getStringList(key), PreferencesError) << name;
  }
}

// Values chosen to trip a settings file: texts that look like other types, list separators,
// quoting, markers the file format gives meaning to, and lists of zero and one element.
inline const std::vector<std::pair<QString, Value>>& trickyValues() {
  // Built once and returned by reference. Keys must stay distinct, because a test may put all the
  // pairs into one store before reading them back.
  static const std::vector<std::pair<QString, Value>> cases = {
      {"bool_true", true},
      {"bool_false", false},
      {"int_zero", 0},
      {"int_negative", -1},
      {"int_min", INT_MIN},
      {"int_max", INT_MAX},
      {"text_plain", QStringLiteral("en")},
      {"text_empty", QString()},
      {"text_like_bool", QStringLiteral("true")},
      {"text_like_int", QStringLiteral("42")},
      {"text_like_list", QStringLiteral("[\"a\"]")},
      {"text_with_comma", QStringLiteral("a, b")},
      {"text_invalid_marker", QStringLiteral("@Invalid()")},
      {"text_variant_marker", QStringLiteral("@Variant(abc)")},
      {"text_quoted", QStringLiteral("\"quoted\"")},
      {"text_padded", QStringLiteral("  padded  ")},
      {"text_lines", QStringLiteral("line one\nline two\r\n")},
      {"text_separators", QStringLiteral("semi;colon=equals#hash")},
      {"text_backslash", QStringLiteral("C:\\Users\\x")},
      {"text_json", QStringLiteral("[{\"id\":\"s1\",\"a\":2}]")},
      {"text_unicode", QStringLiteral("Привет, 日本 🙂")},
      {"list_empty", QStringList{}},
      {"list_one", QStringList{QStringLiteral("only")}},
      {"list_one_empty_text", QStringList{QString()}},
      {"list_two", QStringList{QStringLiteral("srv-2"), QStringLiteral("srv-1")}},
      {"list_tricky",
       QStringList{QStringLiteral("a, b"), QStringLiteral("true"), QStringLiteral("@Invalid()"), QStringLiteral("ü")}},
  };
  return cases;
}

}  // namespace zelk::storage::testing
