/*
 * Starts real child processes through the shell service and checks the events the page receives.
 * Most tests run a stub program whose arguments script its behaviour, wait for its "close" event
 * and then compare lines, exit code or signal. The fixture's service admits each program, while
 * the refusal test builds one with the application's own rules. A last test covers how a program
 * name is turned into a path.
 */
#include "services/shell/shell_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/scope_folders.hpp"
#include "platform/child_process.hpp"
#include "support/event_recorder.hpp"
#include "support/service_call.hpp"
#include "support/temp_folder.hpp"

namespace mirel::services::shell {
namespace {

namespace fs = std::filesystem;
using Answer = testing::RecordingResponder::Answer;

// The build supplies the folder; the stub has to be built before these tests run.
const fs::path kStub = fs::path(MIREL_TEST_BINARY_DIR) / "tests/shell_stubs/spawn_stub";

class ShellServiceTest : public ::testing::Test {
protected:
  // Takes the service as an argument, so the same helper serves the open one and the one with the
  // real rules.
  Answer call(PageService& s, const Json& args) {
    return testing::call_service(s, "spawn", args, ctx_);
  }
  // Runs the stub with `args` and answers its events once it has closed.
  std::vector<testing::EventRecorder::Event> run_stub(const std::vector<std::string>& args,
                                                      const Json& options = Json::object()) {
    auto a = call(open_, {{"program", "stub"}, {"args", args}, {"options", options}, {"id", "c1"}});
    EXPECT_TRUE(a.ok) << a.text;
    // Asks for one more event each round until the newest is "close". Fewer events than asked for
    // means the wait gave up, and what came so far is returned for the test to judge.
    for (std::size_t n = 1;; ++n) {
      auto got = events_.wait_for(n);
      if (got.size() < n || got.back().payload["event"] == "close") return got;
    }
  }
  // Keeps arrival order within one stream.
  static std::vector<std::string> lines(const std::vector<testing::EventRecorder::Event>& ev,
                                        const char* stream) {
    std::vector<std::string> out;
    for (const auto& e : ev)
      if (e.payload["event"] == stream) out.push_back(e.payload["data"]);
    return out;
  }

  // Comes before ctx_, which takes its emitter from it.
  testing::EventRecorder events_;
  CallContext ctx_{"main", events_.emitter()};
  // Every program allowed; "stub" is the stub program.
  ShellService open_{[](const acl::SpawnRequest&) { return Status{}; },
                     [](std::string_view name) -> Result<fs::path> {
                       // Other names pass through unresolved, so a test can name a path that does
                       // not exist.
                       if (name == "stub") return kStub;
                       return fs::path(std::string(name));
                     }};
};

TEST_F(ShellServiceTest, LinesArriveInOrderAndTheCloseComesLastWithTheExitCode) {
  auto ev = run_stub({"out:one", "err:e1", "out:two", "err:e2", "out:three", "exit:3"});
  using V = std::vector<std::string>;
  // The streams are compared separately, as two pipes have no fixed order between them.
  EXPECT_EQ(lines(ev, "stdout"), (V{"one", "two", "three"}));
  EXPECT_EQ(lines(ev, "stderr"), (V{"e1", "e2"}));
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().name, kChildEvent);
  EXPECT_EQ(ev.back().payload["id"], "c1");
  // A normal exit fills the code and leaves the signal null; an end by signal is the reverse.
  EXPECT_EQ(ev.back().payload["data"], (Json{{"code", 3}, {"signal", nullptr}}));
}

TEST_F(ShellServiceTest, TheCloseWaitsForAStreamHeldByAGrandchild) {
  auto ev = run_stub({"out:first", "late:second", "exit:0"});
  // "second" is written after the direct child may have ended, so closing on its exit alone would
  // lose the line.
  EXPECT_EQ(lines(ev, "stdout"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ev.back().payload["event"], "close");
}

TEST_F(ShellServiceTest, ASignalEndIsReportedWithoutCode) {
  auto ev = run_stub({"kill"});
  // 15 is SIGTERM.
  EXPECT_EQ(ev.back().payload["data"], (Json{{"code", nullptr}, {"signal", 15}}));
}

TEST_F(ShellServiceTest, AnArgumentReachesTheChildWhole) {
  const std::string tricky = "a b \"q\" 'x' & | < > ^ %PATH% \\\nnext";
  auto ev = run_stub({"argv", tricky, ""});
  // The stub prints its arguments in hex because the newline in this one would otherwise split the
  // output line. The "a" is 0x61: the high half gives "6", the low half "1".
  std::string hex;
  for (unsigned char c : tricky) {
    const char* d = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  // The empty second argument must arrive as well, as an empty line.
  EXPECT_EQ(lines(ev, "stdout"), (std::vector<std::string>{hex, ""}));
}

TEST_F(ShellServiceTest, TheChildRunsInItsOwnSessionWithSigpipeIgnored) {
  auto dir = fs::temp_directory_path();
  auto ev = run_stub({"state"}, {{"cwd", dir.string()}});
  // The expected folder is made canonical, because the temporary folder may be reached through a
  // symbolic link.
  EXPECT_EQ(lines(ev, "stdout"), std::vector<std::string>{"sigpipe=ignored session=leader cwd=" +
                                                          fs::canonical(dir).string()});
}

TEST_F(ShellServiceTest, LongLinesAreSplitAndBadBytesReplaced) {
  auto ev = run_stub({"long:70000", "hex:61ff0a"});
  auto out = lines(ev, "stdout");
  // The 70000 characters come as two pieces and the hex bytes as a third line, which their final
  // 0a ends.
  ASSERT_EQ(out.size(), 3u);
  // Only the sum is checked, so the place of the split is left open.
  EXPECT_EQ(out[0].size() + out[1].size(), 70000u);
  // The byte ff is not valid UTF-8 and becomes U+FFFD, three bytes long.
  EXPECT_EQ(out[2], "a\xEF\xBF\xBD");
}

TEST_F(ShellServiceTest, AProgramThatCannotStartFails) {
  auto a = call(open_, {{"program", "/nonexistent/program"}, {"id", 1}});
  EXPECT_FALSE(a.ok);
  // The failure is the answer to the call itself; no "close" event follows.
  EXPECT_TRUE(events_.events().empty());
}

// The permission set's own validators refuse these; nothing is started.
TEST_F(ShellServiceTest, RefusedProgramsStartNothing) {
  // The folders are looked up once, when the callback is made.
  ShellService real([folders = app::scope_folders()](const acl::SpawnRequest& request) {
    return acl::check_spawn(folders, request);
  });
  const testing::TempFolder tmp; // a folder of its own: runs at once never share the marker
  const auto marker = tmp / "refusal-marker";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"env", {"--", "/bin/sh", "-c", "touch " + marker.string()}},
      {"env", {"--", "/usr/bin/touch", marker.string()}},
      {"xdg-open", {"/etc/hostname"}},
      {"sh", {"-c", "touch " + marker.string()}},
  };
  for (const auto& [program, args] : cases) {
    auto a = call(real, {{"program", program}, {"args", args}, {"id", "r"}});
    EXPECT_FALSE(a.ok) << program;
    EXPECT_EQ(a.text.rfind("program not allowed on the configured shell scope: ", 0), 0u) << a.text;
  }
  // Three of the commands would create this marker if they ran.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(events_.events().empty());
}

TEST(ResolveProgram, LooksOnlyInTheSystemFolders) {
  auto env = platform::resolve_program("env");
  ASSERT_TRUE(env) << env.error();
  EXPECT_TRUE(env->is_absolute());
  // A name with folders in it is refused, even where such a path would lead to a real program.
  EXPECT_FALSE(platform::resolve_program("../bin/env"));
  EXPECT_FALSE(platform::resolve_program("no-such-program-here"));
}

} // namespace
} // namespace mirel::services::shell
