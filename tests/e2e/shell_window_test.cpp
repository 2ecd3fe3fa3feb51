// The real window: the program started once under WebKitWebDriver, its page
// calling the backend through window.__MIREL__, its navigation policy, and
// how it ends; then instances side by side, and a start without a display.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "fakes/http_server.hpp"
#include "real_window.hpp"
#include "x11_windows.hpp"

namespace mirel::e2e {
namespace {

// The mapped top-level windows of one program.
std::vector<X11Window> mapped_windows_of(pid_t pid) {
  std::vector<X11Window> out;
  for (const auto& x : x11_windows_of(pid))
    if (x.mapped) out.push_back(x);
  return out;
}

class ShellWindow : public ::testing::Test {
protected:
  // The resource folder carries a Flycast build that ignores the close
  // request, so that terminate_emulator keeps a task running for seconds.
  static void SetUpTestSuite() {
    RealWindow::Options o;
    o.prepare = [](const std::filesystem::path& res) {
      const auto exe = res / "emulator" / "flycast-mirel" / "flycast";
      std::filesystem::create_directories(exe.parent_path());
      std::filesystem::copy_file(MIREL_STUB_IGNORES_TERM, exe);
    };
    window_ = RealWindow::start(o).release();
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    if (emulator_ > 0) {
      kill(emulator_, SIGKILL);
      waitpid(emulator_, nullptr, 0);
    }
  }
  void SetUp() override { ASSERT_NE(window_, nullptr) << RealWindow::last_error(); }
  static RealWindow& w() { return *window_; }
  static RealWindow* window_;
  static pid_t emulator_;
};
RealWindow* ShellWindow::window_ = nullptr;
pid_t ShellWindow::emulator_ = -1;

TEST_F(ShellWindow, TheWindowIsMainTitledMirelLobbyAt800By600) {
  // GTK keeps an unmapped leader window beside the real one.
  const auto windows = mapped_windows_of(w().pid());
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "Mirel Lobby");
  EXPECT_EQ(windows[0].width, 800);
  EXPECT_EQ(windows[0].height, 600);
  // The program's own icon (icons/128x128.png), not the toolkit's empty default.
  const auto& icons = windows[0].icon_sizes;
  EXPECT_NE(std::find(icons.begin(), icons.end(), std::pair{128, 128}), icons.end());
  EXPECT_EQ(w().url(), "mirel://localhost/");
}

TEST_F(ShellWindow, CommandsResolveOrRejectWithPlainStrings) {
  EXPECT_EQ(w().invoke("get_version"), (Json{{"ok", true}, {"value", "0.1.26"}}));
  EXPECT_EQ(w().invoke("Get_version"),
            (Json{{"ok", false}, {"error", "Command Get_version not found"}, {"type", "string"}}));
  EXPECT_EQ(w().invoke("ensure_directory", Json::object()),
            (Json{{"ok", false},
                  {"error", "invalid args `path` for command `ensure_directory`: command "
                            "ensure_directory missing required key path"},
                  {"type", "string"}}));
  // Page services answer through the permission set: granted, but outside its scope.
  EXPECT_EQ(w().invoke("plugin:fs|read_text_file", {{"path", "/etc/passwd"}}),
            (Json{{"ok", false}, {"error", "forbidden path: /etc/passwd"}, {"type", "string"}}));
  EXPECT_EQ(w().invoke("plugin:fs|no_such_command", Json::object()),
            (Json{{"ok", false},
                  {"error", "Command plugin:fs|no_such_command not allowed by ACL"},
                  {"type", "string"}}));
}

// A listener that throws stops neither the other listeners nor later events.
TEST_F(ShellWindow, BackendEventsReachListenersInOrder) {
  auto r = w().run_async(R"JS(
    const got = [];
    const unthrow = await window.__MIREL__.listen('e2e-event', () => { throw new Error('listener'); });
    const unlisten = await window.__MIREL__.listen('e2e-event', (e) => got.push(e.payload.n));
    for (let n = 0; n < 50; n++)
      window.__MIREL__.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n } });
    await window.__MIREL__.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n: 50 } });
    while (got.length < 51) await new Promise((r) => setTimeout(r, 10));
    unlisten();
    unthrow();
    await window.__MIREL__.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n: 99 } });
    await window.__MIREL__.invoke('get_version', {});
    return got;
  )JS");
  ASSERT_TRUE(r["ok"]) << r.dump();
  Json want = Json::array();
  for (int n = 0; n <= 50; ++n)
    want.push_back(n);
  EXPECT_EQ(r["value"], want);
}

TEST_F(ShellWindow, LeavingTheAppOriginIsRefusedAndIframesGetNoBridge) {
  fakes::HttpServer outside;
  outside.route("/", fakes::HttpRoute{200, "<html><body>outside</body></html>"});
  // The refusal is an absence: the page waits a moment for a navigation
  // that must not happen.
  auto nav = w().run_async(R"JS(
    location.href = arguments[0];
    await new Promise((r) => setTimeout(r, 700));
    return location.href;
  )JS",
                           Json::array({outside.url("/")}));
  ASSERT_TRUE(nav["ok"]) << nav.dump();
  EXPECT_EQ(nav["value"], "mirel://localhost/");
  EXPECT_EQ(w().url(), "mirel://localhost/");

  auto frames = w().run_async(R"JS(
    const load = (src) => new Promise((resolve) => {
      const f = document.createElement('iframe');
      f.onload = () => resolve(f);
      setTimeout(() => resolve(f), 1500);
      f.src = src;
      document.body.appendChild(f);
    });
    const bridge = (f) => {
      try { return typeof f.contentWindow.__MIREL__; } catch (e) { return 'cross-origin'; }
    };
    const outside = await load(arguments[0]);
    const own = await load('/');
    return { outside: bridge(outside), own: bridge(own), ownLoaded: !!own.contentDocument.body };
  )JS",
                              Json::array({outside.url("/")}));
  ASSERT_TRUE(frames["ok"]) << frames.dump();
  EXPECT_EQ(frames["value"]["outside"], "undefined");
  EXPECT_EQ(frames["value"]["own"], "undefined");
  EXPECT_EQ(frames["value"]["ownLoaded"], true);
  EXPECT_EQ(outside.total_requests(), 0);
  // The top frame keeps its bridge.
  EXPECT_EQ(w().invoke("get_version")["value"], "0.1.26");
}

// Whether the process ignores SIGTERM, from the SigIgn mask of /proc/<pid>/status.
bool ignores_sigterm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigIgn:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u;
  return false;
}

// Last of the suite: it ends the program, while terminate_emulator is still
// waiting on the thread pool for an emulator that ignores the close request.
TEST_F(ShellWindow, ClosingTheWindowEndsTheProcessWithZeroWhileATaskRuns) {
  emulator_ = spawn_process(
      {(w().resource_dir() / "emulator" / "flycast-mirel" / "flycast").string()}, {}, {});
  ASSERT_GT(emulator_, 0);
  // A close request sent before the stand-in has set SIGTERM aside would end it at once.
  ASSERT_TRUE(eventually([&] { return ignores_sigterm(emulator_); }, 10000));
  auto started = w().run_async(R"JS(
    window.__MIREL__.invoke('terminate_emulator', { emulator: 'flycast-mirel' }).then(
      (v) => { window.__terminated = v; }, (e) => { window.__terminated = e; });
    await new Promise((r) => setTimeout(r, 500));
    return window.__terminated === undefined;
  )JS");
  ASSERT_EQ(started["value"], true) << started.dump();
  w().close_window();
  EXPECT_EQ(w().wait_exit(), 0) << w().stderr_text();
}

// Instances of one user share the web view's folders: a second one starts
// beside the first with a window of its own, and what the page keeps in local
// storage is there again after both have ended.
TEST(ShellStart, InstancesRunSideBySideAndLocalStorageOutlivesThem) {
  auto first = RealWindow::start();
  ASSERT_TRUE(first) << RealWindow::last_error();
  RealWindow::Options same_user;
  // The folders that RealWindow gives the first one.
  const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"},
                                                         {"XDG_DATA_HOME", "data"},
                                                         {"XDG_CACHE_HOME", "cache"},
                                                         {"XDG_STATE_HOME", "state"}};
  for (const auto& [variable, folder] : folders)
    same_user.env[variable] = (first->root() / folder).string();
  EXPECT_EQ(first->run_async("localStorage.setItem('e2e-kept', 'yes');")["ok"], true);

  auto second = RealWindow::start(same_user);
  ASSERT_TRUE(second) << RealWindow::last_error();
  EXPECT_NE(second->pid(), first->pid());
  EXPECT_EQ(mapped_windows_of(first->pid()).size(), 1u);
  ASSERT_EQ(mapped_windows_of(second->pid()).size(), 1u);
  EXPECT_EQ(mapped_windows_of(second->pid())[0].title, "Mirel Lobby");
  EXPECT_EQ(first->invoke("get_version")["value"], "0.1.26");
  EXPECT_EQ(second->invoke("get_version")["value"], "0.1.26");

  first->close_window();
  EXPECT_EQ(first->wait_exit(), 0) << first->stderr_text();
  second->close_window();
  EXPECT_EQ(second->wait_exit(), 0) << second->stderr_text();
  const auto webview = first->root() / "data" / "app.mirel.lobby" / "webview";
  EXPECT_TRUE(std::filesystem::is_directory(webview)) << webview;
  EXPECT_TRUE(
      std::filesystem::is_directory(first->root() / "cache" / "app.mirel.lobby" / "webview"));

  auto third = RealWindow::start(same_user);
  ASSERT_TRUE(third) << RealWindow::last_error();
  EXPECT_EQ(third->run_async("return localStorage.getItem('e2e-kept');")["value"], "yes");
}

TEST(ShellStart, NoDisplayEndsWith101AndTheMessage) {
  char tmpl[] = "/tmp/mirel-e2e-nodisplay-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  const auto log = root / "stderr.txt";
  const pid_t pid = spawn_process({MIREL_PROGRAM},
                                  {{"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"XDG_DATA_HOME", (root / "data").string()},
                                   {"XDG_CACHE_HOME", (root / "cache").string()},
                                   {"XDG_STATE_HOME", (root / "state").string()},
                                   {"XDG_CONFIG_HOME", (root / "config").string()}},
                                  log);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("error while running application: "), std::string::npos) << text;
  std::filesystem::remove_all(root);
}

} // namespace
} // namespace mirel::e2e
