// Every command line the page's launcher builds (the shared table
// tests/data/launch_cases.json, also read by the page's own tests) must pass
// the spawn check: on Linux over real files in a folder of the test's own, on
// Windows and macOS over the policy's path seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "acl/spawn_check.hpp"
#include "app/scope_folders.hpp"
#include "support/temp_folder.hpp"

namespace mirel::acl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Vars = std::map<std::string, std::string>;

// The path starts at the source directory set at build time, so the working directory does not
// matter. If the file cannot be read, parse throws and the test fails.
json launch_table() {
  std::ifstream in(std::string(MIREL_TEST_SOURCE_DIR) + "/tests/data/launch_cases.json");
  return json::parse(in);
}

// Replaces every placeholder in the text. The search goes on behind the inserted value, so a value
// that contains its own placeholder cannot loop forever. With {ROM} as D:\ROMs, "{ROM}/x" becomes
// "D:\ROMs/x".
std::string expand(std::string s, const Vars& vars) {
  for (const auto& [name, value] : vars)
    for (size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + value.size()))
      s.replace(at, name.size(), value);
  return s;
}

SpawnRequest request_of(const json& c, const Vars& vars) {
  const json& e = c.at("expect");
  SpawnRequest r{expand(e.at("program"), vars), {}, std::nullopt};
  for (const auto& a : e.at("args"))
    r.args.push_back(expand(a.get<std::string>(), vars));
  // A null cwd in the table leaves the request without a working directory, which is different
  // from an empty one.
  if (!e.at("cwd").is_null()) r.cwd = expand(e.at("cwd"), vars);
  return r;
}

// The ROM files and replay files that the table's cases name.
std::vector<std::string> rom_files(const json& t, const Vars& vars) {
  std::vector<std::string> out;
  // Read from the table's `roms` section for both emulators, whatever the platform of the cases.
  for (const char* emulator : {"flycast", "supermodel"})
    for (const auto& r : t.at("roms").at(emulator))
      out.push_back(expand(r.at("path"), vars));
  return out;
}

std::vector<std::string> replay_files(const json& t, const Vars& vars) {
  std::vector<std::string> out;
  for (const auto& c : t.at("cases"))
    if (c.at("inputs").contains("replay")) out.push_back(expand(c.at("inputs").at("replay"), vars));
  return out;
}

// Checks the cases of one platform against a policy. `vars` must name the same folders the policy
// was built from, or the expanded paths fall outside it.
void expect_all_accepted(const json& t, const char* platform, const SpawnPolicy& p,
                         const Vars& vars) {
  int checked = 0;
  for (const auto& c : t.at("cases")) {
    if (c.at("platform") != platform) continue;
    const SpawnRequest r = request_of(c, vars);
    const Status st = check_spawn_with(p, r);
    // Built for the failure message; the brackets show where an argument that contains spaces
    // begins and ends.
    std::string line = r.program;
    for (const auto& a : r.args)
      line += " [" + a + "]";
    EXPECT_TRUE(st.ok()) << c.at("launch").get<std::string>() << ": "
                         << c.at("name").get<std::string>() << "\n  " << line << "\n  "
                         << (st.ok() ? "" : st.error());
    ++checked;
  }
  // Without a minimum, a misspelled platform or an emptied table would pass with nothing checked.
  EXPECT_GE(checked, 12) << platform;
}

TEST(LaunchCases, LinuxFormsPassOverRealFiles) {
  const json t = launch_table();
  testing::TempFolder tmp;
  // The folder name contains a space, so the check also meets paths that would break if they were
  // split on blanks.
  const fs::path res = tmp / "Mirel Lobby";
  const fs::path rom_root = tmp / "ROMs";
  const Vars vars = {{"{RESOURCE}", res.string()},
                     {"{ROM}", rom_root.string()},
                     {"{REPLAY}", (res / "emulator/flycast-mirel/data/replays/alpha").string()}};
  // These names have to match the programs in the table, since this policy looks at real files.
  for (const char* exe : {"emulator/flycast-mirel/flycast", "emulator/flycast-mirel-6/flycast",
                          "emulator/supermodel-mirel/supermodel"})
    tmp.write(fs::path("Mirel Lobby") / exe);
  auto create = [](const std::string& file) {
    // An output stream does not create missing folders, so the parent has to exist before the file
    // is written.
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << "x";
  };
  for (const auto& f : rom_files(t, vars))
    create(f);
  for (const auto& f : replay_files(t, vars))
    create(f);
  // No step creates the ROM folder by itself; it appears as a parent of the ROM files. Stopping
  // here tells a broken setup apart from a refused command line.
  ASSERT_TRUE(fs::is_directory(expand(t.at("romFolder"), vars)));
  platform::AppPaths paths;
  paths.resource = res;
  // The policy comes from spawn_policy_for and the folder lookups, whereas seam_policy fills in
  // the fields by hand.
  const auto policy = spawn_policy_for(
      app::scope_folders([paths] { return paths; }, [rom_root] { return rom_root; }));
  ASSERT_TRUE(policy.ok()) << policy.error();
  expect_all_accepted(t, "linux", *policy, vars);
}

// The policy of another platform: fixed folders, files known by their text.
SpawnPolicy seam_policy(Target target, const json& t, const Vars& vars) {
  SpawnPolicy p;
  p.target = target;
  p.resource_dir = vars.at("{RESOURCE}");
  p.rom_root = vars.at("{ROM}");
  p.replay_folders = {vars.at("{REPLAY}")};
  std::set<std::string> files;
  for (const auto& f : rom_files(t, vars))
    files.insert(f);
  std::set<std::string> dirs = {expand(t.at("romFolder"), vars)};
  for (const char* d : {"/emulator", "/emulator/flycast-mirel", "/emulator/flycast-mirel-6",
                        "/emulator/supermodel-mirel"})
    dirs.insert(vars.at("{RESOURCE}") + d);
  // Returns the path unchanged, as if there were no links to resolve.
  p.real_path = [](const std::string& s) { return s; };
  // The sets are captured by value because the policy outlives this function's locals.
  p.is_regular_file = [files](const std::string& s) { return files.count(s) > 0; };
  p.is_directory = [dirs](const std::string& s) { return dirs.count(s) > 0; };
  return p;
}

TEST(LaunchCases, WindowsFormsPass) {
  const json t = launch_table();
  // The folders use backslashes and contain a space. Each placeholder is replaced by plain text,
  // so the separators written in the table stay as they are.
  const Vars vars = {
      {"{RESOURCE}", "C:\\Program Files\\Mirel Lobby"},
      {"{ROM}", "D:\\ROMs"},
      {"{REPLAY}", "C:\\Program Files\\Mirel Lobby\\emulator\\flycast-mirel\\data\\replays"}};
  expect_all_accepted(t, "windows", seam_policy(Target::Windows, t, vars), vars);
}

TEST(LaunchCases, MacosFormsPass) {
  const json t = launch_table();
  // Here the replay folder is the one under supermodel-mirel, while the Linux and Windows tests
  // use one under flycast-mirel.
  const Vars vars = {
      {"{RESOURCE}", "/Applications/Mirel Lobby.app/Contents/Resources"},
      {"{ROM}", "/Users/ann/Library/Application Support/app.mirel.lobby/ROMs"},
      {"{REPLAY}",
       "/Applications/Mirel Lobby.app/Contents/Resources/emulator/supermodel-mirel/Replays"}};
  expect_all_accepted(t, "macos", seam_policy(Target::Macos, t, vars), vars);
}

} // namespace
} // namespace mirel::acl
