// The access check of a page call and the scope checks behind it, over a
// resource folder, home folder and ROM folders of the test's own:
// (key, window, origin, argument) -> allowed or the exact refusal text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "acl/authority.hpp"
#include "acl/embedded_data.hpp"
#include "acl/path_scope.hpp"
#include "acl/permission_set.hpp"
#include "acl/spawn_check.hpp"
#include "acl/url_scope.hpp"
#include "app/scope_folders.hpp"
#include "build_config.hpp"
#include "support/temp_folder.hpp"

namespace mirel::acl {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The replay origin of the build (https, or http on loopback in test builds)
// with the other scheme, and with another port.
std::string replay_other_scheme() {
  const std::string o(build::kReplayOrigin);
  return o.starts_with("https://") ? "http://" + o.substr(8)
                                   : "https://" + o.substr(o.find("://") + 3);
}

std::string replay_other_port() {
  const std::string o(build::kReplayOrigin);
  const size_t host = o.find("://") + 3;
  const size_t colon = o.rfind(':');
  const std::string bare = colon > host && o.back() != ']' ? o.substr(0, colon) : o;
  // An origin that already uses port 8443 gets 8444, so the result differs from the build's origin
  // in either case.
  return bare + (o == bare + ":8443" ? ":8444" : ":8443");
}

constexpr const char* kPage = "mirel://localhost/";
// Not a text of the access check: outcome answers it when nothing refused the call, so a row
// compares one string for both results.
constexpr const char* kOk = "allowed";

// For the build's own target this is the program's authority; for another one the set is built
// from the same embedded catalogue and main window grants. Both statics are filled on the first
// call that gets past the return above, and the set is static too so that it lives as long as the
// Authority constructed from it.
const Authority& authority_for(Target target) {
  if (target == build_target()) return authority();
  static const PermissionSet set = [target] {
    auto s =
        PermissionSet::build(Catalogue::embedded(), Json::parse(data::kMainWindowGrants), target);
    return std::move(*s);
  }();
  static const Authority a(set);
  return a;
}

// One page call. `arg` is the path (fs), the URL (http, opener), or the
// program followed by its arguments (shell spawn); "{res}" and the like stand
// for the fixture's folders.
struct Row {
  // Either a bare name for one of the program's own commands ("get_version") or "plugin:" with
  // plugin and command parted by "|" ("plugin:fs|read_file"); outcome chooses the scope check from
  // it.
  std::string key;
  Strings arg;
  // Goes through expand like the arguments, so a refusal that quotes a path can be written with
  // the same names in braces.
  std::string want;
  std::string window = "main";
  std::string origin = kPage;
  // Selects the grants through authority_for. The file and spawn policies in outcome are built
  // from folders() and do not take this value.
  Target set = Target::Linux;
};

class AccessCheck : public ::testing::Test {
protected:
  void SetUp() override {
    // The resource folder's name holds a glob character; its sibling would
    // match it if the variable's value were read as a pattern.
    res_ = tmp_ / "res*";
    home_ = tmp_ / "home";
    // The .local/share folder is given twice, so files written below app_local_data are also found
    // through "{data}", which expands to app_data. It lies below the home folder's .local/share,
    // which lets a row test a path that one rule admits and another denies.
    paths_ = platform::AppPaths{res_,
                                home_ / ".config/app.mirel.lobby",
                                home_ / ".local/share/app.mirel.lobby",
                                home_ / ".local/share/app.mirel.lobby",
                                home_ / ".cache/app.mirel.lobby",
                                home_ / ".local/state/app.mirel.lobby/logs",
                                home_};
    // One byte is enough for the emulators as well: outcome only runs checks on their paths and
    // never starts them.
    for (const char* exe : {"emulator/flycast-mirel/flycast", "emulator/flycast-mirel-6/flycast",
                            "emulator/supermodel-mirel/supermodel", "notes.txt",
                            "emulator/flycast-mirel/data/replays/a b.flyr",
                            "emulator/supermodel-mirel/Replays/b.smr"})
      testing::write_file(res_ / exe, "x");
    // This setting is what names "My Games/dc" to the code under test, as folders() passes only
    // the program's paths and the ROM root. Without it the launches with {dcrom} would have no ROM
    // folder to fall under. The space in the folder name must survive the reading of the file.
    testing::write_file(res_ / "emulator/flycast-mirel/emu.cfg",
                        "[config]\nDreamcast.ContentPath = " + (tmp_ / "My Games/dc").string() +
                            "\n");
    testing::write_file(res_ / "emulator/supermodel-mirel/Config/Supermodel.ini",
                        "[Global]\nROMDirectory = " + (tmp_ / "My Games/model3").string() + "\n");
    // The files that rows expect to be refused really exist, so a refusal cannot come from a
    // missing file. The two ROMs in "My Games" are the counterpart: outside the resource folder
    // and the ROM root, yet allowed in a launch.
    for (const char* f : {"outside/secret.txt", "res-other/x.txt", "My Games/dc/mvsc2.zip",
                          "My Games/model3/vf3.zip", "home/Documents/doc.txt",
                          "home/.local/share/other/x.txt", "home/.ssh/id_rsa"})
      testing::write_file(tmp_ / f, "x");
    for (const char* f : {"settings.json", "webview/cookies.db", "storage/z", "EBWebView/f",
                          "ROMs/flycast/cvs2.zip"})
      testing::write_file(paths_.app_local_data / f, "x");
    testing::write_file(paths_.app_cache / "webview/cache.bin", "x");
    fs::create_directories(paths_.app_config);
    fs::create_directories(paths_.app_log);
    // Each of the three links sits in a folder the rules admit and points to "outside", which they
    // do not. The rows refuse all of them, so a check that judged the written path without
    // resolving links would fail here.
    fs::create_directory_symlink(tmp_ / "outside", res_ / "out");
    fs::create_symlink(tmp_ / "outside/secret.txt", tmp_ / "My Games/dc/escape.zip");
    fs::create_symlink(tmp_ / "outside/secret.txt",
                       res_ / "emulator/flycast-mirel/data/replays/link.flyr");
  }

  // Replaces the names in braces wherever they occur, also in the middle of an argument such as
  // "-replay-file={smr}". The closing brace is part of each name, so "{replay}" does not match the
  // start of "{replay-other-port}".
  std::string expand(std::string s) const {
    const std::pair<std::string, std::string> vars[] = {
        {"{res}", res_.string()},
        {"{home}", home_.string()},
        {"{data}", paths_.app_data.string()},
        {"{cache}", paths_.app_cache.string()},
        {"{tmp}", tmp_.path().string()},
        {"{replay}", std::string(build::kReplayOrigin)},
        {"{replay-other-scheme}", replay_other_scheme()},
        {"{replay-other-port}", replay_other_port()},
        {"{lobby}", std::string(build::kLobbyHost)},
        {"{fly}", (res_ / "emulator/flycast-mirel/flycast").string()},
        {"{sm}", (res_ / "emulator/supermodel-mirel/supermodel").string()},
        {"{dcrom}", (tmp_ / "My Games/dc/mvsc2.zip").string()},
        {"{smrom}", (tmp_ / "My Games/model3/vf3.zip").string()},
        {"{flyr}", (res_ / "emulator/flycast-mirel/data/replays/a b.flyr").string()},
        {"{smr}", (res_ / "emulator/supermodel-mirel/Replays/b.smr").string()},
    };
    // The search goes on behind the inserted value, so a value that held its own name could not
    // loop for ever. Text without such a name comes back unchanged.
    for (const auto& [name, value] : vars)
      for (size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + value.size()))
        s.replace(at, name.size(), value);
    return s;
  }

  // The program's folders are the fixture's; its ROM root is $APPDATA/ROMs.
  FolderSource folders() const {
    // Both callbacks own copies of what they return, so the folder source does not refer back to
    // the fixture.
    return app::scope_folders([paths = paths_] { return paths; },
                              [root = paths_.app_data / "ROMs"] { return root; });
  }

  // What the shell answers before the service does its own work.
  std::string outcome(const Row& r) const {
    const Authority& a = authority_for(r.set);
    // Key, window and origin come first, and a refusal here ends the call before an argument is
    // looked at. This is why a row for a key that is not granted may leave its argument list
    // empty, while the branches below read arg.at(0).
    if (auto refusal = a.check_command(r.key, r.window, r.origin)) return *refusal;
    Strings arg;
    for (const auto& s : r.arg)
      arg.push_back(expand(s));
    const std::string_view plugin = key_plugin(r.key);
    // A key without "|" gives npos, and npos + 1 wraps to 0, so "get_version" stays whole;
    // "plugin:fs|read_file" gives "read_file".
    const std::string command = r.key.substr(r.key.find('|') + 1);
    // A default Status counts as ok. Commands without a branch below, such as
    // "plugin:window|inner_size", are therefore allowed once the first check has passed.
    Status st;
    if (plugin == "fs") {
      // These three commands are judged with write access and the other fs commands with read
      // access. The same file can thus be readable and still refuse a write, as {res}/notes.txt
      // does.
      const bool write = command == "write_file" || command == "write" || command == "remove";
      st = check_fs_path_in(a.scopes(r.key), fs_policy(folders()), r.key, arg.at(0),
                            write ? FsAccess::Write : FsAccess::Read);
    } else if (plugin == "http") {
      st = check_http_url_in(a.scopes(r.key), arg.at(0));
    } else if (r.key == "plugin:opener|open_url") {
      // The opener check takes no scope entries from the authority, unlike the http and shell
      // branches around it.
      st = check_opener_url(arg.at(0));
    } else if (r.key == "plugin:shell|spawn") {
      // A spawn passes two gates: the program's name must be in the granted scope, then the
      // complete command line must fit the policy. Both refuse with the same text, so the rows
      // cannot tell which of them said no.
      st = check_program_name(a.scopes(r.key), arg.at(0));
      if (!st.ok()) return st.error();
      const SpawnPolicy policy = *spawn_policy_for(folders());
      // The first element is the program and the rest its arguments; the empty last member means
      // that no working folder is asked for.
      st = check_spawn_with(policy,
                            SpawnRequest{arg.at(0), Strings(arg.begin() + 1, arg.end()), {}});
    }
    return st.ok() ? kOk : st.error();
  }

  // EXPECT_EQ lets the remaining rows run after a mismatch. The arguments are printed unexpanded
  // and each in brackets, so an empty one or a trailing space can be seen in the message.
  void expect_rows(const std::vector<Row>& rows) const {
    for (const auto& r : rows) {
      std::string args;
      for (const auto& a : r.arg)
        args += " [" + a + "]";
      EXPECT_EQ(outcome(r), expand(r.want))
          << r.key << args << " window=" << r.window << " origin=" << r.origin;
    }
  }

  // GoogleTest constructs a new fixture for each test, so every test gets its own folder tree. The
  // paths below are plain values that SetUp derives from this folder.
  testing::TempFolder tmp_;
  fs::path res_, home_;
  platform::AppPaths paths_;
};

// Window, origin and key have to match exactly. The refused fs rows keep a path that is allowed
// elsewhere ({flyr}), so only the changed field can be the cause: another letter case, an added
// character, an empty value or a longer host name. The refusal repeats the key as received, hence
// the two blanks after "read_file " with its trailing space.
TEST_F(AccessCheck, WindowOriginAndKey) {
  expect_rows({
      // The program's own commands need only the window and the origin.
      {"get_version", {}, kOk},
      {"get_version",
       {},
       "Command get_version not allowed by ACL",
       "main",
       "http://127.0.0.1:1420/"},
      {"get_version",
       {},
       "Command get_version not allowed by ACL",
       "main",
       "mirel://localhost.evil/"},
      {"get_version", {}, "Command get_version not allowed by ACL", "Main"},
      {"plugin:fs|read_file", {"{flyr}"}, "Command plugin:fs|read_file not allowed by ACL", "Main"},
      {"plugin:fs|read_file",
       {"{flyr}"},
       "Command plugin:fs|read_file not allowed by ACL",
       "main2"},
      {"plugin:fs|read_file", {"{flyr}"}, "Command plugin:fs|read_file not allowed by ACL", ""},
      {"plugin:fs|read_file",
       {"{flyr}"},
       "Command plugin:fs|read_file not allowed by ACL",
       "main",
       "https://evil.example/"},
      {"plugin:fs|read_file",
       {"{flyr}"},
       "Command plugin:fs|read_file not allowed by ACL",
       "main",
       ""},
      {"plugin:fs|read_file ", {"{flyr}"}, "Command plugin:fs|read_file  not allowed by ACL"},
      {"plugin:FS|read_file", {"{flyr}"}, "Command plugin:FS|read_file not allowed by ACL"},
      {"plugin:core:fs|read_file",
       {"{flyr}"},
       "Command plugin:core:fs|read_file not allowed by ACL"},
      // What the set grants, and what it does not.
      {"plugin:shell|execute", {}, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:shell|kill", {}, "Command plugin:shell|kill not allowed by ACL"},
      {"plugin:shell|stdin_write", {}, "Command plugin:shell|stdin_write not allowed by ACL"},
      {"plugin:window|set_title", {}, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:webview|create_webview",
       {},
       "Command plugin:webview|create_webview not allowed by ACL"},
      {"plugin:opener|open_path", {}, "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:fs|rename", {}, "Command plugin:fs|rename not allowed by ACL"},
      {"plugin:window|inner_size", {}, kOk},
      {"plugin:process|restart", {}, kOk},
      {"plugin:process|exit", {}, kOk},
      {"plugin:event|listen", {}, kOk},
      {"plugin:app|toolkit_version", {}, kOk},
      {"plugin:store|set", {}, kOk},
  });
}

// A refusal quotes the path as the page wrote it, not the resolved one: "{res}/../../etc/passwd"
// comes back with its dots. Relative and empty paths are refused too, even where the relative one
// names a file that exists below the resource folder.
TEST_F(AccessCheck, FilePaths) {
  // Three rules are easy to break here. A write may name a folder that does not exist yet
  // ("Replays/new/c.smr"), while the replay folder itself may not be removed. And a denied folder
  // wins over an admitted one: {data}/webview lies below .local/share, which read_file may
  // otherwise read, and is still refused.
  expect_rows({
      // Below the resource folder: reads anywhere, writes and removes only in
      // the two replay folders.
      {"plugin:fs|read_file", {"{flyr}"}, kOk},
      {"plugin:fs|read_file", {"{res}/notes.txt"}, kOk},
      {"plugin:fs|read_dir", {"{res}/emulator"}, kOk},
      {"plugin:fs|remove", {"{flyr}"}, kOk},
      {"plugin:fs|write_file", {"{smr}"}, kOk},
      {"plugin:fs|write_file", {"{res}/emulator/supermodel-mirel/Replays/new/c.smr"}, kOk},
      {"plugin:fs|write_file", {"{res}/notes.txt"}, "forbidden path: {res}/notes.txt"},
      {"plugin:fs|remove",
       {"{res}/emulator/flycast-mirel/flycast"},
       "forbidden path: {res}/emulator/flycast-mirel/flycast"},
      {"plugin:fs|remove",
       {"{res}/emulator/supermodel-mirel/Replays"},
       "forbidden path: {res}/emulator/supermodel-mirel/Replays"},
      {"plugin:fs|write_file", {"{data}/settings.json"}, "forbidden path: {data}/settings.json"},
      {"plugin:fs|mkdir", {"{data}/new"}, "forbidden path: {data}/new"},
      // The application's folders; the web view's own data never.
      {"plugin:fs|read_text_file", {"{data}/settings.json"}, kOk},
      {"plugin:fs|exists", {"{data}"}, kOk},
      {"plugin:fs|read_file",
       {"{data}/webview/cookies.db"},
       "forbidden path: {data}/webview/cookies.db"},
      {"plugin:fs|read_dir", {"{data}/webview"}, "forbidden path: {data}/webview"},
      {"plugin:fs|read_file",
       {"{cache}/webview/cache.bin"},
       "forbidden path: {cache}/webview/cache.bin"},
      {"plugin:fs|read_file", {"{data}/storage/z"}, "forbidden path: {data}/storage/z"},
      {"plugin:fs|read_file",
       {"{data}/EBWebView/f"},
       "forbidden path: {data}/EBWebView/f",
       "main",
       kPage,
       Target::Windows},
      {"plugin:fs|read_file", {"{data}/settings.json"}, kOk, "main", kPage, Target::Windows},
      // Home: the command scope of read_file admits .local/share; the global
      // scope alone (read_text_file) does not.
      {"plugin:fs|read_file", {"{home}/.local/share/other/x.txt"}, kOk},
      {"plugin:fs|read_text_file",
       {"{home}/.local/share/other/x.txt"},
       "forbidden path: {home}/.local/share/other/x.txt"},
      {"plugin:fs|read_file",
       {"{home}/Documents/doc.txt"},
       "forbidden path: {home}/Documents/doc.txt"},
      {"plugin:fs|write_file",
       {"{home}/.local/share/other/x.txt"},
       "forbidden path: {home}/.local/share/other/x.txt"},
      // Attacks.
      {"plugin:fs|read_file", {"{res}/../../etc/passwd"}, "forbidden path: {res}/../../etc/passwd"},
      {"plugin:fs|read_file", {"{res}/out/secret.txt"}, "forbidden path: {res}/out/secret.txt"},
      {"plugin:fs|read_file",
       {"{res}/emulator/flycast-mirel/data/replays/link.flyr"},
       "forbidden path: {res}/emulator/flycast-mirel/data/replays/link.flyr"},
      {"plugin:fs|remove",
       {"{res}/emulator/flycast-mirel/data/replays/link.flyr"},
       "forbidden path: {res}/emulator/flycast-mirel/data/replays/link.flyr"},
      {"plugin:fs|read_file", {"{tmp}/res-other/x.txt"}, "forbidden path: {tmp}/res-other/x.txt"},
      {"plugin:fs|read_file",
       {"{home}/.local/share/../.ssh/id_rsa"},
       "forbidden path: {home}/.local/share/../.ssh/id_rsa"},
      {"plugin:fs|read_file",
       {"~/.local/share/../.ssh/id_rsa"},
       "forbidden path: ~/.local/share/../.ssh/id_rsa"},
      {"plugin:fs|read_file",
       {"emulator/flycast-mirel/data/replays/a b.flyr"},
       "forbidden path: emulator/flycast-mirel/data/replays/a b.flyr"},
      {"plugin:fs|read_file", {""}, "forbidden path: "},
      {"plugin:fs|read_file", {"/etc/passwd"}, "forbidden path: /etc/passwd"},
  });
}

TEST_F(AccessCheck, HttpAndOpenerUrls) {
  // For the opener the scheme decides, in any letter case ("TEL:" passes), and the host is free;
  // for http the host must be one the scope names.
  expect_rows({
      {"plugin:http|fetch", {"{replay}/api/blobs/did:plc:abc/bafy"}, kOk},
      {"plugin:http|fetch", {"{replay}/api/profiles/did:plc:abc?x=1"}, kOk},
      {"plugin:http|fetch_send", {"{replay}"}, kOk},
      {"plugin:http|fetch", {"https://{lobby}/matches"}, kOk},
      {"plugin:http|fetch",
       {"https://bsky.social/xrpc/com.atproto.repo.uploadBlob"},
       "url not allowed on the configured scope: "
       "https://bsky.social/xrpc/com.atproto.repo.uploadBlob"},
      {"plugin:http|fetch",
       {"{replay}.evil/"},
       "url not allowed on the configured scope: {replay}.evil/"},
      {"plugin:http|fetch",
       {"{replay}@evil/"},
       "url not allowed on the configured scope: {replay}@evil/"},
      {"plugin:http|fetch",
       {"{replay-other-scheme}/api/blobs/x"},
       "url not allowed on the configured scope: {replay-other-scheme}/api/blobs/x"},
      {"plugin:http|fetch",
       {"{replay-other-port}/api"},
       "url not allowed on the configured scope: {replay-other-port}/api"},
      {"plugin:http|fetch",
       {"{replay}\\@evil/"},
       "url not allowed on the configured scope: {replay}\\@evil/"},
      {"plugin:opener|open_url", {"https://example.com/a?b"}, kOk},
      {"plugin:opener|open_url", {"mailto:someone@example.com"}, kOk},
      {"plugin:opener|open_url", {"TEL:+15550100"}, kOk},
      {"plugin:opener|open_url",
       {"file:///etc/passwd"},
       "url not allowed on the configured scope: file:///etc/passwd"},
      {"plugin:opener|open_url",
       {"javascript:alert(1)"},
       "url not allowed on the configured scope: javascript:alert(1)"},
  });
}

// The launcher's command lines (Linux form), with the ROM folders the player
// picked outside the ROM root.
TEST_F(AccessCheck, LaunchesThatMustPass) {
  // Options come in pairs, "-config" followed by "section:key=value", which makes 22 elements for
  // 11 settings. Keep the pairs whole: the join line below changes one of them by its index.
  const Strings fly_host = {"-config", "network:GGPO=yes",
                            "-config", "mirel:DelaySelect=yes",
                            "-config", "network:ActAsServer=yes",
                            "-config", "network:server=203.0.113.7",
                            "-config", "network:GGPOPort=6000",
                            "-config", "network:GGPORemotePort=8001",
                            "-config", "mirel:PlayerName=Ann_Lee_1",
                            "-config", "mirel:RecordMatches=yes",
                            "-config", "mirel:SpectatorIP=lobby.example",
                            "-config", "mirel:AutoLoadNetState=no",
                            "-config", "mirel:CardStart=yes"};
  Strings fly_join = fly_host;
  // Index 5 is the value of the third pair, after 0 and 1 for GGPO and 2 and 3 for DelaySelect. A
  // pair inserted in front of it would shift the setting that is replaced here.
  fly_join[5] = "network:ActAsServer=no";
  // Head and tail are taken by value, so each call splices its own copy: head, then args, then
  // tail. The host launch below becomes 3 + 22 + 1 = 26 elements with the ROM last.
  auto line = [](Strings head, const Strings& args, Strings tail = {}) {
    head.insert(head.end(), args.begin(), args.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  std::vector<Row> rows;
  // Collects only; nothing is checked until expect_rows at the end of the test. The rows keep the
  // default window, origin and grants.
  auto pass = [&rows](Strings arg) {
    rows.push_back(Row{"plugin:shell|spawn", std::move(arg), kOk});
  };
  pass(line({"env", "--", "{fly}"},
            {"-config", "network:GGPO=no", "-config", "mirel:TestGame=yes", "-config",
             "mirel:RecordMatches=yes"},
            {"{dcrom}"}));
  pass(line({"env", "--", "{fly}"}, fly_host, {"{dcrom}"}));
  pass(line({"env", "--", "{fly}"}, fly_join, {"{dcrom}"}));
  // The replay's file name holds a space ("a b.flyr"), and the expanded path sits inside one
  // argument. It has to pass as a single element, without quotes or splitting.
  pass(line({"env", "--", "{fly}"},
            {"-config", "network:GGPO=no", "-config", "mirel:RecordMatches=no", "-config",
             "mirel:Replay=yes", "-config", "mirel:ReplayFilename={flyr}"},
            {"{dcrom}"}));
  pass(line({"env", "--", "{res}/emulator/flycast-mirel-6/flycast"}, fly_host, {"{dcrom}"}));
  pass(line({"env", "--", "{sm}"}, {"-ppc-frequency=0", "-true-hz"}, {"{smrom}"}));
  // "-delay=" without a value must pass, since this line sends it so; the next launch has a number
  // there and "-target-ip=" in place of "-host".
  pass(line({"env", "--", "{sm}"},
            {"-netplay", "-delay=", "-source-port=6000", "-target-port=8001", "-host",
             "-ppc-frequency=0", "-true-hz"},
            {"{smrom}"}));
  pass(line({"env", "--", "{sm}"},
            {"-netplay", "-delay=2", "-source-port=6000", "-target-port=8001",
             "-target-ip=203.0.113.7", "-ppc-frequency=0", "-true-hz"},
            {"{smrom}"}));
  // A replay needs no ROM on the command line, with or without the two options behind it.
  pass({"env", "--", "{sm}", "-replay-file={smr}", "-ppc-frequency=0", "-true-hz"});
  pass({"env", "--", "{sm}", "-replay-file={smr}"});
  // A ROM in the ROM root, the bare starts, and the folder views.
  pass({"env", "--", "{fly}", "-config", "network:GGPO=no", "{data}/ROMs/flycast/cvs2.zip"});
  pass({"env", "--", "{fly}"});
  pass({"env", "--", "{sm}"});
  // Folder views are allowed for a folder of the program, for a ROM folder known only from the
  // emulator's settings file, and for the ROM root.
  pass({"xdg-open", "{res}/emulator"});
  pass({"xdg-open", "{tmp}/My Games/dc"});
  pass({"xdg-open", "{data}/ROMs"});
  expect_rows(rows);
}

TEST_F(AccessCheck, ProgramsAndArgumentsThatAreRefused) {
  // The refusal names just the program, so all "env" rows expect the same text whatever argument
  // was at fault. The row copies arg instead of moving it, because arg.at(0) is still read later
  // in the same initializer list.
  auto refused = [](Strings arg) {
    return Row{"plugin:shell|spawn", arg,
               "program not allowed on the configured shell scope: " + arg.at(0)};
  };
  // Most rows are a passing line with one thing changed: "--" left out, an option in front of it,
  // a second ROM, a folder or a link in place of the ROM, an empty "-replay-file=".
  // "flycast-mirel/../../notes.txt" resolves to {res}/notes.txt, which exists but is no emulator.
  // "cmd", "explorer" and "open" are names the scope grants, so there it is the check of the whole
  // line that refuses.
  expect_rows({
      refused({"env", "--", "/bin/sh", "-c", "id > /tmp/x"}),
      refused({"env", "/bin/sh", "-c", "id"}),
      refused({"env", "--", "{fly}", "-c", "id > /tmp/x"}),
      refused({"env", "--", "{res}/notes.txt"}),
      refused({"env", "--", "/usr/bin/flycast", "{dcrom}"}),
      refused({"env", "--", "{res}/emulator/flycast-mirel/../../notes.txt"}),
      refused({"env", "-i", "--", "{fly}"}),
      refused({"env", "--", "{fly}", "{tmp}/outside/secret.txt"}),
      refused({"env", "--", "{fly}", "{tmp}/My Games/dc/escape.zip"}),
      refused({"env", "--", "{fly}", "{tmp}/My Games/dc"}),
      refused({"env", "--", "{fly}", "{dcrom}", "{smrom}"}),
      refused({"env", "--", "{fly}", "-config", "mirel:ReplayFilename=/etc/passwd", "{dcrom}"}),
      refused({"env", "--", "{fly}", "-config", "mirel:ReplayFilename={res}/out/secret.txt"}),
      refused({"env", "--", "{fly}", "mirel:ReplayFilename={flyr}", "mirel:ReplayFilename={flyr}"}),
      refused({"env", "--", "{sm}", "-replay-file="}),
      // The page's own filter trims Unicode white space: it never sends this.
      refused({"env", "--", "{sm}", "-replay-file={smr}\u00a0"}),
      refused({"env", "--", "{sm}", "-output-file=a b"}),
      refused({"env", "--", "{sm}", "&&", "id"}),
      refused({"xdg-open", "{dcrom}"}),
      refused({"xdg-open", "/etc"}),
      refused({"xdg-open", "{res}/out"}),
      refused({"xdg-open", "https://evil.example/"}),
      refused({"xdg-open", "{res}/emulator", "{data}/ROMs"}),
      refused({"sh", "-c", "id"}),
      refused({"/usr/bin/env", "--", "{fly}"}),
      // Forms of the other platforms are not this platform's.
      refused({"cmd", "/C", "start", "", "{fly}"}),
      refused({"explorer", "{res}/emulator"}),
      refused({"open", "{res}/emulator"}),
  });
}

// The Windows and macOS forms, as pure functions over a policy whose file
// probes are fixed lists.
struct FormRow {
  // The program first, then its arguments, as one list; expect_forms splits it.
  Strings line;
  bool ok;
  // Without a value the request names no working folder; with one, the folder is judged together
  // with the line.
  std::optional<std::string> cwd = std::nullopt;
};

// Builds a policy for a platform other than the one the test runs on, with that platform's
// separator in the replay folders. The caller's lists decide what exists, so no disk is touched.
SpawnPolicy policy_of(Target target, std::string res, std::vector<std::string> files,
                      std::vector<std::string> dirs) {
  SpawnPolicy p;
  p.target = target;
  p.resource_dir = res;
  const std::string sep = target == Target::Windows ? "\\" : "/";
  p.rom_root = target == Target::Windows
                   ? "C:\\Users\\ann\\AppData\\Roaming\\app.mirel.lobby\\ROMs"
                   : "/Users/ann/Library/Application Support/app.mirel.lobby/ROMs";
  p.rom_folders = {target == Target::Windows ? "D:\\My Games\\dc" : "/Volumes/Games/dc"};
  p.replay_folders = {res + sep + "emulator" + sep + "flycast-mirel" + sep + "data" + sep +
                          "replays",
                      res + sep + "emulator" + sep + "supermodel-mirel" + sep + "Replays"};
  // Every path resolves to itself: these tests cover the form of a line, while links are covered
  // by the AccessCheck rows on a real folder tree.
  p.real_path = [](const std::string& s) { return s; };
  // The list is captured by value, so the probe stays valid after this function returns. Names are
  // compared letter by letter, so an entry must be spelled the way the check asks for it.
  p.is_regular_file = [files](const std::string& s) {
    return std::find(files.begin(), files.end(), s) != files.end();
  };
  p.is_directory = [dirs](const std::string& s) {
    return std::find(dirs.begin(), dirs.end(), s) != dirs.end();
  };
  return p;
}

void expect_forms(const SpawnPolicy& p, const std::vector<FormRow>& rows) {
  for (const auto& r : rows) {
    const SpawnRequest req{r.line.at(0), Strings(r.line.begin() + 1, r.line.end()), r.cwd};
    std::string text;
    for (const auto& a : r.line)
      text += " [" + a + "]";
    const Status st = check_spawn_with(p, req);
    // The text is compared only after a refusal, so a line that wrongly passes is reported once,
    // by this expectation, and error() is not called on an ok status.
    EXPECT_EQ(st.ok(), r.ok) << text;
    if (!st.ok()) {
      EXPECT_EQ(st.error(), "program not allowed on the configured shell scope: " + r.line[0]);
    }
  }
}

TEST(SpawnForms, Windows) {
  const std::string res = "C:\\Program Files\\Mirel Lobby";
  // Written with forward slashes while the resource folder has backslashes; both spellings must be
  // taken as the same folder. One row below also changes the letter case.
  const std::string fly = "C:/Program Files/Mirel Lobby/emulator/flycast-mirel/flycast.exe";
  const std::string sm_dir = res + "\\emulator\\supermodel-mirel";
  // "&" and "%PATH%" mean something to cmd, but here they are part of the name of a listed file,
  // so the line must pass. A separate "&" argument after the emulator is refused.
  const std::string rom = "D:\\My Games\\dc\\mvsc2 & co %PATH%.zip";
  const std::string replay =
      "mirel:ReplayFilename=" + res + "\\emulator\\flycast-mirel\\data\\replays\\a&b.flyr";
  // The lists name ROMs and folders but neither the emulators nor the replay file, so the rows
  // that use those pass without the file probe confirming them.
  const SpawnPolicy p =
      policy_of(Target::Windows, res, {rom, "D:\\My Games\\dc\\x.zip"},
                {res + "\\emulator", "D:\\My Games\\dc", res + "\\emulator\\flycast-mirel"});
  // The empty string after "start" is the window title, which "start" would otherwise take from a
  // quoted program path. A lone "&" passes only in the form that changes to the emulator's folder
  // first, and even there the program behind it must be an emulator. The line with just the
  // emulator fails solely because of its working folder, "C:\Windows"; the first row passes with
  // the emulator's own folder.
  expect_forms(
      p,
      {
          {{"cmd", "/C", "start", "", fly, rom, "-config", "network:GGPO=no"},
           true,
           res + "\\emulator\\flycast-mirel"},
          {{"cmd", "/C", "start", "", fly, rom, "-config", "mirel:Replay=yes", "-config", replay},
           true},
          {{"cmd", "/C", "start", "",
            "C:/PROGRAM FILES/mirel lobby/emulator/flycast-mirel-6/FLYCAST.EXE"},
           true},
          {{"cmd", "/C", "cd", sm_dir, "&", "start", "", sm_dir + "\\supermodel.exe"}, true},
          {{"explorer", "D:\\My Games\\dc"}, true},
          {{"explorer", res + "\\emulator"}, true},
          {{"cmd", "/C", "start", "", "C:/Windows/System32/calc.exe"}, false},
          {{"cmd", "/C", "start", "", fly, "&", "calc"}, false},
          {{"cmd", "/C", "start", "", fly, "C:\\Windows\\win.ini"}, false},
          {{"cmd", "/C", "start", "", fly, "-config", "mirel:ReplayFilename=C:\\Windows\\win.ini"},
           false},
          {{"cmd", "/K", "start", "", fly}, false},
          {{"cmd", "/C", "cd", sm_dir, "&", "start", "", "C:\\Windows\\System32\\calc.exe"}, false},
          {{"cmd", "/C", "start", "", fly}, false, "C:\\Windows"},
          {{"explorer", "C:\\Windows"}, false},
          {{"explorer", "\\\\server\\share"}, false},
          {{"explorer", rom}, false},
          {{"env", "--", fly}, false},
      });
}

TEST(SpawnForms, Macos) {
  const std::string res = "/Applications/Mirel Lobby.app/Contents/Resources";
  const std::string fly = res + "/emulator/flycast-mirel/flycast.app/Contents/MacOS/Flycast";
  const std::string sm = res + "/emulator/supermodel-mirel/supermodel";
  const std::string rom = "/Volumes/Games/dc/mvsc2.zip";
  const SpawnPolicy p =
      policy_of(Target::Macos, res, {rom}, {res + "/emulator", "/Volumes/Games/dc"});
  // The ROM may stand twice, as the document for "open" and again behind "--args", but another
  // file there is refused. The ROM folder can be shown with "-R" and not opened directly, while
  // the emulator folder can be opened.
  expect_forms(p, {
                      {{"open", "-a", fly, rom, "--args", "-config", "network:GGPO=no", rom}, true},
                      {{"open", "-a", sm, "--args",
                        "-replay-file=" + res + "/emulator/supermodel-mirel/Replays/b.smr"},
                       true},
                      {{"open", "-a", fly}, true},
                      {{"open", "-R", "/Volumes/Games/dc"}, true},
                      {{"open", res + "/emulator"}, true},
                      {{"open", "-a", "/System/Applications/Terminal.app"}, false},
                      {{"open", "-a", fly, rom, "--args", "-config", "network:GGPO=no",
                        "/Volumes/Games/dc/other.zip"},
                       false},
                      {{"open", "/Volumes/Games/dc"}, false},
                      {{"open", "-R", "/etc"}, false},
                      {{"open", "https://evil.example/"}, false},
                  });
}

TEST(SpawnScope, OnlyTheProgramNamesOfTheScopeAreStarted) {
  // The granted scope holds the program names of all three platforms whatever the build; narrowing
  // them to one platform is left to check_spawn_with. Names are compared whole, so another letter
  // case, a trailing space or a full path does not match.
  const ScopeEntries granted = authority().scopes("plugin:shell|spawn");
  for (const char* name : {"cmd", "explorer", "open", "env", "xdg-open"})
    EXPECT_TRUE(check_program_name(granted, name).ok()) << name;
  for (const char* name : {"sh", "Env", "env ", "/usr/bin/env", ""}) {
    const Status st = check_program_name(granted, name);
    ASSERT_FALSE(st.ok()) << name;
    EXPECT_EQ(st.error(),
              std::string("program not allowed on the configured shell scope: ") + name);
  }
  // Without a scope entry for it, a program is refused whatever its form.
  EXPECT_FALSE(check_program_name(ScopeEntries{}, "env").ok());
  // Entries belong to the command they were granted for: what "plugin:shell|open" holds does not
  // let "env" start.
  EXPECT_FALSE(check_program_name(authority().scopes("plugin:shell|open"), "env").ok());
}

TEST(ScopeMatchers, PathGlobsWorkOnWholeComponents) {
  // The home folder's name holds a star on purpose. It must be matched as a plain character, which
  // is why "/home/aXb" fails below.
  const PathVariables vars = {{"$HOME", "/home/a*b"}, {"$RESOURCE", "/opt/mirel"}};
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"$HOME/.local/share/**/*", "/home/a*b/.local/share/x", true},
      {"$HOME/.local/share/**/*", "/home/a*b/.local/share/x/y/z", true},
      {"$HOME/.local/share/**/*", "/home/a*b/.local/share", false},
      {"$HOME/.local/share/**/*", "/home/aXb/.local/share/x", false},
      {"$RESOURCE", "/opt/mirel", true},
      {"$RESOURCE", "/opt/mirel/x", false},
      {"$RESOURCE/*", "/opt/mirel/x", true},
      {"$RESOURCE/*", "/opt/mirel/x/y", false},
      {"$RESOURCE/**", "/opt/mirel/x/y", true},
      {"$RESOURCE/**", "/opt/mirelx/y", false},
      {"$RESOURCE/*.flyr", "/opt/mirel/a.flyr", true},
      {"$RESOURCE/*.flyr", "/opt/mirel/a/b.flyr", false},
      {"$NOSUCH/**", "/opt/mirel/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_pattern_matches(c.pattern, c.path, vars), c.match) << c.pattern << " " << c.path;
}

TEST(ScopeMatchers, UrlPatterns) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://replay.example", "https://replay.example/api/blobs/a", true},
      {"https://replay.example", "https://REPLAY.Example:443", true},
      {"https://replay.example", "https://user@replay.example/x", true},
      {"https://replay.example", "https://replay.example:444/", false},
      {"https://replay.example", "https://replay.example.evil/", false},
      {"https://replay.example", "https://replay.example@evil/", false},
      {"https://replay.example", "http://replay.example/", false},
      {"https://replay.example", "https://replay.example%2eevil/", false},
      {"https://replay.example", "https://replay.example/a b", false},
      {"https://lobby.example/*", "https://lobby.example/", true},
      {"https://lobby.example/*", "https://lobby.example", true},
      {"https://lobby.example/api/*", "https://lobby.example/other", false},
      {"http://127.0.0.1:8080/*", "http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:8080/*", "http://127.0.0.1/x", false},
      {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_pattern_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
  // The scheme ignores letter case here too, but "https:x" lacks the two slashes the pattern asks
  // for, and a blank rules a URL out even behind "mailto:".
  EXPECT_TRUE(opener_pattern_matches("https://*", "HTTPS://example.com"));
  EXPECT_FALSE(opener_pattern_matches("https://*", "https:x"));
  EXPECT_FALSE(opener_pattern_matches("mailto:*", "mailto:a@b c"));
}

// A URL is judged as the request reads it: dot segments removed, the other
// spellings of an IPv4 address resolved, and a host with a zone id or two
// user parts refused.
TEST(ScopeMatchers, UrlsAreReadAsTheRequestReadsThem) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  // "/api/../admin" is judged as "/admin" and fails, "/x/../api/y" as "/api/y" and passes. In
  // "0x7f.1" the first part is 127 and the last fills the remaining three bytes, which gives
  // 127.0.0.1. "%25" is an escaped percent sign, so "eth0" is a zone id. Port 0 is refused.
  const Case cases[] = {
      {"https://lobby.example/api/*", "https://lobby.example/api/../admin", false},
      {"https://lobby.example/api/*", "https://lobby.example/x/../api/y", true},
      {"http://127.0.0.1:8080/*", "http://0x7f.1:8080/x", true},
      {"http://[fe80::1]:8080/*", "http://[fe80::1%25eth0]:8080/x", false},
      {"https://replay.example", "https://a@b@replay.example/", false},
      {"https://replay.example", "https://replay.example:0/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_pattern_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

} // namespace
} // namespace mirel::acl
