/*
 * Checks the request signer and the nonce generator against values worked out beside them. A table
 * sends each request through canonicalString and sign with a fixed key, time and nonce, and
 * compares the signature with an HMAC over a canonical text written by hand, so a changed field
 * order or separator shows up. Fresh nonces cannot be predicted, so they are checked by their form
 * and by differing from each other.
 */
#include "app/core/security/request_signer.h"

#include "app/core/security/nonce_generator.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zelk::security {
namespace {

const QByteArray kKey = QByteArrayLiteral("fixed-test-key");

// Goes straight to Qt instead of through RequestSigner, so the two signatures agree only when the
// signed text is the same.
QString hmac(const QString& text) {
  return QString::fromLatin1(QMessageAuthenticationCode::hash(text.toUtf8(), kKey, QCryptographicHash::Sha256).toHex());
}

struct SigningCase {
  const char* name;
  QString method;
  QString path;
  QByteArray body;
  // Serves twice: compared with canonicalString directly, and as the input of the expected
  // signature.
  QString expectedCanonical;
  QString expectedBodyHash;
};

TEST(RequestSigner, SignsTheCanonicalStringOverAFixedKey) {
  const QString nonce = QStringLiteral("0123456789abcdef0123456789abcdef");
  // A null QString compares equal to an empty one, so it matches the hash of a missing body.
  const QString emptyHash;
  const QString bodyHash = QStringLiteral("%1").arg(QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayLiteral("{\"code\":\"A\",\"nonce\":\"B\"}"), QCryptographicHash::Sha256)
          .toHex()));
  const SigningCase cases[] = {
      // Without a body the hash is empty, so the canonical string ends in an empty line.
      {"get without body",
       QStringLiteral("get"),
       QStringLiteral("/api/v1/servers"),
       {},
       QStringLiteral("GET\n/api/v1/servers\n1700000000\n") + nonce + QStringLiteral("\n"),
       emptyHash},
      {"post with body", QStringLiteral("POST"), QStringLiteral("/api/v1/codes/validate"),
       QByteArrayLiteral("{\"code\":\"A\",\"nonce\":\"B\"}"),
       QStringLiteral("POST\n/api/v1/codes/validate\n1700000000\n") + nonce + QStringLiteral("\n") + bodyHash,
       bodyHash},
  };
  for (const auto& c : cases) {
    // The rows share the same checks, so the name tells which one failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequestSigner::canonicalString(c.method, c.path, QStringLiteral("1700000000"), nonce,
                                             RequestSigner::hashBody(c.body)),
              c.expectedCanonical);
    // The time goes in as a number here and must come out as the same decimal digits as the text
    // used above, or the signatures differ.
    const auto signature = RequestSigner::sign(kKey, c.method, c.path, c.body, 1700000000, nonce);
    EXPECT_EQ(signature.timestamp, QStringLiteral("1700000000"));
    EXPECT_EQ(signature.nonce, nonce);
    EXPECT_EQ(signature.bodyHash, c.expectedBodyHash);
    EXPECT_EQ(signature.signature, hmac(c.expectedCanonical));
    EXPECT_FALSE(c.expectedCanonical.endsWith(QStringLiteral("\n\n")));
  }
  // The known digest of the body text pins the hash to the bytes on the wire.
  EXPECT_EQ(RequestSigner::hashBody(QByteArrayLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(RequestSigner, NoncesAreFreshLowerHexWithoutDashes) {
  // A UUID has 128 bits, which is 32 hex digits once its dashes are gone.
  const QRegularExpression uuidHex(QStringLiteral("^[0-9a-f]{32}$"));
  const auto first = RequestSigner::newNonce();
  const auto second = RequestSigner::newNonce();
  EXPECT_TRUE(uuidHex.match(first).hasMatch()) << first.toStdString();
  EXPECT_NE(first, second);
  // Version 4 UUID: the version nibble is 4.
  EXPECT_EQ(first.at(12), QLatin1Char('4'));
}

TEST(NonceGenerator, HashesEpochMillisecondsAndRandomBytes) {
  // Fixed bytes make the hash repeatable; 32 is also the amount that the generator without
  // arguments draws.
  const QByteArray bytes(32, '\x07');
  const auto expected = QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayLiteral("1700000000123") + bytes, QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(NonceGenerator::generate(1700000000123, bytes), expected);
  const auto fresh = NonceGenerator::generate();
  // A SHA-256 result of 32 bytes is 64 hex digits.
  EXPECT_EQ(fresh.size(), 64);
  EXPECT_NE(fresh, NonceGenerator::generate());
}

}  // namespace
}  // namespace zelk::security
