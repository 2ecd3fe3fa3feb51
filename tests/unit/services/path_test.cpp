/*
 * Runs the path service's commands through one table of arguments and expected results. The base
 * folders are made up, so the results do not depend on the user or machine running the test.
 */
#include "services/path/path_service.hpp"

#include <gtest/gtest.h>

namespace mirel::services::path {
namespace {

// The two data folders are the same on purpose: "appData" and "appLocalData" must both give this
// path.
platform::AppPaths fixed_paths() {
  platform::AppPaths p;
  p.resource = "/opt/mirel";
  p.app_config = "/h/.config/app.mirel.lobby";
  p.app_data = "/h/.local/share/app.mirel.lobby";
  p.app_local_data = "/h/.local/share/app.mirel.lobby";
  p.app_cache = "/h/.cache/app.mirel.lobby";
  p.app_log = "/h/.local/state/app.mirel.lobby/logs";
  p.home = "/h";
  return p;
}

TEST(PathService, Table) {
  PathService s(fixed_paths());
  struct Case {
    const char* command;
    Json args;
    Json expected; // null: an error
  };
  // Results are tidied as text: joining "/opt/mirel", "emulator" and "../emulator/x.flyr" lets
  // ".." cancel the first "emulator", and a trailing slash is dropped, so the parent of
  // "/r/replays/" is "/r". Errors are expected for a folder name that is not known, an absolute
  // path below a base folder, the parent of "/" and a missing extension.
  const Case cases[] = {
      {"resolve_directory", {{"directory", "resource"}}, "/opt/mirel"},
      {"resolve_directory",
       {{"directory", "resource"}, {"path", "emulator/flycast-mirel/data/replays"}},
       "/opt/mirel/emulator/flycast-mirel/data/replays"},
      {"resolve_directory", {{"directory", "appConfig"}}, "/h/.config/app.mirel.lobby"},
      {"resolve_directory", {{"directory", "appData"}}, "/h/.local/share/app.mirel.lobby"},
      {"resolve_directory", {{"directory", "appLocalData"}}, "/h/.local/share/app.mirel.lobby"},
      {"resolve_directory", {{"directory", "appCache"}}, "/h/.cache/app.mirel.lobby"},
      {"resolve_directory", {{"directory", "appLog"}}, "/h/.local/state/app.mirel.lobby/logs"},
      {"resolve_directory", {{"directory", "home"}}, "/h"},
      {"resolve_directory", {{"directory", "desktop"}}, nullptr},
      {"resolve_directory", {{"directory", "resource"}, {"path", "/etc"}}, nullptr},
      {"join",
       {{"paths", {"/opt/mirel", "emulator", "../emulator/x.flyr"}}},
       "/opt/mirel/emulator/x.flyr"},
      {"join", {{"paths", {"a", "b/"}}}, "a/b"},
      {"dirname", {{"path", "/r/replays/game/a.flyr"}}, "/r/replays/game"},
      {"dirname", {{"path", "/r/replays/"}}, "/r"},
      {"dirname", {{"path", "a.flyr"}}, "."},
      {"dirname", {{"path", "/"}}, nullptr},
      {"basename", {{"path", "/r/replays/game/a.flyr"}}, "a.flyr"},
      {"basename", {{"path", "/r/replays/game/a.flyr"}, {"ext", ".flyr"}}, "a"},
      {"basename", {{"path", "/r/replays/"}}, "replays"},
      {"extname", {{"path", "/r/a.supr"}}, "supr"},
      {"extname", {{"path", "/r/a"}}, nullptr},
      {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
      {"is_absolute", {{"path", "rel/x"}}, false},
      {"is_absolute", {{"path", "/abs"}}, true},
  };
  for (const auto& c : cases) {
    auto r = s.handle(c.command, c.args);
    // Null can mark an error because no row expects null as a successful result. The error's text
    // is not compared.
    if (c.expected.is_null()) {
      EXPECT_FALSE(r.ok()) << c.command << " " << c.args.dump();
    } else {
      // Ends the whole table on an unexpected error, since the next line reads the value.
      ASSERT_TRUE(r.ok()) << c.command << " " << c.args.dump() << ": " << r.error();
      EXPECT_EQ(*r, c.expected) << c.command << " " << c.args.dump();
    }
  }
}

} // namespace
} // namespace mirel::services::path
