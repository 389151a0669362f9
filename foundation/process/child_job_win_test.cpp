#include "foundation/process/child_job_win.h"

#include "testing/windows/windows_child.h"

#include <gtest/gtest.h>

namespace zelk::process::win {
namespace {

using namespace std::chrono_literals;
using zelk::testing::WindowsChild;

TEST(ChildJob, ChildRunsOnlyInsideTheJobAndEndsWhenItsParentIsKilled) {
  WindowsChild parent;
  ASSERT_TRUE(parent.start(zelk::testing::helperProgram(L"child_job_helper.exe"), {L"parent"}));
  const auto started = parent.readLine();
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ(started->rfind("child ", 0), 0u) << *started;
  const DWORD childId = std::stoul(started->substr(6));
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, childId);
  ASSERT_NE(child, nullptr);
  // Its first instruction already ran inside the job: there is no moment outside it.
  EXPECT_EQ(parent.readLine(), "in-job 1");

  EXPECT_TRUE(TerminateProcess(parent.process(), 9));
  EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0) << "the child outlived its killed parent";
  if (WaitForSingleObject(child, 0) == WAIT_TIMEOUT) {
    HANDLE killer = OpenProcess(PROCESS_TERMINATE, FALSE, childId);
    TerminateProcess(killer, 1);
    CloseHandle(killer);
  }
  CloseHandle(child);
}

// (Wine does not report a job's limits back, so what kill-on-close does is the test above.)
TEST(ChildJob, OneJobForEveryChild) {
  DWORD error = 1;
  const HANDLE job = bindingJob(&error);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(bindingJob(), job);
}

}  // namespace
}  // namespace zelk::process::win
