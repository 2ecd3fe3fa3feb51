// The stop procedure against real processes: compiled stub programs copied
// into a temporary resource folder's emulator bundles.
#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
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

// Whether the process ignores SIGTERM, from the SigIgn mask of /proc/<pid>/status.
bool ignores_term(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigIgn:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

// Waits until the child runs `exe` (the spawn has exec'd) and, for a stub
// that ignores SIGTERM, until it has set that up: a signal sent earlier would
// meet a process that is not yet the stub.
void wait_ready(pid_t pid, const fs::path& exe, bool ignoring) {
  const fs::path link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::read_symlink(link, ec) == exe && (!ignoring || ignores_term(pid))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "stub " << exe << " did not start";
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
  pid_t start(const fs::path& exe, bool ignoring = false) {
    pid_t pid = spawn(exe);
    EXPECT_GT(pid, 0);
    children_.push_back(pid);
    wait_ready(pid, exe, ignoring);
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
  core::AppHandle app;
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
  pid_t pid = start(
      install("mirel_stub_ignores", res_ / "emulator" / "supermodel-mirel" / "supermodel"), true);
  core::AppHandle app;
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
