// The window stays responsive while a long command runs: hashing a ROM folder
// of large files happens off the main thread, so a call sent after it is
// answered first and the listing still arrives whole.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "real_window.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;

TEST(ResponsiveWindow, GetVersionSentAfterASlowFolderHashResolvesFirst) {
  auto w = RealWindow::start();
  ASSERT_TRUE(w) << RealWindow::last_error();
  // Four sparse files of 2 GiB, no disk space: hashing them takes far longer
  // than the 100 ms below even with a thread on each file.
  const fs::path roms = w->root() / "roms";
  fs::create_directories(roms);
  for (int i = 0; i < 4; ++i) {
    const int fd = ::open((roms / ("big" + std::to_string(i) + ".bin")).c_str(),
                          O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 31), 0);
    ::close(fd);
  }
  auto r = w->run_async(R"JS(
    const [dir] = arguments;
    const m = window.__MIREL__;
    const order = [];
    const listing = m.invoke('get_dir_files', { dirPath: dir }).then((text) => {
      order.push('get_dir_files');
      return text;
    });
    // Let the slow call reach the backend before the next one is sent.
    await new Promise((done) => setTimeout(done, 100));
    const version = await m.invoke('get_version', {});
    order.push('get_version');
    const files = JSON.parse(await listing).files;
    return { order, version, count: files.length, hashes: [...new Set(files.map((f) => f.hash))] };
  )JS",
                        Json::array({roms.string()}));
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  const Json& v = r["value"];
  EXPECT_EQ(v["order"], Json::array({"get_version", "get_dir_files"}));
  EXPECT_EQ(v["version"], "0.1.26");
  EXPECT_EQ(v["count"], 4);
  // Four files of the same content: one digest, and a real one.
  ASSERT_EQ(v["hashes"].size(), 1u);
  EXPECT_EQ(v["hashes"][0].get<std::string>().size(), 64u);
}

} // namespace
} // namespace mirel::e2e
