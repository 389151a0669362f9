/*
 * Runs real programs such as printf, sh and cat and checks the ProcessResult that comes back. Most
 * tests go through mustRun, which drives the coroutine to its end and turns a start error into a
 * test failure. The missing-program test calls runOrError itself to read the message, and the last
 * test goes through SystemProcessLauncher.
 */
#include "foundation/process/run.h"

#include "foundation/process/process_launcher.h"
#include "foundation/process/process_test_support.h"
#include "testing/support/task_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk::process {
namespace {

using namespace std::chrono_literals;
using testing::runOrError;
using zelk::testing::runTask;

// After a start error the test is marked as failed but goes on with a default result, whose
// exitCode is -1.
ProcessResult mustRun(ProcessCommand command, time::Duration timeout = 10s) {
  auto outcome = runTask(runOrError(std::move(command), timeout));
  if (const auto* error = std::get_if<QString>(&outcome)) {
    ADD_FAILURE() << error->toStdString();
    return {};
  }
  return std::get<ProcessResult>(outcome);
}

TEST(RunTest, ArgumentsArriveIntactWithoutAShell) {
  const QStringList arguments{"with space", "it's",        "\"quoted\"", "$HOME",      "*",
                              "a;b|c && d", "back\\slash", "",           "--flag=x y", "Привет"};
  // printf repeats its format until the arguments run out, so each one prints in brackets on its
  // own line and the empty one shows as [].
  const ProcessResult result = mustRun({"printf", QStringList{"[%s]\n"} + arguments, {}, {}});
  QByteArray expected;
  for (const QString& argument : arguments) {
    expected += "[" + argument.toUtf8() + "]\n";
  }
  EXPECT_EQ(result.standardOutput, expected);
  EXPECT_EQ(result.exitCode, 0);
}

TEST(RunTest, WorkingDirectoryAndAddedEnvironmentTakeEffect) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const ProcessResult result = mustRun({"sh",
                                        {"-c", R"(pwd -P; printf '%s\n' "$ZELK_ADDED" "$ZELK_REPLACED" "$PATH")"},
                                        dir.path(),
                                        {{"ZELK_ADDED", "a b=c 'd'"}, {"ZELK_REPLACED", "new"}}});
  const QList<QByteArray> lines = result.standardOutput.split('\n');
  // The script prints four lines, and the final newline adds an empty fifth part to the split.
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], QDir(dir.path()).canonicalPath().toUtf8());
  EXPECT_EQ(lines[1], "a b=c 'd'");
  EXPECT_EQ(lines[2], "new");
  // The rest of the environment is inherited.
  EXPECT_EQ(lines[3], qgetenv("PATH"));
}

TEST(RunTest, CapturesAllOutputAndTheExitCode) {
  // A million bytes is more than a pipe holds by default, so the program would block if its output
  // were not read while it runs.
  const ProcessResult result = mustRun({"sh", {"-c", "head -c 1000000 /dev/zero; printf oops >&2; exit 4"}, {}, {}});
  EXPECT_EQ(result.standardOutput, QByteArray(1000000, '\0'));
  EXPECT_EQ(result.standardError, "oops");
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_FALSE(result.crashed);
  EXPECT_FALSE(result.timedOut);
}

// Without arguments cat copies its input until that ends; an input left open would keep it waiting
// until the 5 s time-out.
TEST(RunTest, InputIsEmptySoReadersEndAtOnce) {
  const ProcessResult result = mustRun({"cat", {}, {}, {}}, 5s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST(RunTest, TimeOutKillsTheProgramAndSaysSo) {
  QElapsedTimer timer;
  timer.start();
  // exec puts sleep in the shell's place, so the kill reaches the process that holds the output
  // pipe and no grandchild is left with it.
  const ProcessResult result = mustRun({"sh", {"-c", "printf early; exec sleep 30"}, {}, {}}, 200ms);
  EXPECT_TRUE(result.timedOut);
  EXPECT_TRUE(result.crashed);
  EXPECT_EQ(result.standardOutput, "early");
  // Far below the 30 s sleep, yet above the 200 ms time-out plus the 2000 ms that run allows for
  // the exit after a kill.
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST(RunTest, MissingProgramFailsClearly) {
  const auto outcome = runTask(runOrError({"/nonexistent/zelk-stats", {"api"}, {}, {}}, 5s));
  const auto* error = std::get_if<QString>(&outcome);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->contains("/nonexistent/zelk-stats")) << error->toStdString();
}

TEST(RunTest, SystemLauncherRunsRealProcesses) {
  SystemProcessLauncher launcher;
  const ProcessResult result = runTask(launcher.run({"printf", {"%s", "hi"}, {}, {}}, 5s));
  EXPECT_EQ(result.standardOutput, "hi");
  const std::unique_ptr<ChildProcess> process = launcher.create();
  ASSERT_NE(process, nullptr);
  // Creating the object starts nothing; that takes a call to start.
  EXPECT_FALSE(process->isRunning());
}

}  // namespace
}  // namespace zelk::process
