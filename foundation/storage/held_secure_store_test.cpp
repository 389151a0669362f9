/*
 * Checks the holding store over an in-memory one, reading the inner store directly to see what has
 * got through. Operations are started first and stay suspended at the gate; after release or
 * destruction, runTask collects their results or errors.
 */
#include "foundation/storage/held_secure_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelk::storage {
namespace {

using zelk::testing::runTask;

const QString kKey = QStringLiteral("k");

class HeldSecureStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecureStore> _inner = std::make_shared<MemorySecureStore>();
  std::unique_ptr<HeldSecureStore> _held = std::make_unique<HeldSecureStore>(_inner);
};

TEST_F(HeldSecureStoreTest, OperationsStartedBeforeTheReleaseWaitThenTakeEffectInOrder) {
  auto write = _held->write(kKey, QStringLiteral("1"));
  auto written = _held->read(kKey);
  auto remove = _held->remove(kKey);
  auto removed = _held->read(kKey);
  EXPECT_EQ(_held->heldCount(), 4);
  EXPECT_EQ(runTask(_inner->read(kKey)), std::nullopt) << "a held write reached the store";

  _held->release();
  EXPECT_TRUE(_held->isReleased());
  EXPECT_EQ(_held->heldCount(), 0);
  runTask(std::move(write));
  EXPECT_EQ(runTask(std::move(written)), QStringLiteral("1"));
  runTask(std::move(remove));
  EXPECT_EQ(runTask(std::move(removed)), std::nullopt);

  // Once released, operations go straight through.
  auto later = _held->write(kKey, QStringLiteral("2"));
  EXPECT_EQ(_held->heldCount(), 0);
  runTask(std::move(later));
  EXPECT_EQ(runTask(_inner->read(kKey)), QStringLiteral("2"));
}

// A held operation whose caller goes on to start another while the rest are let go: the new
// one comes after those started before it.
TEST_F(HeldSecureStoreTest, WhatTheReleasedStartMeanwhileQueuesBehindTheRest) {
  // The store comes in as a parameter, which the coroutine frame keeps; a captured pointer would
  // be lost with the temporary lambda once this statement ends.
  auto chain = [](HeldSecureStore* held) -> QCoro::Task<> {
    co_await held->write(kKey, QStringLiteral("first"));
    co_await held->write(kKey, QStringLiteral("third"));
  }(_held.get());
  auto second = _held->write(kKey, QStringLiteral("second"));
  _held->release();
  runTask(std::move(chain));
  runTask(std::move(second));
  // The queue starts as first, second. Resuming first starts third, which joins behind second and
  // so is written last; had it gone straight through, second would be the final value.
  EXPECT_EQ(runTask(_inner->read(kKey)), QStringLiteral("third"));
}

TEST_F(HeldSecureStoreTest, ReleasingTwiceAndFailuresBehaveAsTheStoreBehind) {
  runTask(_inner->write(kKey, QStringLiteral("old")));
  // The one failure falls on the first held read; the read after it still gets "old", so an error
  // does not stop the queue.
  _inner->failNext(QStringLiteral("keychain locked"));
  auto failing = _held->read(kKey);
  auto next = _held->read(kKey);
  _held->release();
  _held->release();
  EXPECT_THROW((void)runTask(std::move(failing)), SecureStoreError);
  EXPECT_EQ(runTask(std::move(next)), QStringLiteral("old"));
}

TEST_F(HeldSecureStoreTest, DestroyingItLetsGoWhatItHeld) {
  runTask(_inner->write(kKey, QStringLiteral("kept")));
  auto read = _held->read(kKey);
  auto remove = _held->remove(kKey);
  // The destructor releases, and each suspended operation has its own reference to the inner
  // store, so the tasks can be finished below.
  _held.reset();
  EXPECT_EQ(runTask(std::move(read)), QStringLiteral("kept"));
  runTask(std::move(remove));
  EXPECT_EQ(runTask(_inner->read(kKey)), std::nullopt);
}

}  // namespace
}  // namespace zelk::storage
