/*
 * Makes the peer key value of a session request from system randomness.
 */
#include "app/features/vpn/handlers/server_sync_handler.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace zelk::vpn {

QString ServerSyncHandler::getPublicKey() const {
  // Eight words of 4 bytes each are the 32 bytes that get hashed.
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(words.size() * 4));
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

}  // namespace zelk::vpn
