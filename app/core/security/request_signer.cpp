/*
 * Turns one request into its header values: the body is hashed first, the hash goes into the
 * canonical text, and the HMAC of that text's UTF-8 bytes becomes the signature. The strings that
 * were signed are the ones returned, so a receiver can rebuild the same text from them.
 */
#include "app/core/security/request_signer.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace zelk::security {

QString RequestSigner::hashBody(const QByteArray& body) {
  // Without this return an empty body would get the 64-digit hash of zero bytes and the canonical
  // text would change.
  if (body.isEmpty()) {
    return {};
  }
  return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

QString RequestSigner::canonicalString(const QString& method, const QString& path, const QString& timestamp,
                                       const QString& nonce, const QString& bodyHash) {
  // Only the method is normalised, so "get" and "GET" sign alike; the path is signed exactly as
  // given.
  return QStringList({method.toUpper(), path, timestamp, nonce, bodyHash}).join(QLatin1Char(0x0a));
}

RequestSignature RequestSigner::sign(const QByteArray& key, const QString& method, const QString& path,
                                     const QByteArray& body, qint64 unixSeconds, const QString& nonce) {
  RequestSignature result;
  result.timestamp = QString::number(unixSeconds);
  result.nonce = nonce;
  result.bodyHash = hashBody(body);
  const auto canonical = canonicalString(method, path, result.timestamp, nonce, result.bodyHash);
  result.signature = QString::fromLatin1(
      QMessageAuthenticationCode::hash(canonical.toUtf8(), key, QCryptographicHash::Sha256).toHex());
  return result;
}

QString RequestSigner::newNonce() { return QUuid::createUuid().toString(QUuid::Id128); }

}  // namespace zelk::security
