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
  const Case cases[] = {
      {Level::Error, kBackendTarget, true},    {Level::Warn, kBackendTarget, true},
      {Level::Info, kBackendTarget, true},     {Level::Debug, kBackendTarget, false},
      {Level::Trace, kBackendTarget, false},   {Level::Info, "page", true},
      {Level::Debug, "page", false},           {Level::Warn, kCredentialTarget, true},
      {Level::Error, kCredentialTarget, true}, {Level::Info, kCredentialTarget, false},
  };
  for (const auto& c : cases) {
    Capture capture;
    write(c.level, c.target, "line");
    EXPECT_EQ(capture.lines().size(), c.kept ? 1u : 0u)
        << level_name(c.level) << " " << c.target;
  }
}

TEST(Log, WritesToTheLogFile) {
  auto dir = std::filesystem::temp_directory_path() / ("mirel-log-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  open_file(dir / "logs");  // created when missing
  info("hello file");
  debug("dropped line");
  std::ifstream in(dir / "logs" / "mirel-lobby.log");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("INFO mirel_lobby_lib: hello file"), std::string::npos) << all;
  EXPECT_EQ(all.find("dropped line"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mirel::log
