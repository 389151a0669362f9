/*
 * Loads JSON tables per locale, resolves dotted keys against them and fills the placeholders of
 * the found text. load() swaps in the tables, setLocale() picks the one to ask first, and tr()
 * goes from the current locale to the fallback and then to the key itself. tr() changes the
 * members that record missing keys although it is const, so concurrent calls need a lock of the
 * caller's.
 */
#include "foundation/i18n/translator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcTranslator, "zelk.i18n.translator")

namespace zelk::i18n {

namespace {

// Fills "{}" and "{name}" placeholders in one pass; unknown ones stay as written.
QString format(const QString& text, const QStringList& args, const QMap<QString, QString>& named) {
  QString out;
  out.reserve(text.size());
  qsizetype nextArg = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(QLatin1Char('{'), i);
    if (open < 0) {
      out += QStringView(text).mid(i);
      break;
    }
    const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
    // A brace that is not closed: the rest of the text, brace included, is copied as it stands.
    if (close < 0) {
      out += QStringView(text).mid(i);
      break;
    }
    const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
    if (name.contains(QLatin1Char('{'))) {
      // "{{x}": the first brace is plain text.
      out += QStringView(text).mid(i, open - i + 1);
      // Resumes right after the first brace, so the "{x}" inside "{{x}" can still be expanded.
      i = open + 1;
      continue;
    }
    out += QStringView(text).mid(i, open - i);
    // With args {"3"} and no names, "{} of {total} from {}" becomes "3 of {total} from {}": the
    // second "{}" has no argument left and falls through to the last branch.
    if (name.isEmpty() && nextArg < args.size()) {
      out += args.at(nextArg++);
    } else if (const auto value = named.constFind(name.toString()); !name.isEmpty() && value != named.cend()) {
      out += *value;
    } else {
      out += QStringView(text).mid(open, close - open + 1);
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

Translator::Translator(QObject* parent) : TranslatorSignals(parent) {}

Translator& Translator::instance() {
  static Translator translator;
  return translator;
}

QStringList Translator::load(const QString& directory, const QStringList& locales, const QString& fallback) {
  QStringList problems;
  QHash<QString, QJsonObject> tables;
  for (const QString& locale : locales) {
    const QString path = QDir(directory).filePath(locale + QStringLiteral(".json"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      problems << QStringLiteral("Cannot read translations %1: %2").arg(path, file.errorString());
      continue;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
      problems << QStringLiteral("Cannot parse translations %1 at offset %2: %3")
                      .arg(path)
                      .arg(error.offset)
                      .arg(error.errorString());
      continue;
    }
    if (!document.isObject()) {
      problems << QStringLiteral("Translations %1 are not a JSON object").arg(path);
      continue;
    }
    tables.insert(locale, document.object());
  }
  for (const QString& problem : problems) {
    qCWarning(lcTranslator).noquote() << problem;
  }
  // The tables are replaced even when some files failed, so a locale whose file broke loses its
  // earlier table too. The current locale stays as it is and no localeChanged is sent.
  _tables = std::move(tables);
  _fallback = fallback;
  // The set keeps duplicates out of the list, so both have to start anew together.
  _reportedMissing.clear();
  _missing.clear();
  return problems;
}

void Translator::setLocale(const QString& locale) {
  if (locale == _locale) {
    return;
  }
  if (!_tables.contains(locale)) {
    qCWarning(lcTranslator) << "no translations loaded for locale" << locale << "- using" << _fallback;
  }
  // Taken over even without a table: tr() then finds nothing under it and goes to the fallback.
  _locale = locale;
  emit localeChanged(_locale);
}

QString Translator::localeFor(const QStringList& uiLanguages) const {
  if (uiLanguages.isEmpty()) {
    return _fallback;
  }
  const QLocale first(uiLanguages.first());
  if (first.language() == QLocale::C || first.language() == QLocale::AnyLanguage) {
    return _fallback;
  }
  // Drops the region: "ru-KZ" becomes "ru", the form in which the tables are stored.
  const QString language = QLocale::languageToCode(first.language());
  return _tables.contains(language) ? language : _fallback;
}

QString Translator::tr(const QString& key, const QStringList& args, const QMap<QString, QString>& named) const {
  std::optional<QString> text = _lookup(_locale, key);
  if (!text && _locale != _fallback) {
    text = _lookup(_fallback, key);
  }
  if (!text) {
    if (!_reportedMissing.contains(key)) {
      _reportedMissing.insert(key);
      _missing.append(key);
      qCWarning(lcTranslator) << "missing translation" << key;
    }
    // The arguments are not applied to a key that stands in for its text.
    return key;
  }
  return format(*text, args, named);
}

std::optional<QString> Translator::_lookup(const QString& locale, const QString& key) const {
  const auto table = _tables.constFind(locale);
  if (table == _tables.cend() || key.isEmpty()) {
    return std::nullopt;
  }
  const QStringList parts = key.split(QLatin1Char('.'));
  QJsonValue node = *table;
  for (const QString& part : parts) {
    // A path that runs on through a string, such as "app.title.more", stops here. A name the
    // object lacks gives an undefined value, which fails this check at the next part or the string
    // check at the end.
    if (!node.isObject()) {
      return std::nullopt;
    }
    node = node.toObject().value(part);
  }
  if (!node.isString()) {
    return std::nullopt;
  }
  return node.toString();
}

QString tr(const QString& key, const QStringList& args, const QMap<QString, QString>& named) {
  return Translator::instance().tr(key, args, named);
}

}  // namespace zelk::i18n
