/*
 * Checks the side that starts the firewall helper: how arguments become one parameter string, and
 * what apply_firewall_rules returns, logs and launches. FakeRunner takes the place of the platform
 * runner, so a test sets the exit code first and reads the recorded calls afterwards. The path
 * resolver is a separate argument, which lets a test make the lookup fail while the runner would
 * still succeed. The last test calls the public commands and expects the answers of a Linux build.
 */
#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "commands/firewall_rules.hpp"
#include "firewall-helper/text16.hpp"
#include "platform/elevated_runner.hpp"
#include "util/log.hpp"

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;

TEST(ElevatedStart, ParameterStringTable) {
  struct Case {
    std::vector<std::u16string> args;
    std::u16string params;
  };
  // Each argument brings its own leading space, so an empty list gives an empty string. An
  // argument is quoted when it is empty or holds a blank, a tab or a quote. In a\"b the one
  // backslash is doubled and the quote gets its own, which makes three backslashes before the
  // quote.
  const std::vector<Case> cases = {
      {{}, u""},
      {{u"a b", u"word"}, u" \"a b\" word"},
      {{u"C:\\dir with space\\"}, u" \"C:\\dir with space\\\\\""}, // trailing backslash doubled
      // Backslashes inside a quoted argument stay single unless a quote follows.
      {{u"C:\\Program Files\\x"}, u" \"C:\\Program Files\\x\""},
      {{u"C:\\path\\no_space"}, u" C:\\path\\no_space"},
      {{u"say \"hi\""}, u" \"say \\\"hi\\\"\""},
      {{u"a\\\"b"}, u" \"a\\\\\\\"b\""}, // a\"b: the backslash before the quote doubled
      {{u"tab\there"}, u" \"tab\there\""},
      {{u""}, u" \"\""},
      {{u"x", u"", u"y"}, u" x \"\" y"},
      {{u"bad" + std::u16string(1, char16_t(0xDC00))}, u" bad\uFFFD"},
  };
  for (const auto& c : cases) {
    // Both sides go through the same lossy conversion, so the lone surrogate in the last row
    // matches U+FFFD whichever step replaces it.
    EXPECT_EQ(firewall::to_utf8_lossy(platform::build_parameter_string(c.args)),
              firewall::to_utf8_lossy(c.params));
  }
}

class FakeRunner : public platform::ElevatedRunner {
public:
  // Set before the call under test; each call returns this same value.
  int exit_code = 0;
  struct Call {
    fs::path program;
    std::vector<std::u16string> args;
    bool hide;
  };
  std::vector<Call> calls;
  int run_elevated_and_wait(const fs::path& program, const std::vector<std::u16string>& args,
                            bool hide_window) override {
    calls.push_back({program, args, hide_window});
    return exit_code;
  }
};

// A lookup that succeeds without reading the disk; /res need not exist.
const HelperPathResolver kResolves = [] {
  return Result<fs::path>(fs::path("/res") / kFirewallHelperFile);
};

TEST(ElevatedStart, ApplyAnswersNullWhateverTheExitCode) {
  struct Case {
    int exit_code;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {101, {"apply_mirel_firewall_rules failed with exit code 101"}},
      {-1, {"apply_mirel_firewall_rules failed with exit code -1"}}, // declined or not started
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    runner.exit_code = c.exit_code;
    // Has to exist before the call, and is new for each row, so that messages() holds the lines of
    // this run alone.
    log::Capture capture;
    const Status status = apply_firewall_rules("windows", kResolves, runner);
    // A failed helper is reported only in the log; the caller still gets ok.
    EXPECT_TRUE(status.ok()) << c.exit_code;
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, fs::path("/res/apply_mirel_firewall_rules.exe"));
    EXPECT_TRUE(runner.calls[0].args.empty());
    EXPECT_FALSE(runner.calls[0].hide);
    EXPECT_EQ(capture.messages(), c.log);
    for (const auto& line : capture.lines())
      EXPECT_EQ(line.level, log::Level::Warn);
  }
}

TEST(ElevatedStart, ApplyRejectsOnlyAnUnresolvedPathAndStartsNothingElsewhere) {
  FakeRunner runner;
  const HelperPathResolver fails = [] { return Result<fs::path>(err("no resource folder")); };
  const Status rejected = apply_firewall_rules("windows", fails, runner);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), "failed to find apply_mirel_firewall_rules: no resource folder");
  EXPECT_TRUE(apply_firewall_rules("linux", kResolves, runner).ok());
  // The failing resolver does no harm here, because its answer has no effect on a platform other
  // than windows.
  EXPECT_TRUE(apply_firewall_rules("macos", fails, runner).ok());
  EXPECT_TRUE(runner.calls.empty());
}

// The program's own resolver: the helper in the resource folder, and the text
// of an unreadable program path after the command's own words.
TEST(ElevatedStart, TheHelperIsFoundThroughTheResourceFolder) {
  FakeRunner runner;
  AppHandle app;
  app.resource_error = "failed to read the program's path: No such file or directory (os error 2)";
  EXPECT_EQ(apply_firewall_rules(
                "windows", [&] { return firewall_helper_path(app); }, runner)
                .error(),
            "failed to find apply_mirel_firewall_rules: failed to read the program's path: No such "
            "file or directory (os error 2)");
  EXPECT_TRUE(runner.calls.empty());
  // resource_error is still set at this point: a known resource_dir is enough for the lookup to
  // succeed.
  app.resource_dir = "/opt/mirel";
  EXPECT_EQ(*firewall_helper_path(app), fs::path("/opt/mirel/apply_mirel_firewall_rules.exe"));
}

TEST(FirewallCommands, LinuxBuild) {
  const auto verified = verify_windows_firewall_rules();
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "Windows Firewall is not available on this platform");
  AppHandle app;
  app.resource_dir = "/nonexistent";
  EXPECT_TRUE(apply_windows_firewall_rules(app).ok());
}

} // namespace
} // namespace mirel::commands
