/*
 * Raises the three signals one after another in the test's own process and waits for the callback
 * count to rise by one before going on.
 */
#include "foundation/shutdown/termination_signals.h"

#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zelk::shutdown {
namespace {

TEST(TerminationSignalsTest, SigtermSigintAndSighupReachTheEventLoop) {
  int calls = 0;
  installTerminationHandler([&] { ++calls; });
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    const int before = calls;
    std::raise(signalNumber);
    EXPECT_TRUE(zelk::testing::waitUntil([&] { return calls == before + 1; })) << signalNumber;
  }
}

}  // namespace
}  // namespace zelk::shutdown
