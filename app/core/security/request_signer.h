#pragma once

#include <QByteArray>
#include <QString>

namespace zelk::security {

// The signing headers' values for one request.
struct RequestSignature {
  QString timestamp;
  QString nonce;
  QString bodyHash;
  QString signature;

  bool operator==(const RequestSignature&) const = default;
};

// HMAC-SHA-256 over "METHOD\npath\ntimestamp\nnonce\nbodyHash" (no trailing line feed).
class RequestSigner {
 public:
  // Lower-case hex SHA-256 of the body bytes; the empty text without a body.
  [[nodiscard]] static QString hashBody(const QByteArray& body);
  [[nodiscard]] static QString canonicalString(const QString& method, const QString& path, const QString& timestamp,
                                               const QString& nonce, const QString& bodyHash);
  [[nodiscard]] static RequestSignature sign(const QByteArray& key, const QString& method, const QString& path,
                                             const QByteArray& body, qint64 unixSeconds, const QString& nonce);
  // A fresh UUID version 4 in lower-case hex without dashes.
  [[nodiscard]] static QString newNonce();
};

}  // namespace zelk::security
