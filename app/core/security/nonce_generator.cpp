/*
 * Hashes the decimal milliseconds followed by the random bytes into 64 hex digits; the overload
 * without arguments only gathers both inputs, so the other one stays repeatable for given values.
 */
#include "app/core/security/nonce_generator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <array>

namespace zelk::security {

QString NonceGenerator::generate(qint64 epochMs, const QByteArray& randomBytes) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(epochMs));
  hash.addData(randomBytes);
  return QString::fromLatin1(hash.result().toHex());
}

QString NonceGenerator::generate() {
  // 8 words of 4 bytes make the 32 random bytes; fillRange takes the count in words, the
  // QByteArray its size in bytes.
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
  return generate(QDateTime::currentMSecsSinceEpoch(), bytes);
}

}  // namespace zelk::security
