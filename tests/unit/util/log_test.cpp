/*
 * Checks which lines the logger keeps and how it handles its file. Filtering is observed through
 * Capture, while the file tests write real lines into a temporary folder and read them back. The
 * open file and its cap are state of the whole process, so the rotation test ends by opening
 * another file with the default cap.
 */
#include "util/log.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace mirel::log {
namespace {

TEST(Log, FilterByLevelAndTarget) {
  struct Case {
    Level level;
    std::string_view target;
    bool kept;
  };
  // Info is the lowest level kept for the backend and page targets; for kCredentialTarget it is
  // Warn, so an Info line is dropped there.
  const Case cases[] = {
      {Level::Error, kBackendTarget, true},    {Level::Warn, kBackendTarget, true},
      {Level::Info, kBackendTarget, true},     {Level::Debug, kBackendTarget, false},
      {Level::Trace, kBackendTarget, false},   {Level::Info, "page", true},
      {Level::Debug, "page", false},           {Level::Warn, kCredentialTarget, true},
      {Level::Error, kCredentialTarget, true}, {Level::Info, kCredentialTarget, false},
  };
  for (const auto& c : cases) {
    // A new Capture for each case, so that the count covers just the one line written below.
    Capture capture;
    write(c.level, c.target, "line");
    EXPECT_EQ(capture.lines().size(), c.kept ? 1u : 0u) << level_name(c.level) << " " << c.target;
  }
}

TEST(Log, WritesToTheLogFile) {
  // The process id keeps test processes running at the same time apart; the removal that follows
  // clears leftovers of an earlier process with the same id.
  auto dir = std::filesystem::temp_directory_path() / ("mirel-log-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  open_file(dir / "logs"); // created when missing
  info("hello file");
  debug("dropped line");
  // Read while the logger still has the file open, so a line must have reached the file by the
  // time info returns.
  std::ifstream in(dir / "logs" / "mirel-lobby.log");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("INFO mirel_lobby_lib: hello file"), std::string::npos) << all;
  EXPECT_EQ(all.find("dropped line"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Log, RotatesAtTheCapAndKeepsTwoFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("mirel-log-cap-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  constexpr std::uintmax_t cap = 4096;
  open_file(dir, cap);
  set_stderr(false);
  const std::string text(100, 'x');
  // About seven times the 4096-byte cap, so the file rotates several times and an older ".1" has
  // to be replaced, not just created.
  for (int i = 0; i < 200; ++i)
    info(text); // about 28 KB of lines
  info("last line");
  set_stderr(true);
  const auto current = dir / "mirel-lobby.log";
  auto older = current;
  older += ".1";
  EXPECT_LE(std::filesystem::file_size(current), cap);
  EXPECT_LE(std::filesystem::file_size(older), cap);
  // A full-looking older file shows that rotation waits until the cap is near: it must hold more
  // than 2048 bytes.
  EXPECT_GT(std::filesystem::file_size(older), cap / 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  std::ifstream in(current);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("last line"), std::string::npos);
  open_file(dir / "reopened"); // leave the cap as the program has it
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace mirel::log
