/*
 * Runs real programs, mostly sh and sleep, through ChildProcess and checks what its callbacks, its
 * coroutines and its destructor report. Callbacks write into locals of the test, which the
 * assertions read after the event loop has run or the object was destroyed. A start that succeeds
 * gives nullopt, a failed one its message. Process ids are probed with kill(pid, 0), which sends
 * no signal and only tells whether the process exists.
 */
#include "foundation/process/child_process.h"

#include "foundation/process/line_splitter.h"
#include "foundation/process/process_test_support.h"
#include "testing/support/task_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace zelk::process {
namespace {

using namespace std::chrono_literals;
using testing::startError;
using zelk::testing::runTask;
using zelk::testing::waitUntil;

// The fields are program, arguments, working directory and environment. The last two stay empty,
// so the script runs in the test's own directory with the inherited environment.
ProcessCommand shell(const QString& script) { return {"sh", {"-c", script}, {}, {}}; }

// The defaults show that no exit was reported; `calls` exposes a second report, which code and
// crashed alone would hide.
struct Exit {
  int code = -1;
  bool crashed = false;
  int calls = 0;
};

TEST(ChildProcessTest, StdoutAndStderrArriveSeparatelyBeforeTheExit) {
  ChildProcess process;
  QByteArray out;
  QByteArray err;
  Exit exit;
  QByteArray outAtExit;
  process.onStdout([&](const QByteArray& chunk) { out += chunk; });
  process.onStderr([&](const QByteArray& chunk) { err += chunk; });
  process.onExit([&](int code, bool crashed) {
    exit = {code, crashed, exit.calls + 1};
    // Copied inside the exit callback: it would lack "more" if the exit were reported before the
    // buffered output was delivered.
    outAtExit = out;
  });
  // The pause lets "out" and "more" come as separate chunks, which is why the callbacks append.
  ASSERT_EQ(runTask(startError(process, shell("printf out; printf err >&2; sleep 0.05; printf more"))), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return exit.calls > 0; }));
  EXPECT_EQ(out, "outmore");
  EXPECT_EQ(err, "err");
  EXPECT_EQ(outAtExit, "outmore");
  EXPECT_EQ(exit.code, 0);
  EXPECT_FALSE(exit.crashed);
  // The condition never holds, so the full 20 ms pass and a second exit report has time to show
  // up.
  waitUntil([] { return false; }, 20ms);
  EXPECT_EQ(exit.calls, 1);
}

TEST(ChildProcessTest, LinesOfARealChildSurviveChunking) {
  ChildProcess process;
  LineSplitter splitter;
  QList<QByteArray> lines;
  bool exited = false;
  process.onStdout([&](const QByteArray& chunk) { lines += splitter.push(chunk); });
  process.onExit([&](int, bool) {
    if (const auto rest = splitter.finish()) {
      lines.append(*rest);
    }
    exited = true;
  });
  // The first write ends inside a word: "tw" and "o\r\n" must join to "two", without the carriage
  // return. "three" has no line end, so it can only come from finish() in the exit callback.
  ASSERT_EQ(runTask(startError(process, shell(R"(printf 'one\ntw'; sleep 0.1; printf 'o\r\nthree')"))), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return exited; }));
  EXPECT_EQ(lines, (QList<QByteArray>{"one", "two", "three"}));
}

TEST(ChildProcessTest, KillEndsALongSleep) {
  ChildProcess process;
  Exit exit;
  process.onExit([&](int code, bool crashed) { exit = {code, crashed, exit.calls + 1}; });
  ASSERT_EQ(runTask(startError(process, {"sleep", {"30"}, {}, {}})), std::nullopt);
  EXPECT_TRUE(process.isRunning());
  EXPECT_GT(process.processId(), 0);
  QElapsedTimer timer;
  timer.start();
  process.kill();
  const std::optional<int> code = runTask(process.waitForExit(5s));
  EXPECT_TRUE(code.has_value());
  // Well under the 5 s time-out and the 30 s sleep, so passing means the kill ended the program.
  EXPECT_LT(timer.elapsed(), 4000);
  // The exit callback runs before the waiters are released, so it has been counted by the time
  // waitForExit() returns.
  EXPECT_EQ(exit.calls, 1);
  EXPECT_TRUE(exit.crashed);
  EXPECT_FALSE(process.isRunning());
  EXPECT_EQ(process.processId(), 0);
}

TEST(ChildProcessTest, WaitForExitTimesOutInVirtualTime) {
  time::VirtualClock clock;
  ChildProcess process(clock);
  ASSERT_EQ(runTask(startError(process, {"sleep", {"30"}, {}, {}})), std::nullopt);
  QObject context;
  bool done = false;
  // Starts at a value the program cannot have produced here, so nullopt below must come from the
  // finished wait.
  std::optional<int> code = 42;
  QCoro::connect(process.waitForExit(3s), &context, [&](std::optional<int> result) {
    done = true;
    code = result;
  });
  // Real time passes while the virtual clock stands still; a wait that used real timers would
  // start counting here.
  waitUntil([] { return false; }, 30ms);
  // 2999 ms is one short of the 3 s limit; the next step reaches exactly 3000 ms and must fire the
  // timer.
  clock.advance(2999ms);
  EXPECT_FALSE(done);
  clock.advance(1ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(code, std::nullopt);
  EXPECT_TRUE(process.isRunning());
  process.kill();
  // A timed-out wait leaves the object usable. The clock is not advanced again, so only the exit
  // can end this wait.
  EXPECT_TRUE(runTask(process.waitForExit(5s)).has_value());
}

struct ExitCase {
  // Used as the test name's suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* title;
  QString script;
  // Compared only when `crashed` is false; after a signal the test asks just that some code is
  // present.
  int code;
  bool crashed;
};

class ChildProcessExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildProcessExitTest, ReportsHowTheProgramEnded) {
  const ExitCase& c = GetParam();
  ChildProcess process;
  Exit exit;
  process.onExit([&](int code, bool crashed) { exit = {code, crashed, exit.calls + 1}; });
  ASSERT_EQ(runTask(startError(process, shell(c.script))), std::nullopt);
  const std::optional<int> code = runTask(process.waitForExit(5s));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(exit.calls, 1);
  EXPECT_EQ(exit.crashed, c.crashed);
  if (!c.crashed) {
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ(exit.code, c.code);
  }
  // Once ended, waiting again answers at once with the same code.
  EXPECT_EQ(runTask(process.waitForExit(0ms)), code);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessExitTest,
                         ::testing::Values(ExitCase{"success", "exit 0", 0, false},
                                           ExitCase{"failure_code", "exit 3", 3, false},
                                           ExitCase{"killed_by_signal", "kill -9 $$", 0, true}),
                         [](const auto& info) { return std::string(info.param.title); });

struct StartFailureCase {
  const char* title;
  QString program;
  QString workingDirectory;
};

class ChildProcessStartFailureTest : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(ChildProcessStartFailureTest, FailsClearlyNamingTheProgram) {
  const StartFailureCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString program = c.program;
  // A marker, replaced by a file with a valid script but no execute permission. `dir` must outlive
  // the start, because it deletes the file when it goes.
  if (program == "<not executable>") {
    program = dir.filePath("plain.txt");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho hi\n");
  }
  ChildProcess process;
  int exits = 0;
  process.onExit([&](int, bool) { ++exits; });
  const std::optional<QString> error = runTask(startError(process, {program, {"arg"}, c.workingDirectory, {}}));
  ASSERT_TRUE(error.has_value());
  // Holds for the missing working directory too: the message must name "sh" there.
  EXPECT_TRUE(error->contains(program)) << error->toStdString();
  EXPECT_FALSE(process.isRunning());
  // The program never ran, so there is no code to wait for and the answer comes without using the
  // 1 s.
  EXPECT_EQ(runTask(process.waitForExit(1s)), std::nullopt);
  waitUntil([] { return false; }, 20ms);
  EXPECT_EQ(exits, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessStartFailureTest,
                         ::testing::Values(StartFailureCase{"missing_path", "/nonexistent/zelk-no-such-program", {}},
                                           StartFailureCase{"missing_on_path", "zelk-no-such-program", {}},
                                           StartFailureCase{"not_executable", "<not executable>", {}},
                                           StartFailureCase{"missing_working_directory", "sh",
                                                            "/nonexistent/zelk-no-such-dir"}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(ChildProcessTest, StartingTwiceIsRefused) {
  ChildProcess process;
  ASSERT_EQ(runTask(startError(process, shell("exit 0"))), std::nullopt);
  // Refused whether or not the first run has ended, because the started flag is never reset.
  const std::optional<QString> error = runTask(startError(process, shell("exit 0")));
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->contains("already started"));
}

// The destroying thread does not wait for the child's end: the loop reaps it afterwards.
TEST(ChildProcessTest, DestroyingARunningProcessKillsTheChildWithoutWaitingForItsEnd) {
  auto process = std::make_unique<ChildProcess>();
  int exits = 0;
  process->onExit([&](int, bool) { ++exits; });
  ASSERT_EQ(runTask(startError(*process, {"sleep", {"30"}, {}, {}})), std::nullopt);
  // Read while the program runs: processId() gives 0 otherwise, and the object is gone after
  // reset().
  const auto pid = static_cast<pid_t>(process->processId());
  ASSERT_GT(pid, 0);
  QObject context;
  bool released = false;
  QCoro::connect(process->waitForExit(30s), &context, [&](std::optional<int>) { released = true; });
  process.reset();
  // The destructor opens the waiters' gates itself, so the wait ends inside reset(), long before
  // its 30 s.
  EXPECT_TRUE(released);
  // Not reaped yet: still running, or a zombie until the loop gets to it.
  EXPECT_EQ(::kill(pid, 0), 0);
  // Killed and reaped: no such process any more, not even a zombie.
  EXPECT_TRUE(waitUntil([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; }));
  // The destructor clears the callbacks before the kill, so this end is not reported.
  EXPECT_EQ(exits, 0);
}

// The application's objects go after its loop has ended: a child dropped then is still killed
// and reaped by the application's end, and nothing of it is left to leak.
TEST(ChildProcessTest, AChildDroppedAsTheApplicationEndsIsReapedByItsEnd) {
  QProcess host;
  // Merged so that whatever the host prints on either channel appears in the failure messages.
  host.setProcessChannelMode(QProcess::MergedChannels);
  host.start(QStringLiteral(ZELK_CHILD_EXIT_HOST), {});
  ASSERT_TRUE(host.waitForFinished(60000));
  const QByteArray output = host.readAll();
  // Checked besides the code, since an exit code means something only after a normal exit.
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(host.exitCode(), 0) << output.toStdString();
}

TEST(ChildProcessTest, DestroyingBeforeTheStartCompletesFailsTheStart) {
  auto process = std::make_unique<ChildProcess>();
  QObject context;
  // The outer optional tells whether the start completed at all, the inner one whether it failed.
  std::optional<std::optional<QString>> outcome;
  QCoro::connect(startError(*process, {"sleep", {"30"}, {}, {}}), &context,
                 [&](std::optional<QString> error) { outcome = std::move(error); });
  // The event loop has not run since the start, so the coroutine still waits at its gate. The
  // destructor opens it, and the coroutine finds the object gone and throws, all within reset().
  process.reset();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value());
  EXPECT_TRUE((*outcome)->contains("stopped before it started")) << (*outcome)->toStdString();
}

TEST(ChildProcessTest, WaiterMayDestroyTheProcessOnExit) {
  auto process = std::make_unique<ChildProcess>();
  ASSERT_EQ(runTask(startError(*process, shell("exit 5"))), std::nullopt);
  QObject context;
  std::optional<int> code;
  QCoro::connect(process->waitForExit(5s), &context, [&](std::optional<int> result) {
    code = result;
    // Destroys the object from the code its own wait resumes. That works because waiters are
    // released by a queued call that holds only the shared state, outside QProcess's finished
    // signal.
    process.reset();
  });
  ASSERT_TRUE(waitUntil([&] { return code.has_value(); }));
  EXPECT_EQ(code, 5);
  EXPECT_EQ(process, nullptr);
}

}  // namespace
}  // namespace zelk::process
