#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelk::i18n {

// Carries the signal. Translator itself declares no Q_OBJECT, so its tr() hides
// QObject's tr(const char*), which would otherwise win for string literals.
class TranslatorSignals : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void localeChanged(const QString& locale);
};

// Texts from "<locale>.json" files: nested objects whose leaves are strings, looked up
// by dotted keys ("settings.kill_switch"). A key missing in the current locale comes
// from the fallback locale; a key missing everywhere comes back as itself.
class Translator : public TranslatorSignals {
 public:
  explicit Translator(QObject* parent = nullptr);

  // The application's translator.
  [[nodiscard]] static Translator& instance();

  // Replaces what was loaded with "<directory>/<locale>.json" for each locale. A file that
  // is missing or does not parse is left out and logged; its problem is in the returned
  // list, which is empty when every file loaded.
  QStringList load(const QString& directory, const QStringList& locales = {"en", "ru"}, const QString& fallback = "en");

  void setLocale(const QString& locale);
  [[nodiscard]] QString locale() const { return _locale; }
  // The locale for the system's interface languages (most preferred first, "ru-RU" or
  // "ru_RU"): the language of the first when its translations are loaded, else the fallback.
  // Only the first counts, so a Ukrainian system that lists Russian second gets the fallback.
  [[nodiscard]] QString localeFor(const QStringList& uiLanguages) const;

  // Each "{}" takes the next positional argument, "{name}" the named one. Arguments are
  // inserted as they are: braces inside them are not expanded again.
  [[nodiscard]] QString tr(const QString& key, const QStringList& args = {},
                           const QMap<QString, QString>& named = {}) const;

  // The keys asked for since the last load() that no loaded table has, in the order first
  // asked: each one showed as itself instead of a text.
  [[nodiscard]] const QStringList& missingKeys() const { return _missing; }

 private:
  [[nodiscard]] std::optional<QString> _lookup(const QString& locale, const QString& key) const;

  QHash<QString, QJsonObject> _tables;
  QString _fallback = QStringLiteral("en");
  QString _locale = QStringLiteral("en");
  mutable QSet<QString> _reportedMissing;
  mutable QStringList _missing;
};

// Shorthand for Translator::instance().tr(...).
[[nodiscard]] QString tr(const QString& key, const QStringList& args = {}, const QMap<QString, QString>& named = {});

}  // namespace zelk::i18n
