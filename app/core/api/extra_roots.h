#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>

namespace zelk::api {

// Roots trusted on top of the system's (the stand-in backend's test CA), given as they are or
// as a PEM file read when an exchange first needs them: reading a certificate starts the TLS
// library, which nothing before the first request waits for. Copies share what was read;
// `roots()` may be called from any thread.
class ExtraRoots {
 public:
  ExtraRoots() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a list of roots is what most callers have.
  ExtraRoots(QList<QSslCertificate> roots);

  // Read at the first `roots()`; an unreadable or empty file gives none, logged once under
  // `name` (where the file was named).
  [[nodiscard]] static ExtraRoots fromFile(QString pemFile, QString name);
  // The roots in a PEM file; an unreadable or empty file gives none.
  [[nodiscard]] static QList<QSslCertificate> read(const QString& pemFile);

  [[nodiscard]] QList<QSslCertificate> roots() const;
  [[nodiscard]] bool isEmpty() const { return roots().isEmpty(); }
  // Whether the file (if any) has been read yet.
  [[nodiscard]] bool isRead() const;

 private:
  struct Source;
  std::shared_ptr<Source> _source;
};

}  // namespace zelk::api
