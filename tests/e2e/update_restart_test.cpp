// An installed update restarts the program into its new file. The program
// copy of this suite trusts the test key of tests/fakes/update-key/ and asks
// the loopback update server on 127.0.0.1:8092; the page's start-up installs
// the package offered there, whose program is a stub that records the path it
// was started from, and restarts.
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

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(UpdateRestart, TheInstalledUpdateIsStartedFromTheProgramsOwnPath) {
  testing::TempFolder work;
  // The package: the stub under the program's own name, signed with the test key.
  const fs::path content = work / "package";
  fs::create_directories(content);
  fs::copy_file(MIREL_UPDATE_STUB, content / "mirel-lobby");
  const fs::path package = work / "mirel-lobby.tar.gz";
  ASSERT_TRUE(run("tar -czf '" + package.string() + "' -C '" + content.string() + "' ."));
  const fs::path key = fs::path(MIREL_TEST_SOURCE_DIR) / "tests/fakes/update-key/minisign.key";
  ASSERT_TRUE(run("minisign -S -s '" + key.string() + "' -t 'timestamp:1 file:mirel-lobby.tar.gz' -m '" +
                  package.string() + "'"));

  fakes::HttpServer server(fakes::HttpServerOptions{.port = 8092});
  const Json offer = {{"version", "0.2.0"},
                      {"pub_date", "2026-12-01T10:00:00Z"},
                      {"notes", "restart test"},
                      {"url", server.url("/mirel-lobby.tar.gz")},
                      {"signature", util::base64_encode(testing::read_file(package.string() + ".minisig"))}};
  server.route(kCheckPath, {.body = offer.dump(), .hold = true});
  server.route("/mirel-lobby.tar.gz", {.body = testing::read_file(package)});

  const fs::path stub_dir = work / "stub";
  fs::create_directories(stub_dir);
  RealWindow::Options options;
  options.program = MIREL_UPDATE_PROGRAM;
  options.env["MIREL_STUB_DIR"] = stub_dir.string();
  auto w = RealWindow::start(options);
  ASSERT_TRUE(w) << RealWindow::last_error();

  // The page's start-up checks for an update, installs the one offered and
  // restarts; the check is answered only now that the session is open.
  server.release();

  const fs::path record = stub_dir / "restarted";
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(record)) << w->stderr_text();
  EXPECT_EQ(testing::read_file(record),
            fs::canonical(w->resource_dir() / "mirel-lobby").string() + "\n");
  EXPECT_EQ(w->wait_exit(), 0);
}

} // namespace
} // namespace mirel::e2e
