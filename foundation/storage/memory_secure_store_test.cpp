/*
 * Runs each kind of secure store operation once with a failure armed, and checks that the error
 * carries the given message, that the stored entry survives and that the following read succeeds.
 */
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace zelk::storage {
namespace {

using zelk::testing::runTask;

TEST(MemorySecureStoreTest, FailNextFailsExactlyTheNextOperationOfAnyKind) {
  const std::vector<std::pair<const char*, std::function<void(MemorySecureStore&)>>> operations = {
      {"read", [](MemorySecureStore& store) { (void)runTask(store.read(QStringLiteral("k"))); }},
      {"write", [](MemorySecureStore& store) { runTask(store.write(QStringLiteral("k"), QStringLiteral("new"))); }},
      {"remove", [](MemorySecureStore& store) { runTask(store.remove(QStringLiteral("k"))); }},
      {"removeAll", [](MemorySecureStore& store) { runTask(store.removeAll()); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    MemorySecureStore store;
    // Written before failNext, because an armed failure would be spent on this write instead of
    // the operation under test.
    runTask(store.write(QStringLiteral("k"), QStringLiteral("old")));
    store.failNext(QStringLiteral("keychain locked"));

    try {
      operation(store);
      // Unlike FAIL, this does not leave the test, so the read below and the remaining operations
      // still run.
      ADD_FAILURE() << "expected a SecureStoreError";
    } catch (const SecureStoreError& error) {
      EXPECT_STREQ(error.what(), "keychain locked");
    }
    // The failed operation changed nothing, and the next one works again.
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), QStringLiteral("old"));
  }
}

}  // namespace
}  // namespace zelk::storage
