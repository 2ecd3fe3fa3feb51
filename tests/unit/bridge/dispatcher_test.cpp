/*
 * Checks the path of a command from its name and JSON arguments to a single answer. The name is
 * matched to a command, the arguments are read key by key, and the body then runs either inside
 * the dispatch or on a thread pool. Its result reaches the responder as JSON text, or as a plain
 * message on failure. The tests replace single bodies with lambdas that count, block or throw, so
 * that the answers show which step was reached and on which thread.
 */
#include "bridge/dispatcher.hpp"

#include <asio/thread_pool.hpp>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "bridge/command_table.hpp"
#include "support/recording_responder.hpp"

namespace mirel::bridge {
namespace {

using testing::make_responder;
using testing::RecordingResponder;

// When ok is true, text is JSON, so a string result carries its own quotes; otherwise it is the
// bare rejection message. An unknown command name is also reported with ok false.
struct Answer {
  bool ok;
  std::string text;
};

// Owns the task pool that the dispatchers of the tests refer to, so the pool outlives each
// dispatcher made in a test body.
class DispatcherTest : public ::testing::Test {
protected:
  DispatcherTest() : pool_(4) {}
  // join() lets work already queued finish, whereas the pool's own destructor would stop it first.
  ~DispatcherTest() override { pool_.join(); }

  Dispatcher make(CommandBodies b) { return Dispatcher(std::move(b), AppHandle{}, pool_); }

  // Calls and waits for the answer (tasks answer from the pool).
  Answer call(Dispatcher& d, std::string_view name, const Json& args) {
    auto r = make_responder();
    // A false from invoke is taken as an unknown name. The text is then built here, and the
    // responder is not waited on.
    if (!d.invoke(name, args, r)) return {false, not_found_text(name)};
    auto a = r->wait();
    EXPECT_TRUE(a.has_value()) << name;
    // One call must give exactly one answer, also when its body throws or its arguments are
    // refused.
    EXPECT_EQ(r->answers(), 1);
    // A missing answer becomes a failed Answer with a placeholder text, so the comparisons in the
    // test fail instead of reading an empty optional.
    return a ? Answer{a->ok, a->text} : Answer{false, "<no answer>"};
  }

  asio::thread_pool pool_;
};

TEST(CommandTable, MatchesAllNamesExactly) {
  const char* names[] = {"get_version",
                         "get_platform",
                         "get_server_profile",
                         "ensure_directory",
                         "verify_windows_firewall_rules",
                         "apply_windows_firewall_rules",
                         "ping_relays",
                         "get_dir_files",
                         "get_default_rom_dirs",
                         "read_flycast_rom_dirs",
                         "write_flycast_rom_dirs",
                         "read_supermodel_rom_dirs",
                         "write_supermodel_rom_dirs",
                         "get_flycast_absent_roms",
                         "get_supermodel_absent_roms",
                         "download_rom",
                         "terminate_emulator",
                         "validate_replay",
                         "summarize_replay",
                         "read_replay_settings",
                         "get_flycast_replays_path",
                         "get_supermodel_replays_path",
                         "get_latest_flycast_replay",
                         "get_latest_supermodel_replay",
                         "get_atproto_app_password",
                         "set_atproto_app_password",
                         "clear_atproto_app_password"};
  // A set shows that no two names share a command: a name mapped to another one's value would
  // leave fewer than 27 entries.
  std::set<Command> seen;
  for (auto n : names) {
    Command c = match_command(n);
    EXPECT_NE(c, Command::unknown) << n;
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 27u);
  // Near misses must not match: there is no case folding, no trimming and no prefix matching, so
  // get_versio and download_roms are both unknown.
  for (auto n : {"Get_version", "get_version ", "", "get", "get_versio", "GET_VERSION",
                 "plugin:store|get", "download_roms"})
    EXPECT_EQ(match_command(n), Command::unknown) << n;
  // Compiles only while match_command can be evaluated at compile time.
  static_assert(match_command("ping_relays") == Command::ping_relays);
}

TEST_F(DispatcherTest, ArgumentErrorsAndUnknownNames) {
  // Shared by the three replaced bodies and atomic because a body may run on a pool thread.
  std::atomic<int> body_runs{0};
  CommandBodies b = default_bodies();
  b.get_dir_files = [&](const AppHandle&, Str) -> Result<std::string> {
    ++body_runs;
    return std::string("{}");
  };
  b.ensure_directory = [&](Str) -> Status {
    ++body_runs;
    return {};
  };
  b.set_atproto_app_password = [&](Str, Str, Str) -> Status {
    ++body_runs;
    return {};
  };
  auto d = make(b);

  struct Case {
    const char* name;
    Json args;
    bool ok;
    std::string text;
  };
  // The first faulty key in reading order is the one reported. With identifier missing and
  // password a number, the message names identifier; once identifier is there, it names password.
  // A null in place of the arguments object counts as having no keys.
  const std::vector<Case> cases = {
      {"Get_version", Json::object(), false, "Command Get_version not found"},
      {"get_version ", Json::object(), false, "Command get_version  not found"},
      {"get_dir_files",
       {{"dir_path", "/tmp"}},
       false,
       "invalid args `dirPath` for command `get_dir_files`: command get_dir_files missing "
       "required key dirPath"},
      {"set_atproto_app_password",
       {{"service", "s"}, {"password", 5}},
       false,
       "invalid args `identifier` for command `set_atproto_app_password`: command "
       "set_atproto_app_password missing required key identifier"},
      {"set_atproto_app_password",
       {{"identifier", "i"}, {"service", "s"}, {"password", 5}},
       false,
       "invalid args `password` for command `set_atproto_app_password`: "
       "[json.exception.type_error.302] type must be string, but is number"},
      {"ensure_directory",
       {{"path", 12}},
       false,
       "invalid args `path` for command `ensure_directory`: [json.exception.type_error.302] type "
       "must be string, but is number"},
      {"ensure_directory", Json(nullptr), false,
       "invalid args `path` for command `ensure_directory`: command ensure_directory missing "
       "required key path"},
      // Extra keys, and a key named "app", are ignored.
      {"get_dir_files", {{"dirPath", "/x"}, {"app", 1}, {"extra", true}}, true, "\"{}\""},
  };
  for (const auto& c : cases) {
    auto a = call(d, c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.name;
    EXPECT_EQ(a.text, c.text) << c.name;
  }
  EXPECT_EQ(body_runs.load(), 1); // only the well-formed call ran its body
}

// Every command reads exactly its own keys, in order: each left-out key
// rejects the call naming it, and once all are there the call gets past the
// reading (the empty bodies then fail, which is no argument error).
TEST_F(DispatcherTest, EveryCommandReadsItsKeysInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"get_version", {}},
      {"get_platform", {}},
      {"get_server_profile", {}},
      {"ensure_directory", {"path"}},
      {"verify_windows_firewall_rules", {}},
      {"apply_windows_firewall_rules", {}},
      {"ping_relays", {}},
      {"get_dir_files", {"dirPath"}},
      {"get_default_rom_dirs", {}},
      {"read_flycast_rom_dirs", {}},
      {"write_flycast_rom_dirs", {"romDirs"}},
      {"read_supermodel_rom_dirs", {}},
      {"write_supermodel_rom_dirs", {"romDirs"}},
      {"get_flycast_absent_roms", {}},
      {"get_supermodel_absent_roms", {}},
      {"download_rom", {"gameName"}},
      {"terminate_emulator", {"emulator"}},
      {"validate_replay", {"path"}},
      {"summarize_replay", {"path"}},
      {"read_replay_settings", {"path"}},
      {"get_flycast_replays_path", {}},
      {"get_supermodel_replays_path", {}},
      {"get_latest_flycast_replay", {"gameName"}},
      {"get_latest_supermodel_replay", {"gameName"}},
      {"get_atproto_app_password", {"identifier", "service"}},
      {"set_atproto_app_password", {"identifier", "service", "password"}},
      {"clear_atproto_app_password", {"identifier", "service"}},
  };
  // With every body left empty, a call can only fail, so the error text alone tells whether the
  // reading of the arguments was passed.
  auto d = make(CommandBodies{});
  for (const auto& [name, keys] : rows) {
    Json args = Json::object();
    for (const auto& key : keys) {
      // The arguments grow by one key per round. For set_atproto_app_password the rounds name
      // identifier, then service, then password, which proves the order as well as the keys.
      EXPECT_EQ(call(d, name, args).text, "invalid args `" + key + "` for command `" + name +
                                              "`: command " + name + " missing required key " +
                                              key);
      args[key] = "x";
    }
    auto read = call(d, name, args);
    EXPECT_FALSE(read.ok) << name;
    // Only the absence of the argument wording is checked, since the text of the later failure is
    // not what this test is about.
    EXPECT_EQ(read.text.find("invalid args"), std::string::npos) << name << ": " << read.text;
  }
}

TEST_F(DispatcherTest, AnswerForms) {
  CommandBodies b = default_bodies();
  b.verify_windows_firewall_rules = []() -> Result<bool> { return true; };
  // The expected text has score before duration, so the keys must keep their insertion order;
  // sorted keys would swap them.
  b.summarize_replay = [](Str) -> Result<Json> {
    return Json{{"score", {1, 2}}, {"duration", 3600}};
  };
  b.validate_replay = [](Str p) -> Status { return err("bad replay " + p); };
  b.get_flycast_replays_path = [](const AppHandle&) -> Result<std::string> {
    return std::string("/r\xFF"); // not valid UTF-8
  };
  auto d = make(b);
  // The braces given as arguments make a JSON null, which a command without keys accepts.
  EXPECT_EQ(call(d, "verify_windows_firewall_rules", {}).text, "true");
  EXPECT_EQ(call(d, "summarize_replay", {{"path", "p"}}).text,
            R"({"score":[1,2],"duration":3600})");
  auto rejected = call(d, "validate_replay", {{"path", "p"}});
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.text, "bad replay p");
  // The body succeeds here, but the byte FF cannot be written as JSON, so the call must turn into
  // a rejection instead of throwing at the caller.
  auto bad_utf8 = call(d, "get_flycast_replays_path", {});
  EXPECT_FALSE(bad_utf8.ok);
  EXPECT_NE(bad_utf8.text.find("invalid UTF-8"), std::string::npos) << bad_utf8.text;
  EXPECT_EQ(call(d, "get_version", {}).text, "\"0.1.26\"");
}

// The what() text of the exception becomes the rejection. The dispatcher has to catch it on
// whichever thread the body runs, because an exception that leaves a pool thread ends the process.
TEST_F(DispatcherTest, ThrowingBodiesRejectAndTheNextCallWorks) {
  CommandBodies b = default_bodies();
  b.get_default_rom_dirs = []() -> Result<std::string> { throw std::runtime_error("sync boom"); };
  b.download_rom = [](const AppHandle&, Str) -> Status { throw std::runtime_error("task boom"); };
  auto d = make(b);
  auto a = call(d, "get_default_rom_dirs", {});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "sync boom");
  auto t = call(d, "download_rom", {{"gameName", "g"}});
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.text, "task boom");
  EXPECT_TRUE(call(d, "get_version", {}).ok);
}

TEST_F(DispatcherTest, TasksRunAtOnceBesideSyncCalls) {
  // Two downloads block until released; meanwhile a sync call is answered.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Counts the downloads that have started; none can finish before the release, so a value of 2
  // means both are running at the same time.
  std::atomic<int> running{0};
  CommandBodies b = default_bodies();
  b.download_rom = [&](const AppHandle&, Str) -> Status {
    ++running;
    released.wait();
    return {};
  };
  b.terminate_emulator = [&](const AppHandle&, Str e) -> Result<std::string> {
    return e == "flycast-mirel" ? Result<std::string>(std::string("not-running"))
                                : Result<std::string>(err("unknown emulator: " + e));
  };
  auto d = make(b);
  auto r1 = make_responder();
  auto r2 = make_responder();
  ASSERT_TRUE(d.invoke("download_rom", {{"gameName", "a"}}, r1));
  ASSERT_TRUE(d.invoke("download_rom", {{"gameName", "b"}}, r2));
  auto sync = make_responder();
  ASSERT_TRUE(d.invoke("get_platform", {}, sync));
  ASSERT_TRUE(sync->peek().has_value()); // answered inside the dispatch
  // Waits at most about 5 seconds, 500 rounds of 10 ms, for the pool threads to pick up both
  // tasks.
  for (int i = 0; i < 500 && running.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(running.load(), 2);
  EXPECT_FALSE(r1->peek().has_value());
  release.set_value();
  // A Status that succeeds has no value to send and is answered as null.
  EXPECT_EQ(r1->wait()->text, "null");
  EXPECT_EQ(r2->wait()->text, "null");
  EXPECT_EQ(call(d, "terminate_emulator", {{"emulator", "flycast-mirel"}}).text, "\"not-running\"");
  // A missing key is rejected for a task command with the same wording as for the others.
  auto task_arg_error = call(d, "terminate_emulator", {});
  EXPECT_EQ(task_arg_error.text,
            "invalid args `emulator` for command `terminate_emulator`: command terminate_emulator "
            "missing required key emulator");
}

// Commands that wait on files, sockets or processes run on the blocking pool,
// never inside the dispatch: a quick call sent after a slow one is answered
// at once, and the stop procedure holds no task thread.
TEST_F(DispatcherTest, LongCommandsRunOnTheBlockingPoolBesideQuickOnes) {
  // Two threads are needed: get_dir_files holds one until the release, and the other serves the
  // commands called meanwhile. With a single thread, ping_relays would queue behind the blocked
  // body.
  asio::thread_pool blocking(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> on_blocking{0};
  auto note = [&] {
    // Only a thread of the blocking pool adds to the count; a body run on the test's thread or on
    // pool_ leaves it unchanged and fails the final check.
    if (blocking.get_executor().running_in_this_thread()) ++on_blocking;
  };
  CommandBodies b = default_bodies();
  b.get_dir_files = [&](const AppHandle&, Str) -> Result<std::string> {
    note();
    released.wait();
    return std::string("{}");
  };
  b.ping_relays = [&]() -> Result<std::string> {
    note();
    return std::string("{}");
  };
  b.validate_replay = [&](Str) -> Status {
    note();
    return {};
  };
  b.summarize_replay = [&](Str) -> Result<Json> {
    note();
    return Json::object();
  };
  b.read_replay_settings = [&](Str) -> Result<Json> {
    note();
    return Json::object();
  };
  b.terminate_emulator = [&](const AppHandle&, Str) -> Result<std::string> {
    note();
    return std::string("not-running");
  };
  AppHandle app;
  // make() passes a default AppHandle, so the dispatcher is built directly here to give it this
  // pool. The pool is declared earlier and therefore outlives the dispatcher.
  app.blocking_pool = &blocking;
  Dispatcher d(b, app, pool_);
  auto slow = make_responder();
  ASSERT_TRUE(d.invoke("get_dir_files", {{"dirPath", "/roms"}}, slow));
  auto quick = make_responder();
  ASSERT_TRUE(d.invoke("get_version", {}, quick));
  ASSERT_TRUE(quick->peek().has_value()); // answered inside the dispatch
  // Holds whether or not the slow body has started yet, since it cannot return before the release.
  EXPECT_FALSE(slow->peek().has_value());
  EXPECT_EQ(call(d, "ping_relays", {}).text, "\"{}\"");
  EXPECT_EQ(call(d, "validate_replay", {{"path", "a.flyr"}}).text, "null");
  EXPECT_EQ(call(d, "summarize_replay", {{"path", "a.flyr"}}).text, "{}");
  EXPECT_EQ(call(d, "read_replay_settings", {{"path", "a.supr"}}).text, "{}");
  EXPECT_EQ(call(d, "terminate_emulator", {{"emulator", "flycast-mirel"}}).text, "\"not-running\"");
  // Must come before the join below, which would otherwise wait forever for the blocked body.
  release.set_value();
  EXPECT_EQ(slow->wait()->text, "\"{}\"");
  // One for each of the six replaced bodies. Each notes its thread before it returns, so after the
  // last answer the count is complete.
  EXPECT_EQ(on_blocking.load(), 6);
  // Ends the pool's threads while the promise, the future and the counter that the bodies capture
  // by reference still exist.
  blocking.join();
}

} // namespace
} // namespace mirel::bridge
