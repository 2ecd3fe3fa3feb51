// An installed update restarts the program into its new file. The package is
// the one the `release` target makes (its make_release.cmake, signed with the
// test key of tests/fakes/update-key/), offered as release 0.2.0 with the
// answer it writes; the program copy of this suite trusts that key and asks
// the loopback update server on 127.0.0.1:8092. The page's start-up installs
// the package over the copy and restarts: the new process is the build's own
// program, whose update endpoint is a closed port, so it starts as usual.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "real_window.hpp"
#include "support/temp_folder.hpp"
#include "util/base64.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckPath = "/update/mirel-app/mirel-lobby/linux-x86_64/0.1.26";
constexpr const char* kRelease = "mirel-lobby-0.2.0-linux-x86_64";

// Runs `command` through the shell with its output in `log`.
bool run(const std::string& command, const fs::path& log) {
  return std::system((command + " >'" + log.string() + "' 2>&1").c_str()) == 0;
}

// The process other than `except` whose program file is `exe`, or -1.
pid_t process_running(const fs::path& exe, pid_t except) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid != except && fs::read_symlink(entry.path() / "exe", ec) == exe) return pid;
  }
  return -1;
}

std::string command_line(pid_t pid) {
  std::string text = testing::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : text)
    if (c == '\0') c = '\n';
  return text;
}

void end_process(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGKILL);
}

TEST(UpdateRestart, TheReleasePackageIsInstalledAndStartedFromTheProgramsOwnPath) {
  testing::TempFolder work;
  fakes::HttpServer server(fakes::HttpServerOptions{.port = 8092});
  const fs::path key = fs::path(MIREL_TEST_SOURCE_DIR) / "tests/fakes/update-key/minisign.key";
  const fs::path pub = fs::path(MIREL_TEST_SOURCE_DIR) / "tests/fakes/update-key/minisign.pub";
  const fs::path out = work / "release";
  ASSERT_TRUE(run("MIREL_RELEASE_KEY='" + key.string() + "' '" + MIREL_CMAKE + "' -DOUT_DIR='" +
                      out.string() + "' -DVERSION=0.2.0 -DNOTES='restart test' -DURL_BASE='" +
                      server.url("/download") + "' -DPUBKEY='" +
                      util::base64_encode(testing::read_file(pub)) + "' -P '" +
                      MIREL_RELEASE_SCRIPT + "'",
                  work / "release.log"))
      << testing::read_file(work / "release.log");
  const fs::path package = out / (std::string(kRelease) + ".tar.gz");
  ASSERT_TRUE(fs::exists(package.string() + ".minisig"));
  const std::string answer = testing::read_file(out / (std::string(kRelease) + ".json"));
  const Json offer = Json::parse(answer);
  EXPECT_EQ(offer["version"], "0.2.0");
  EXPECT_EQ(offer["notes"], "restart test");
  EXPECT_EQ(offer["url"], server.url("/download/" + package.filename().string()));
  EXPECT_EQ(offer["signature"],
            util::base64_encode(testing::read_file(package.string() + ".minisig")));
  server.route(kCheckPath, {.body = answer, .hold = true});
  server.route("/download/" + package.filename().string(), {.body = testing::read_file(package)});
  const fs::path unpacked = work / "unpacked";
  fs::create_directories(unpacked);
  ASSERT_TRUE(
      run("tar -xzf '" + package.string() + "' -C '" + unpacked.string() + "'", work / "tar.log"))
      << testing::read_file(work / "tar.log");

  RealWindow::Options options;
  options.program = MIREL_UPDATE_PROGRAM;
  auto w = RealWindow::start(options);
  ASSERT_TRUE(w) << RealWindow::last_error();
  const fs::path program = fs::canonical(w->resource_dir() / "mirel-lobby");

  // The page's start-up checks for an update, installs the one offered and
  // restarts; the check is answered only now that the session is open.
  server.release();

  pid_t restarted = -1;
  for (int i = 0; i < 400 && restarted < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    restarted = process_running(program, w->pid());
  }
  ASSERT_GT(restarted, 0) << w->stderr_text();
  EXPECT_EQ(command_line(restarted), program.string() + "\n");
  EXPECT_EQ(testing::read_file(program), testing::read_file(unpacked / "mirel-lobby"));
  EXPECT_EQ(w->wait_exit(), 0);
  end_process(restarted);
}

} // namespace
} // namespace mirel::e2e
