// Every translation key the application's code names is in both translation files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The string literals of C++ source text, outside comments, each with the text before it.
struct Literal {
  QString text;
  QString before;
};

// Walks the text once, and each branch moves i past the whole construct it recognises. That is
// what keeps quotes inside comments and slashes inside strings from being misread: the "//" of a
// URL is consumed with its literal and never reaches the comment branch.
QList<Literal> stringLiterals(const QString& source) {
  QList<Literal> out;
  const qsizetype n = source.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = source[i];
    if (c == '/' && i + 1 < n && source[i + 1] == '/') {
      while (i < n && source[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      // An unclosed comment runs to the end of the text, which ends the loop.
      const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c == '\'') {
      // A backslash takes the next character along, so '\'' does not end early, and the quote in
      // '"' does not open a string.
      ++i;
      while (i < n && source[i] != '\'') i += source[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == 'R' && i + 1 < n && source[i + 1] == '"') {
      // Raw strings are skipped and yield no literal. The closing mark is built from the opening
      // one: R"cpp( ends at )cpp", so a plain )" inside it does not end it.
      const qsizetype open = source.indexOf('(', i + 2);
      const QString delimiter = QLatin1Char(')') + source.mid(i + 2, open - i - 2) + QLatin1Char('"');
      const qsizetype end = source.indexOf(delimiter, open);
      i = end < 0 ? n : end + delimiter.size();
    } else if (c == '"') {
      QString text;
      qsizetype j = i + 1;
      while (j < n && source[j] != '"') {
        if (source[j] == '\\' && j + 1 < n) {
          // The backslash is dropped and the character after it kept, so an escaped quote does not
          // end the literal.
          text += source[j + 1];
          j += 2;
        } else {
          text += source[j++];
        }
      }
      // Up to 40 characters before the opening quote are kept, fewer near the start of the text; a
      // call to tr() must fit in them to be recognised.
      out.append({text, source.mid(std::max<qsizetype>(0, i - 40), i - std::max<qsizetype>(0, i - 40))});
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// A literal that names a translation key: any literal handed straight to tr(), and dotted
// names under the files' own namespaces kept elsewhere (tables of keys, keys carried in states).
QSet<QString> keysIn(const QString& source, const QSet<QString>& namespaces) {
  // Lower-case parts with at least one dot between them: "v2.nav.home" fits, while a single word
  // or a URL with its colon and slashes does not.
  static const QRegularExpression keyShape(QStringLiteral("^[a-z0-9_]+(\\.[a-z0-9_]+)+$"));
  // Anchored at the end, so only the literal directly after the opening bracket counts, bare or in
  // a string wrapper; a later argument does not. The word boundary keeps names that merely end in
  // "tr" out.
  static const QRegularExpression trCall(QStringLiteral("\\btr\\(\\s*(QStringLiteral\\(|QString\\(|u8?)?\\s*$"));
  static const QSet<QString> fileEndings = {"json", "svg", "png", "webp", "ico", "exe", "ini", "txt"};
  QSet<QString> keys;
  for (const Literal& literal : stringLiterals(source)) {
    if (!keyShape.match(literal.text).hasMatch()) {
      continue;
    }
    const QStringList parts = literal.text.split(QLatin1Char('.'));
    // File names have the shape of keys, and "settings.json" would pass as one wherever "settings"
    // is a namespace.
    if (fileEndings.contains(parts.last())) {
      continue;
    }
    if (trCall.match(literal.before).hasMatch() || namespaces.contains(parts.first())) {
      keys.insert(literal.text);
    }
  }
  return keys;
}

// Flattens nested objects into dotted keys: {"v2": {"nav": {"home": "Home"}}} becomes
// "v2.nav.home" with the text "Home".
void collectLeaves(const QJsonObject& object, const QString& prefix, QHash<QString, QString>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
    if (it->isObject()) {
      collectLeaves(it->toObject(), key, out);
    } else {
      // A leaf that is not a string gives an empty text, which the check for blank texts then
      // reports.
      out.insert(key, it->toString());
    }
  }
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// open or parse the result is an empty table.
QHash<QString, QString> translations(const QString& locale) {
  QFile file(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/assets/translations/" + locale + ".json");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  EXPECT_TRUE(doc.isObject()) << locale.toStdString() << ": " << error.errorString().toStdString();
  QHash<QString, QString> out;
  collectLeaves(doc.object(), {}, out);
  return out;
}

// The placeholders of a text: "{}" in order and "{name}".
QStringList placeholders(const QString& text) {
  static const QRegularExpression braces(QStringLiteral("\\{[A-Za-z0-9_]*\\}"));
  QStringList out;
  for (auto it = braces.globalMatch(text); it.hasNext();) {
    out << it.next().captured();
  }
  // Sorted so that a translation may change the word order: "{b} {a}" and "{a} {b}" compare equal.
  // Repeats stay in the list, so the number of uses must match too.
  out.sort();
  return out;
}

TEST(TranslationScanTest, FindsKeysInCodeButNotInComments) {
  // The outer raw string needs its own delimiter because the sample contains a raw string ending
  // in )".
  const QString source = QStringLiteral(R"cpp(
    // "v2.commented.out" is not used
    /* "v2.also.commented" */
    auto a = i18n::tr(QStringLiteral("custom.direct"));
    auto b = tr("plain.call", {"arg.not_a_key"});
    const QStringList keys = {QStringLiteral("v2.table.one"), "v2.table.two"};
    const auto url = QStringLiteral("https://example.org/v2.path");  // "v2.after.url"
    const auto file = QStringLiteral("settings.json");
    const auto category = "zelk.ui.fonts";
    const char quote = '"';
    auto c = "v2.after.char";
    auto r = R"(v2.raw.text)";
  )cpp");
  // "settings" is passed as a namespace so that only the file ending can reject "settings.json";
  // "zelk.ui.fonts" falls out because "zelk" is not one.
  const QSet<QString> found = keysIn(source, {"v2", "settings"});
  EXPECT_EQ(found, (QSet<QString>{"custom.direct", "plain.call", "v2.table.one", "v2.table.two", "v2.after.char"}));
}

TEST(TranslationKeysTest, EveryKeyTheCodeUsesIsInBothFiles) {
  const QHash<QString, QString> en = translations(QStringLiteral("en"));
  const QHash<QString, QString> ru = translations(QStringLiteral("ru"));
  ASSERT_FALSE(en.isEmpty());
  QSet<QString> namespaces;
  for (auto it = en.cbegin(); it != en.cend(); ++it) {
    // The first part of each English key, "v2" for "v2.nav.home", decides which dotted literals
    // outside tr() count as keys.
    namespaces.insert(it.key().section(QLatin1Char('.'), 0, 0));
  }
  const QString root = qEnvironmentVariable("ZELK_SOURCE_DIR");
  // Collected so that the checks after the loop can tell a scan that found keys from one that
  // matched nothing and passed for that reason.
  QSet<QString> used;
  QDirIterator it(root + "/app", {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Test sources hold made-up keys, such as the sample above, that no translation file needs.
    if (path.endsWith(QLatin1String("_test.cpp")) || path.contains(QLatin1String("/asset_builder/"))) {
      continue;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    for (const QString& key : keysIn(QString::fromUtf8(file.readAll()), namespaces)) {
      used.insert(key);
      EXPECT_TRUE(en.contains(key)) << key.toStdString() << " (" << QDir(root).relativeFilePath(path).toStdString()
                                    << ") is missing in en.json";
      EXPECT_TRUE(ru.contains(key)) << key.toStdString() << " (" << QDir(root).relativeFilePath(path).toStdString()
                                    << ") is missing in ru.json";
    }
  }
  // The landed code names keys from several families already.
  EXPECT_TRUE(used.contains(QStringLiteral("v2.nav.home")));
  EXPECT_TRUE(used.contains(QStringLiteral("errors.settings_load_failed")));
}

TEST(TranslationKeysTest, BothFilesHoldTheSameKeysWithTheSamePlaceholders) {
  const QHash<QString, QString> en = translations(QStringLiteral("en"));
  const QHash<QString, QString> ru = translations(QStringLiteral("ru"));
  for (auto it = en.cbegin(); it != en.cend(); ++it) {
    // Stops here because the lookups below would return an empty text for a missing key and report
    // misleading failures.
    ASSERT_TRUE(ru.contains(it.key())) << it.key().toStdString() << " is only in en.json";
    EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();
    EXPECT_FALSE(ru.value(it.key()).trimmed().isEmpty()) << it.key().toStdString();
    EXPECT_EQ(placeholders(it.value()), placeholders(ru.value(it.key()))) << it.key().toStdString();
  }
  // The loop above only walks the English keys, so a key found in Russian alone shows up here.
  for (auto it = ru.cbegin(); it != ru.cend(); ++it) {
    EXPECT_TRUE(en.contains(it.key())) << it.key().toStdString() << " is only in ru.json";
  }
}

}  // namespace
