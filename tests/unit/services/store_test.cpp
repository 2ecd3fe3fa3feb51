/*
 * Runs the store service against real files in a temporary folder, while its timers are replaced
 * by a list that the test fires by hand. That way the delay before an automatic save is tested
 * without waiting. A test loads a file to get a handle, passes this handle to the later commands
 * and then reads the file itself to see what was written. The last test uses the program's own
 * file name resolver instead of the fixture's simple one.
 */
#include "services/store/store_service.hpp"

#include <fstream>
#include <gtest/gtest.h>

#include "acl/authority.hpp"
#include "app/scope_folders.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace mirel::services::store {
namespace {
namespace fs = std::filesystem;

using mirel::testing::read_file;

class StoreTest : public ::testing::Test {
protected:
  // Both callbacks use the fixture, so a service must not outlive it. Two services made here share
  // the folder and the timer list, which is how a restart is played through. The requested delay
  // is ignored.
  StoreService make() {
    return StoreService(
        [this](std::string_view name) -> Result<fs::path> {
          // The text of this error matters: a test below expects load to hand it on unchanged.
          if (name.find("..") != std::string_view::npos) return err("bad name");
          return dir_ / std::string(name);
        },
        [this](std::chrono::milliseconds, std::function<void()> fn) { timers_.push_back(fn); });
  }
  void fire_timers() {
    // The list is moved out first, so a callback that schedules another timer adds it for the next
    // round and doesn't change the vector being walked.
    auto t = std::move(timers_);
    timers_.clear();
    for (auto& f : t)
      f();
  }
  // A failed command is recorded as a test failure and gives null, so the test can go on.
  Json ok(StoreService& s, std::string_view c, const Json& args) {
    auto r = s.handle(c, args);
    EXPECT_TRUE(r.ok()) << c << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Json();
  }

  // The folder must be declared before the path, which is initialized from it.
  mirel::testing::TempFolder tmp_;
  const fs::path dir_ = tmp_.path();
  std::vector<std::function<void()>> timers_;
};

TEST_F(StoreTest, RoundTripWithDebouncedAutoSave) {
  auto s = make();
  Json rid = ok(s, "load", {{"path", "settings.json"}});
  EXPECT_FALSE(fs::exists(dir_ / "settings.json")); // a missing file is an empty store
  EXPECT_EQ(ok(s, "entries", {{"rid", rid}}), Json::array());
  EXPECT_EQ(ok(s, "load", {{"path", "settings.json"}}), rid); // same file, same handle

  ok(s, "set", {{"rid", rid}, {"key", "uuid"}, {"value", "abc"}});
  ok(s, "set", {{"rid", rid}, {"key", "port"}, {"value", 6000}});
  ok(s, "set", {{"rid", rid}, {"key", "gone"}, {"value", "x"}});
  EXPECT_EQ(ok(s, "delete", {{"rid", rid}, {"key", "gone"}}), true);
  EXPECT_EQ(ok(s, "delete", {{"rid", rid}, {"key", "gone"}}), false);
  // Three sets and the first delete each scheduled a timer. The second delete found no key,
  // changed nothing and scheduled none.
  EXPECT_EQ(timers_.size(), 4u);
  EXPECT_FALSE(fs::exists(dir_ / "settings.json")); // nothing written before the delay
  fire_timers();                                    // only the last change's timer saves
  EXPECT_EQ(Json::parse(read_file(dir_ / "settings.json")),
            (Json{{"uuid", "abc"}, {"port", 6000}}));

  // The answer is a pair of value and found flag, so a missing key can be told from a stored null.
  EXPECT_EQ(ok(s, "get", {{"rid", rid}, {"key", "uuid"}}), Json::array({"abc", true}));
  EXPECT_EQ(ok(s, "get", {{"rid", rid}, {"key", "none"}}), Json::array({nullptr, false}));
  EXPECT_EQ(ok(s, "has", {{"rid", rid}, {"key", "port"}}), true);
  // Keys come in the order they were set; sorted by name, "port" would be first. The file keeps
  // this order too, as the second service shows.
  EXPECT_EQ(ok(s, "keys", {{"rid", rid}}), Json::array({"uuid", "port"}));
  EXPECT_EQ(ok(s, "length", {{"rid", rid}}), 2);

  // A second service (a restart) reads what the first wrote.
  auto again = make();
  Json rid2 = ok(again, "load", {{"path", "settings.json"}});
  EXPECT_EQ(ok(again, "entries", {{"rid", rid2}}),
            Json::parse(R"([["uuid","abc"],["port",6000]])"));
}

TEST_F(StoreTest, PendingChangesAreSavedAtShutdown) {
  auto s = make();
  Json rid = ok(s, "load", {{"path", "settings.json"}});
  ok(s, "set", {{"rid", rid}, {"key", "k"}, {"value", "last moment"}});
  // The fake timer list can't cancel anything, so the callback of the set is still there to be
  // fired after the shutdown.
  s.shutdown(); // before the debounce timer fired
  EXPECT_EQ(Json::parse(read_file(dir_ / "settings.json")), (Json{{"k", "last moment"}}));
  fire_timers(); // a late timer after shutdown writes nothing wrong
  EXPECT_EQ(Json::parse(read_file(dir_ / "settings.json")), (Json{{"k", "last moment"}}));
}

TEST_F(StoreTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  std::ofstream(dir_ / "settings.json") << "{\"uuid\": \"abc\", oops";
  // The capture must exist before the load, which is when the damaged file is found and the
  // warning logged.
  log::Capture capture;
  auto s = make();
  Json rid = ok(s, "load", {{"path", "settings.json"}});
  EXPECT_EQ(ok(s, "length", {{"rid", rid}}), 0);
  // The end of the new name isn't known here, so the file is found by its prefix. It must hold the
  // damaged text byte for byte.
  std::vector<fs::path> aside;
  for (auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().rfind("settings.json.corrupt-", 0) == 0)
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{\"uuid\": \"abc\", oops");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].level, log::Level::Warn);
}

TEST_F(StoreTest, ErrorsAndAutoSaveOff) {
  auto s = make();
  EXPECT_EQ(s.handle("load", {{"path", "../x.json"}}).error(), "bad name");
  EXPECT_EQ(s.handle("get", {{"rid", 99}, {"key", "k"}}).error(), "store 99 is not open");
  // The missing handle is reported before the missing value.
  EXPECT_EQ(s.handle("set", {{"key", "k"}}).error(),
            "invalid args `rid` for command `set`: command set missing required key rid");
  // With autoSave off a change schedules no timer, and the file is written by the explicit save.
  Json rid = ok(s, "load", {{"path", "manual.json"}, {"autoSave", false}});
  ok(s, "set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  EXPECT_TRUE(timers_.empty());
  ok(s, "save", {{"rid", rid}});
  EXPECT_EQ(Json::parse(read_file(dir_ / "manual.json")), (Json{{"k", "v"}}));
}

// The program's own resolver: names stay inside the application's data folder.
TEST_F(StoreTest, FileNamesOfTheProgramStayInsideTheDataFolder) {
  // The old value is copied because setenv may invalidate the pointer. The pointer itself is still
  // needed to tell an unset variable from an empty one.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  // This comes before the folders are asked for, so that the data folder lies inside the temporary
  // one.
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  const acl::FolderSource folders = app::scope_folders();
  StoreService s([folders](std::string_view name) { return acl::store_file_path(folders, name); },
                 [](std::chrono::milliseconds, std::function<void()>) {});
  const fs::path data = dir_ / "app.mirel.lobby";
  // The second name has a folder that doesn't exist yet, so saving has to create it.
  for (const char* name : {"settings.json", "sub/other.json"}) {
    Json rid = ok(s, "load", {{"path", name}});
    ok(s, "set", {{"rid", rid}, {"key", "k"}, {"value", name}});
    ok(s, "save", {{"rid", rid}});
    EXPECT_EQ(Json::parse(read_file(data / name)), (Json{{"k", name}})) << name;
  }
  // Even "./settings.json", which would stay inside the folder, is refused, as are backslashes and
  // the empty name.
  for (const char* name : {"../settings.json", "sub/../../x.json", "/etc/x.json", "./settings.json",
                           "a\\..\\x.json", ""})
    EXPECT_EQ(s.handle("load", {{"path", name}}).error(),
              std::string("store file name not allowed: ") + name);
  // A variable that was unset before is removed again, not left as an empty string.
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace mirel::services::store
