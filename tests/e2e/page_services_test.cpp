// The real window's page services: the store file across restarts, saves at
// close and exit, the fs scope, desktop notifications on a private D-Bus
// session, links handed to the desktop's default handler, and the settings
// mirror surviving the loss of the web view's own data.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "real_window.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using mirel::testing::read_file;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::string text = read_file(file), line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
    } else {
      out.push_back(line);
      line.clear();
    }
  }
  return out;
}

// The application data folder ($APPDATA) of a window started in `root`.
fs::path app_data(const fs::path& root) { return root / "data" / "app.mirel.lobby"; }

// The store file's JSON object; an empty object while it is missing or unreadable.
Json store_file(const fs::path& root, const std::string& name) {
  Json j = Json::parse(read_file(app_data(root) / name), nullptr, false);
  return j.is_object() ? j : Json::object();
}

std::unique_ptr<RealWindow> start_in(const fs::path& root, RealWindow::Options o = {}) {
  o.root = root;
  return RealWindow::start(std::move(o));
}

// A process of the test, ended by pid when the test ends.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

TEST(PageServicesWindow, AStoreKeySetByThePageSurvivesARestartInSettingsJson) {
  TempFolder root;
  {
    auto w = start_in(root.path());
    ASSERT_TRUE(w) << RealWindow::last_error();
    auto set = w->run_async(R"JS(
      const rid = await window.__MIREL__.invoke('plugin:store|load', { path: 'settings.json', autoSave: true });
      await window.__MIREL__.invoke('plugin:store|set', { rid, key: 'e2e_store_key', value: 'kept' });
      return rid;
    )JS");
    ASSERT_TRUE(set["ok"]) << set.dump();
    w->close_window();
    ASSERT_EQ(w->wait_exit(), 0) << w->stderr_text();
  }
  EXPECT_EQ(store_file(root.path(), "settings.json").value("e2e_store_key", ""), "kept");

  auto again = start_in(root.path());
  ASSERT_TRUE(again) << RealWindow::last_error();
  auto get = again->run_async(R"JS(
    const rid = await window.__MIREL__.invoke('plugin:store|load', { path: 'settings.json' });
    return await window.__MIREL__.invoke('plugin:store|get', { rid, key: 'e2e_store_key' });
  )JS");
  EXPECT_EQ(get, (Json{{"ok", true}, {"value", Json::array({"kept", true})}}));
}

// Stores without automatic saving: only the saves at the end of the program
// can write these files.
TEST(PageServicesWindow, PendingStoreWritesAreSavedOnCloseAndBeforeProcessExit) {
  TempFolder root;
  const std::string set_unsaved = R"JS(
    const rid = await window.__MIREL__.invoke('plugin:store|load', { path: arguments[0], autoSave: false });
    await window.__MIREL__.invoke('plugin:store|set', { rid, key: 'last', value: arguments[0] });
  )JS";
  {
    auto w = start_in(root.path());
    ASSERT_TRUE(w) << RealWindow::last_error();
    ASSERT_TRUE(w->run_async(set_unsaved, Json::array({"closed.json"}))["ok"]);
    EXPECT_FALSE(fs::exists(app_data(root.path()) / "closed.json"));
    w->close_window();
    ASSERT_EQ(w->wait_exit(), 0) << w->stderr_text();
  }
  EXPECT_EQ(store_file(root.path(), "closed.json"), (Json{{"last", "closed.json"}}));

  auto w = start_in(root.path());
  ASSERT_TRUE(w) << RealWindow::last_error();
  ASSERT_TRUE(w->run_async(set_unsaved, Json::array({"exited.json"}))["ok"]);
  // The call never answers: the process ends inside it, a moment after the
  // driver has had this script's answer.
  auto exit = w->run_async(
      "setTimeout(() => window.__MIREL__.invoke('plugin:process|exit', { code: 3 }), 300);");
  ASSERT_TRUE(exit["ok"]) << exit.dump();
  EXPECT_EQ(w->wait_exit(), 3) << w->stderr_text();
  EXPECT_EQ(store_file(root.path(), "exited.json"), (Json{{"last", "exited.json"}}));
}

TEST(PageServicesWindow, FsReadsInsideTheScopeAndRejectsOutsideWithTheForbiddenPath) {
  RealWindow::Options o;
  o.prepare = [](const fs::path& res) {
    write_file(res / "emulator" / "readme.txt", "hi");
    write_file(res.parent_path() / "secret.txt", "secret");
  };
  auto w = RealWindow::start(o);
  ASSERT_TRUE(w) << RealWindow::last_error();
  const fs::path inside = w->resource_dir() / "emulator" / "readme.txt";
  EXPECT_EQ(w->invoke("plugin:fs|read_file", {{"path", inside.string()}}),
            (Json{{"ok", true}, {"value", "aGk="}}));

  const std::vector<std::string> outside_paths = {
      (w->root() / "secret.txt").string(), (w->resource_dir() / ".." / "secret.txt").string(),
      "/etc/passwd", (app_data(w->root()) / "webview" / "localstorage" / "x").string()};
  for (const std::string& outside : outside_paths) {
    EXPECT_EQ(w->invoke("plugin:fs|read_file", {{"path", outside}}),
              (Json{{"ok", false}, {"error", "forbidden path: " + outside}, {"type", "string"}}));
  }
}

TEST(PageServicesWindow, APageNotificationReachesTheDaemonOnAPrivateSessionBus) {
  TempFolder bus_dir;
  const std::string bus = "unix:path=" + (bus_dir / "bus").string();
  Child dbus, daemon;
  dbus.pid = spawn_process({"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                            "--address=" + bus, "--nofork", "--print-address=1"},
                           {}, bus_dir / "dbus.log");
  ASSERT_TRUE(eventually([&] { return fs::exists(bus_dir / "bus"); }))
      << read_file(bus_dir / "dbus.log");
  const fs::path record = bus_dir / "notifications.txt";
  daemon.pid = spawn_process({MIREL_NOTIFY_DAEMON, record.string()},
                             {{"DBUS_SESSION_BUS_ADDRESS", bus}}, bus_dir / "daemon.log");
  ASSERT_TRUE(eventually([&] {
    return read_file(bus_dir / "daemon.log").find("ready") != std::string::npos;
  })) << read_file(bus_dir / "daemon.log");

  RealWindow::Options o;
  o.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  auto w = RealWindow::start(o);
  ASSERT_TRUE(w) << RealWindow::last_error();
  auto page = w->run_async(R"JS(
    const permission = await Notification.requestPermission();
    new Notification('Challenge from e2e', { body: 'in mvsc2' });
    return [permission, Notification.permission];
  )JS");
  EXPECT_EQ(page, (Json{{"ok", true}, {"value", Json::array({"granted", "granted"})}}));
  ASSERT_TRUE(eventually([&] { return !lines_of(record).empty(); })) << w->stderr_text();
  EXPECT_EQ(lines_of(record), std::vector<std::string>{"Challenge from e2e"});
}

// The desktop's default handler of http and https is a recorder of its own
// (a desktop entry in the private XDG_DATA_HOME, named in the private
// XDG_CONFIG_HOME's mimeapps.list), so every open request leaves one line.
TEST(PageServicesWindow, OneClickOnALinkMakesExactlyOneOpenRequest) {
  RealWindow::Options o;
  o.prepare = [](const fs::path& res) {
    const fs::path root = res.parent_path();
    const fs::path recorder = root / "record-open";
    write_file(recorder,
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened.txt").string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    write_file(root / "data" / "applications" / "mirel-e2e-recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" +
                   recorder.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write_file(root / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=mirel-e2e-recorder.desktop\n"
               "x-scheme-handler/https=mirel-e2e-recorder.desktop\n");
  };
  auto w = RealWindow::start(o);
  ASSERT_TRUE(w) << RealWindow::last_error();
  const fs::path opened = w->root() / "opened.txt";
  auto added = w->run_async(R"JS(
    for (const [id, href, target] of [['blank', 'https://example.org/new-tab', '_blank'],
                                      ['plain', 'https://example.org/same-tab', '']]) {
      const a = document.createElement('a');
      a.id = 'e2e-' + id;
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'open ' + id;
      a.style.cssText = 'position:fixed;left:20px;top:' + (id === 'blank' ? 20 : 80) +
                        'px;font-size:30px;z-index:9999;background:#fff';
      document.body.appendChild(a);
    }
  )JS");
  ASSERT_TRUE(added["ok"]) << added.dump();

  // A target="_blank" link goes through the opener's click handler; a plain
  // link to an outside address through the navigation policy. Each click
  // opens once, and the page stays where it is.
  const std::vector<std::pair<std::string, std::string>> clicks = {
      {"#e2e-blank", "https://example.org/new-tab"},
      {"#e2e-plain", "https://example.org/same-tab"}};
  std::vector<std::string> want;
  for (const auto& [css, url] : clicks) {
    SCOPED_TRACE(css);
    auto c = w->click(css);
    ASSERT_TRUE(c["ok"]) << c.dump();
    want.push_back(url);
    ASSERT_TRUE(eventually([&] { return lines_of(opened).size() >= want.size(); }))
        << w->stderr_text();
    // A second open would come from the same click within moments.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(lines_of(opened), want);
    EXPECT_EQ(w->url(), "mirel://localhost/");
  }
}

TEST(PageServicesWindow, ASettingOutlivesTheWebViewsOwnDataAndIsThereBeforeTheFirstRender) {
  TempFolder root;
  {
    auto w = start_in(root.path());
    ASSERT_TRUE(w) << RealWindow::last_error();
    auto set = w->run_async(R"JS(
      localStorage.setItem('server', 'relay.e2e.example');
      return localStorage.getItem('server');
    )JS");
    ASSERT_EQ(set["value"], "relay.e2e.example") << set.dump();
    // The write reaches the file through the store's automatic saving.
    ASSERT_TRUE(eventually([&] {
      return store_file(root.path(), "settings.json").value("server", "") == "relay.e2e.example";
    })) << w->stderr_text();
    w->close_window();
    ASSERT_EQ(w->wait_exit(), 0) << w->stderr_text();
  }
  const fs::path webview = app_data(root.path()) / "webview";
  ASSERT_TRUE(fs::exists(webview));
  fs::remove_all(webview);

  auto w = start_in(root.path());
  ASSERT_TRUE(w) << RealWindow::last_error();
  // Watched from the first moment the driver can run a script: whenever the
  // layout has drawn the page, the setting is already in local storage.
  auto seen = w->run_async(R"JS(
    const looks = [];
    for (let i = 0; i < 200; i++) {
      const drawn = document.querySelector('main') !== null;
      looks.push([drawn, localStorage.getItem('server')]);
      if (drawn) break;
      await new Promise((r) => setTimeout(r, 5));
    }
    return looks;
  )JS");
  ASSERT_TRUE(seen["ok"]) << seen.dump();
  ASSERT_FALSE(seen["value"].empty());
  for (const auto& look : seen["value"]) {
    if (look[0] == true) {
      EXPECT_EQ(look[1], "relay.e2e.example") << seen.dump();
    }
  }
  EXPECT_EQ(seen["value"].back()[0], true) << seen.dump();
  EXPECT_TRUE(fs::exists(webview)); // the web view made a fresh one
}

} // namespace
} // namespace mirel::e2e
