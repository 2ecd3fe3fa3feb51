// The stop procedure against real processes: compiled stub programs copied
// into a temporary resource folder's emulator bundles.
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

extern char** environ;

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;

const fs::path kStubDir = fs::path(MIREL_TEST_BINARY_DIR) / "tests" / "terminate_stubs";

pid_t spawn(const fs::path& exe) {
  pid_t pid = 0;
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

fs::path install(const fs::path& stub, const fs::path& as) {
  fs::create_directories(as.parent_path());
  fs::copy_file(kStubDir / stub, as);
  return as;
}

// True once the child has ended; reaps it.
bool ended(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

class TerminateRealTest : public ::testing::Test {
protected:
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t start(const fs::path& exe) {
    pid_t pid = spawn(exe);
    EXPECT_GT(pid, 0);
    children_.push_back(pid);
    return pid;
  }
  testing::TempFolder res_;
  std::vector<pid_t> children_;
};

TEST_F(TerminateRealTest, ClosesTheBundleAndLeavesASameNamedCopyElsewhere) {
  ASSERT_TRUE(fs::exists(kStubDir / "mirel_stub_closes"));
  const fs::path bundle = res_ / "emulator" / "flycast-mirel";
  pid_t inside = start(install("mirel_stub_closes", bundle / "flycast"));
  pid_t outside = start(install("mirel_stub_closes", res_ / "elsewhere" / "flycast"));
  app::AppHandle app;
  app.resource_dir = res_.path();
  log::Capture log;
  EXPECT_EQ(terminate_emulator(app, "flycast-mirel").value(), "terminated");
  EXPECT_TRUE(ended(inside));
  EXPECT_FALSE(ended(outside));
  EXPECT_EQ(log.messages().front(),
            "terminate_emulator: flycast-mirel bundle at " + bundle.string());
  EXPECT_EQ(log.messages().back(), "terminate_emulator: flycast-mirel closed gracefully");
  EXPECT_EQ(terminate_emulator(app, "flycast-mirel").value(), "not-running");
}

TEST_F(TerminateRealTest, IgnoredCloseRequestEndsInAKill) {
  pid_t pid =
      start(install("mirel_stub_ignores", res_ / "emulator" / "supermodel-mirel" / "supermodel"));
  app::AppHandle app;
  app.resource_dir = res_.path();
  log::Capture log;
  EXPECT_EQ(terminate_emulator(app, "supermodel-mirel").value(), "terminated");
  EXPECT_EQ(log.messages().back(), "terminate_emulator: supermodel-mirel force-terminated");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(terminate_emulator(app, "Supermodel-Mirel").error(),
            "unknown emulator: Supermodel-Mirel");
}

} // namespace
} // namespace mirel::commands
