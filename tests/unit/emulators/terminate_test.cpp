/*
 * Drives the stop procedure against a fake process list, so that its polls, stop requests and
 * answers can be counted. The procedure picks the processes whose executable lies in the bundle
 * folder, asks them to close, polls, forces those that are left and answers with one word. In the
 * StopTest cases processes are added first, stop() runs, and then the list's records and the log
 * are read. The later tests cover the command around it, which gets its list from a factory, and
 * the path comparison that decides what belongs to a bundle.
 */
#include "emulators/terminate.hpp"

#include <future>

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include "emulators/bundle_path.hpp"
#include "support/fake_process_list.hpp"
#include "util/log.hpp"

namespace mirel::emulators {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcessList;

const fs::path kBundle = "/res/emulator/flycast-mirel";
const fs::path kExe = kBundle / "flycast";

class StopTest : public ::testing::Test {
protected:
  std::string stop() { return stop_emulator_processes(list_, kBundle, "flycast-mirel"); }
  // The second member of a request is the force flag, so this keeps the kills and drops the polite
  // close requests.
  std::vector<std::pair<platform::Pid, bool>> forced() const {
    std::vector<std::pair<platform::Pid, bool>> out;
    for (auto r : list_.requests)
      if (r.second) out.push_back(r);
    return out;
  }
  FakeProcessList list_;
  log::Capture log_;
};

TEST_F(StopTest, NotRunningAnswersAtOnce) {
  // The same file name outside the bundle does not count, and neither does a process whose
  // executable is unknown.
  list_.add(10, {.exe = fs::path("/usr/bin/flycast")});
  list_.add(11, {.exe = std::nullopt});
  EXPECT_EQ(stop(), "not-running");
  EXPECT_TRUE(list_.sleeps.empty());
  EXPECT_TRUE(list_.requests.empty());
  EXPECT_EQ(log_.messages().back(), "terminate_emulator: flycast-mirel is not running");
}

TEST_F(StopTest, ClosedWithinOnePoll) {
  list_.add(42, {.exe = kExe});
  EXPECT_EQ(stop(), "terminated");
  // A single pause: the list is looked at again after one interval, not after the whole grace
  // period.
  EXPECT_EQ(list_.sleeps, std::vector<std::chrono::milliseconds>{kPollInterval});
  EXPECT_EQ(list_.requests, (std::vector<std::pair<platform::Pid, bool>>{{42, false}}));
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{"terminate_emulator: flycast-mirel pids [Pid(42)]",
                                      "TERM pid 42 force=false: Ok(())",
                                      "terminate_emulator: flycast-mirel closed gracefully"}));
}

TEST_F(StopTest, IgnoredCloseRequestIsFollowedByAKillAfterTwentyPolls) {
  list_.add(42, {.exe = kExe, .obeys_term = false});
  EXPECT_EQ(stop(), "terminated");
  // Twenty polls wait for the close request to work, and one more follows the kill, after which
  // the process is gone.
  EXPECT_EQ(list_.sleeps.size(), 21u);
  EXPECT_EQ(list_.requests, (std::vector<std::pair<platform::Pid, bool>>{{42, false}, {42, true}}));
  EXPECT_EQ(log_.messages().back(), "terminate_emulator: flycast-mirel force-terminated");
}

TEST_F(StopTest, OfTwoOnlyTheOneLeftIsKilledAndNamed) {
  list_.add(7, {.exe = kExe});
  // Lies in a subfolder, which still belongs to the bundle, and survives both requests, so the
  // procedure has to give up on it.
  list_.add(9, {.exe = kBundle / "sub" / "flycast", .obeys_term = false, .obeys_kill = false});
  EXPECT_EQ(stop(), "still-running");
  // Twenty polls after the close request and eight after the kill, which is where the procedure
  // stops waiting.
  EXPECT_EQ(list_.sleeps.size(), 28u);
  // Pid 7 obeyed the close request, so only pid 9 is forced.
  EXPECT_EQ(forced(), (std::vector<std::pair<platform::Pid, bool>>{{9, true}}));
  EXPECT_EQ(log_.messages()[0], "terminate_emulator: flycast-mirel pids [Pid(7), Pid(9)]");
  auto lines = log_.lines();
  EXPECT_EQ(lines.back().level, log::Level::Warn);
  EXPECT_EQ(lines.back().message,
            "terminate_emulator: flycast-mirel still running as pids [Pid(9)]");
}

TEST_F(StopTest, OwnProcessIsNeverStopped) {
  list_.self_pid = 5;
  // The executable is inside the bundle, so only the matching pid keeps this process from being
  // stopped.
  list_.add(5, {.exe = kExe});
  EXPECT_EQ(stop(), "not-running");
  EXPECT_TRUE(list_.held.empty());
}

TEST(TerminateEmulator, UnknownNamesTouchNothing) {
  core::AppHandle app;
  app.resource_dir = "/res";
  int lists = 0;
  // Counts how often a process list is asked for, which shows whether a name was refused before or
  // after that point.
  auto factory = [&] {
    ++lists;
    return std::unique_ptr<platform::ProcessList>(new FakeProcessList);
  };
  // Names must match exactly, including case. The last one would lead out of the emulator folder
  // if it were joined to a path.
  for (std::string name : {"Flycast-Mirel", "flycast", "", "../flycast-mirel"}) {
    EXPECT_EQ(terminate_emulator(app, name, factory).error(), "unknown emulator: " + name);
  }
  EXPECT_EQ(lists, 0);
  for (std::string name : {"flycast-mirel", "flycast-mirel-6", "supermodel-mirel"}) {
    EXPECT_EQ(terminate_emulator(app, name, factory).value(), "not-running");
  }
  // One list for each accepted name; the four refused names created none.
  EXPECT_EQ(lists, 3);
}

TEST(TerminateEmulator, CallsFromTheBlockingPoolItselfDoNotWaitOnThemselves) {
  // With one thread, the task posted below occupies the whole pool. If the command queued its work
  // there and waited for it, that work could never start.
  asio::thread_pool pool(1);
  core::AppHandle app;
  app.resource_dir = "/res";
  app.blocking_pool = &pool;
  auto factory = [] { return std::unique_ptr<platform::ProcessList>(new FakeProcessList); };
  std::promise<std::string> answer;
  asio::post(pool,
             [&] { answer.set_value(terminate_emulator(app, "flycast-mirel", factory).value()); });
  // Taking the future after the post is fine: the promise holds its shared state from
  // construction, so an answer set earlier is kept.
  auto done = answer.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(done.get(), "not-running");
  // The same pool seen from outside: the caller is not one of its threads this time, and the
  // answer must be the same.
  EXPECT_EQ(terminate_emulator(app, "flycast-mirel", factory).value(), "not-running");
  pool.join();
}

TEST(BundlePath, ComponentTest) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // Paths are compared component by component, so flycast-mirel-6 is not inside flycast-mirel,
  // while the folder itself counts as inside. Doubled slashes, "." and a trailing slash are
  // ignored, and both kinds of slash separate. Case matters except in the drive letter: C: equals
  // c:, but Res differs from res.
  const Case cases[] = {
      {"/res/emulator/flycast-mirel/flycast", "/res/emulator/flycast-mirel", true},
      {"/res/emulator/flycast-mirel", "/res/emulator/flycast-mirel", true},
      {"/res//emulator/./flycast-mirel/x", "/res/emulator/flycast-mirel/", true},
      {"C:\\Res\\emulator\\flycast-mirel\\f.exe", "c:/Res/emulator/flycast-mirel", true},
      {"C:\\res\\emulator\\flycast-mirel\\f.exe", "C:\\Res\\emulator\\flycast-mirel", false},
      {"/res/emulator/flycast-mirel-6/flycast", "/res/emulator/flycast-mirel", false},
      {"/res/emulator/flycast-mirelx", "/res/emulator/flycast-mirel", false},
      {"/other/flycast-mirel/flycast", "/res/emulator/flycast-mirel", false},
      {"res/emulator/flycast-mirel/f", "/res/emulator/flycast-mirel", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(components_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(BundlePath, LinkedFolderMatchesThroughItsCanonicalForm) {
  const fs::path base = fs::temp_directory_path() / ("mirel-bundle-" + std::to_string(::getpid()));
  fs::create_directories(base / "real" / "flycast-mirel");
  fs::create_directory_symlink(base / "real", base / "link");
  // As text the two paths part at "real" and "link"; they match only once the link is resolved.
  // The file f does not exist, so the comparison must also cope with a missing last component.
  EXPECT_TRUE(path_inside(base / "real" / "flycast-mirel" / "f", base / "link" / "flycast-mirel"));
  EXPECT_FALSE(path_inside(base / "real" / "f", base / "link" / "flycast-mirel"));
  fs::remove_all(base);
}

} // namespace
} // namespace mirel::emulators
