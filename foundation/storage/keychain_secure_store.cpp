#include "foundation/storage/keychain_secure_store.h"

#include "foundation/storage/async_mutex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTimer>
#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace zelk::storage {

struct KeychainSecureStore::Shared {
  QString service;
  detail::AsyncMutex mutex;
};

namespace {

struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString text;
};

struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

template <class JobType>
using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template <class JobType>
JobPtr<JobType> makeJob(const QString& service, const QString& key) {
  JobPtr<JobType> job(new JobType(service));
  // The outcome is read after finished, so the job must outlive it.
  job->setAutoDelete(false);
  // Never fall back to a plain file: a secret stays in the keychain or is not stored.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// Runs the job and waits for it. The start is posted so that the wait is in place before
// the job can finish.
QCoro::Task<JobOutcome> run(QKeychain::Job* job) {
  QTimer::singleShot(0, job, [job] { job->start(); });
  co_await qCoro(job, &QKeychain::Job::finished);
  JobOutcome outcome{job->error(), job->errorString(), {}};
  if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(job);
      reading != nullptr && outcome.error == QKeychain::NoError) {
    outcome.text = reading->textData();
  }
  co_return outcome;
}

// One keychain step that failed; the operation around it turns it into a SecureStoreError.
struct StepFailure {
  QString key;
  QString step;  // "reading", "writing" or "deleting"
  QString reason;
};

// What the caller sees: the operation it asked for, and the step that failed when that step
// was on another entry (the index, or one of many in removeAll).
SecureStoreError describe(const QString& operation, const QString& key, const QString& service,
                          const StepFailure& failure) {
  const QString target = key.isEmpty() ? operation : QStringLiteral("%1 \"%2\"").arg(operation, key);
  const QString detail = failure.key == key
                             ? failure.reason
                             : QStringLiteral("%1 \"%2\" failed: %3").arg(failure.step, failure.key, failure.reason);
  return SecureStoreError(
      QStringLiteral("Secure store could not %1 (service \"%2\"): %3").arg(target, service, detail).toStdString());
}

void checkKey(const QString& key) {
  if (key.isEmpty()) {
    throw SecureStoreError("Secure store keys must not be empty");
  }
  if (key == KeychainSecureStore::kIndexKey) {
    throw SecureStoreError(QStringLiteral("\"%1\" is reserved by the secure store").arg(key).toStdString());
  }
}

QCoro::Task<std::optional<QString>> readEntry(QString service, QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
  const JobOutcome outcome = co_await run(job.get());
  if (outcome.error == QKeychain::EntryNotFound) {
    co_return std::nullopt;
  }
  if (outcome.error != QKeychain::NoError) {
    throw StepFailure{key, QStringLiteral("reading"), outcome.errorString};
  }
  co_return outcome.text;
}

QCoro::Task<> writeEntry(QString service, QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
  job->setTextData(value);
  const JobOutcome outcome = co_await run(job.get());
  if (outcome.error != QKeychain::NoError) {
    throw StepFailure{key, QStringLiteral("writing"), outcome.errorString};
  }
}

QCoro::Task<> deleteEntry(QString service, QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
  const JobOutcome outcome = co_await run(job.get());
  if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
    throw StepFailure{key, QStringLiteral("deleting"), outcome.errorString};
  }
}

QCoro::Task<QStringList> readIndex(QString service) {
  const std::optional<QString> text = co_await readEntry(service, KeychainSecureStore::kIndexKey);
  if (!text) {
    co_return QStringList{};
  }
  // An index that cannot be read is an error rather than an empty list: removeAll would
  // otherwise leave secrets behind.
  const StepFailure unreadable{KeychainSecureStore::kIndexKey, QStringLiteral("reading"),
                               QStringLiteral("it is not a list of keys")};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  if (!document.isArray()) {
    throw unreadable;
  }
  QStringList keys;
  for (const QJsonValue& item : document.array()) {
    if (!item.isString()) {
      throw unreadable;
    }
    keys.append(item.toString());
  }
  co_return keys;
}

QCoro::Task<> writeIndex(QString service, QStringList keys) {
  const QString text =
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
  co_await writeEntry(service, KeychainSecureStore::kIndexKey, text);
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : _shared(std::make_shared<Shared>()) {
  _shared->service = std::move(service);
}

KeychainSecureStore::~KeychainSecureStore() = default;

QString KeychainSecureStore::service() const { return _shared->service; }

// Each operation holds the shared part, not the store, so it may outlive the store.

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  return [](std::shared_ptr<Shared> shared, QString key) -> QCoro::Task<std::optional<QString>> {
    const auto guard = co_await shared->mutex.lock();
    checkKey(key);
    try {
      co_return co_await readEntry(shared->service, key);
    } catch (const StepFailure& failure) {
      throw describe(QStringLiteral("read"), key, shared->service, failure);
    }
  }(_shared, std::move(key));
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
  return [](std::shared_ptr<Shared> shared, QString key, QString value) -> QCoro::Task<> {
    const auto guard = co_await shared->mutex.lock();
    checkKey(key);
    try {
      // Listed before it is written: an entry that exists is always in the index, even after
      // a failure between the two steps.
      QStringList keys = co_await readIndex(shared->service);
      if (!keys.contains(key)) {
        keys.append(key);
        co_await writeIndex(shared->service, keys);
      }
      co_await writeEntry(shared->service, key, value);
    } catch (const StepFailure& failure) {
      throw describe(QStringLiteral("write"), key, shared->service, failure);
    }
  }(_shared, std::move(key), std::move(value));
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
  return [](std::shared_ptr<Shared> shared, QString key) -> QCoro::Task<> {
    const auto guard = co_await shared->mutex.lock();
    checkKey(key);
    try {
      co_await deleteEntry(shared->service, key);
      QStringList keys = co_await readIndex(shared->service);
      keys.removeAll(key);
      // Written even when unchanged: a locked keychain answers reads and deletes with "not
      // found" rather than an error, and only a write tells that nothing was removed.
      co_await writeIndex(shared->service, keys);
    } catch (const StepFailure& failure) {
      throw describe(QStringLiteral("remove"), key, shared->service, failure);
    }
  }(_shared, std::move(key));
}

QCoro::Task<> KeychainSecureStore::removeAll() {
  return [](std::shared_ptr<Shared> shared) -> QCoro::Task<> {
    const auto guard = co_await shared->mutex.lock();
    try {
      const QStringList keys = co_await readIndex(shared->service);
      // A locked keychain would let the deletes pass without an error; this write fails there.
      co_await writeIndex(shared->service, keys);
      // The index goes last, so a failure part-way leaves every remaining entry listed.
      for (const QString& key : keys) {
        co_await deleteEntry(shared->service, key);
      }
      co_await deleteEntry(shared->service, kIndexKey);
    } catch (const StepFailure& failure) {
      throw describe(QStringLiteral("remove all entries"), QString(), shared->service, failure);
    }
  }(_shared);
}

}  // namespace zelk::storage
