// The settings and onboarding screen in the real window, driven as a player
// who uses the keyboard: a Gravatar Log On with only Tab, typing, the arrow
// keys and Space reaches the fake lobby on 127.0.0.1:8081; Save on the
// Settings tab, reached by Tab from the relay picker, stores the relay, each
// switch, the port and the e-mail as typed in settings.json; the open games
// list leaves Log On reachable; a bare start and a folder open of a missing
// emulator bundle say why they did nothing. Screenshots at 800 x 600 and
// 1280 x 800 go to the build's e2e-screenshots folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "node_fake.hpp"
#include "real_window.hpp"
#include "resource_folder.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using mirel::testing::read_file;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

constexpr const char* kTab = "\xEE\x80\x84";       // U+E004
constexpr const char* kSpace = "\xEE\x80\x8D";     // U+E00D
constexpr const char* kArrowDown = "\xEE\x80\x95"; // U+E015
constexpr const char* kEnter = "\xEE\x80\x87";     // U+E007
constexpr const char* kBackspace = "\xEE\x80\x83"; // U+E003

// A player's folders below a temporary root, with one game on disk.
struct Player {
  TempFolder root;
  fs::path app_dir() const { return root / "data/app.mirel.lobby"; }
  fs::path flycast_dir() const { return app_dir() / "ROMs/flycast"; }
  fs::path settings_file() const { return app_dir() / "settings.json"; }

  std::unique_ptr<RealWindow> start() const {
    write_file(flycast_dir() / "alpha.zip", "alpha rom bytes");
    // A relay is set, so Log On asks no relay server.
    write_file(settings_file(), Json({{"server", "127.0.0.2"}}).dump());
    RealWindow::Options o;
    o.root = root.path();
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    const fs::path f = flycast_dir();
    o.prepare = [f](const fs::path& resource) { name_flycast_roms(resource, f); };
    return RealWindow::start(std::move(o));
  }
};

class Screen {
public:
  explicit Screen(RealWindow* w) : w_(w) {}
  Json run(const std::string& body, const Json& args = Json::array()) {
    return w_->run_async(body, args);
  }
  bool until(const std::string& expr, const Json& args = Json::array(), int ms = 30000) {
    return eventually(
        [&] {
          auto r = run("return !!(" + expr + ");", args);
          return r["ok"] == true && r["value"] == true;
        },
        ms);
  }
  // What has the focus: its id, else its test id, else its tag.
  std::string focused() {
    auto r = run("const a = document.activeElement;"
                 "return a ? (a.id || a.dataset.testid || a.tagName.toLowerCase()) : '';");
    return r["value"].is_string() ? r["value"].get<std::string>() : "";
  }
  // Presses Tab until `target` has the focus (at most `most` times); the stops passed on the way.
  std::vector<std::string> tab_to(const std::string& target, int most = 10) {
    std::vector<std::string> path;
    for (int i = 0; i < most && focused() != target; ++i) {
      EXPECT_TRUE(w_->keys(kTab)["ok"]);
      path.push_back(focused());
    }
    return path;
  }
  bool toast(const std::string& text) {
    return until("[...document.querySelectorAll('[data-sonner-toast]')].some((t) => "
                 "t.textContent.includes(arguments[0]))",
                 Json::array({text}));
  }
  // Lets a toast's entry animation end before a screenshot.
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(800)); }
  void screenshot(const std::string& name) {
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(w_->screenshot(file)) << file;
  }
  bool resize(int width, int height) {
    EXPECT_TRUE(w_->set_window_size(width, height)["ok"]);
    return until("innerWidth === arguments[0] && innerHeight === arguments[1]",
                 Json::array({width, height}));
  }

private:
  RealWindow* w_;
};

std::string joined(const std::vector<std::string>& path) {
  std::string s;
  for (const auto& p : path)
    s += (s.empty() ? "" : " > ") + p;
  return s;
}

bool passes_outer_tabs(const std::vector<std::string>& path) {
  for (const auto& p : path)
    if (p.rfind("settings-tab-", 0) == 0) return true;
  return false;
}

TEST(SettingsKeyboard, AGravatarLogOnWithTheKeyboardAloneReachesTheLobby) {
  NodeFake lobby;
  ASSERT_TRUE(lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}));
  Player p;
  auto w = p.start();
  ASSERT_TRUE(w) << RealWindow::last_error();
  Screen s(w.get());

  // Once the form is loaded the name field has the focus.
  ASSERT_TRUE(
      s.until("document.querySelector('#game') && document.activeElement?.id === 'player_name'"))
      << s.focused();
  s.screenshot("keyboard-onboarding-focus-800x600.png");
  ASSERT_TRUE(w->keys("Ada")["ok"]);
  // To the games field, the first game chosen with the arrow key and Enter.
  auto to_games = s.tab_to("game");
  ASSERT_EQ(s.focused(), "game") << joined(to_games);
  ASSERT_TRUE(w->keys(std::string(kArrowDown) + kEnter)["ok"]);
  ASSERT_TRUE(
      s.until("document.querySelectorAll('.mirel-games ul.selected .game-chosen').length === 1"));
  // The open list leaves Log On where a pointer finds it.
  if (!s.until("document.querySelector('.mirel-games.open')", Json::array(), 1000)) {
    ASSERT_TRUE(w->keys(kArrowDown)["ok"]);
  }
  ASSERT_TRUE(s.until("document.querySelector('.mirel-games.open')"));
  auto hit = s.run(
      "const b = document.querySelector('[data-testid=\"log-on\"]'); const r = "
      "b.getBoundingClientRect();"
      "return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));");
  EXPECT_EQ(hit["value"], true) << hit.dump();
  s.screenshot("keyboard-games-list-open-800x600.png");
  // Tab leaves the games field for Log On, not for the screen's tabs.
  auto to_log_on = s.tab_to("log-on", 4);
  ASSERT_EQ(s.focused(), "log-on") << joined(to_log_on);
  EXPECT_FALSE(passes_outer_tabs(to_log_on)) << joined(to_log_on);
  s.screenshot("keyboard-log-on-focused-800x600.png");
  ASSERT_TRUE(w->keys(kSpace)["ok"]);

  const Json frame = wait_sent_frame(
      lobby, "player", 0,
      [](const Json& f, const std::string&) { return f.value("player_name", "") == "Ada"; }, 40000);
  ASSERT_TRUE(frame.is_object()) << w->stderr_text();
  EXPECT_EQ(Json::parse(frame.value("games", "[]"))[0]["label"], "alpha");
  EXPECT_TRUE(s.until("document.querySelector('[data-testid=\"lobby-screen\"]')"));
  w->close_window();
  EXPECT_EQ(w->wait_exit(), 0);
}

TEST(SettingsKeyboard, SaveStoresEveryControlOfTheSettingsTabAndTheEmailAsTyped) {
  Player p;
  auto w = p.start();
  ASSERT_TRUE(w) << RealWindow::last_error();
  Screen s(w.get());
  ASSERT_TRUE(
      s.until("document.querySelector('#game') && document.activeElement?.id === 'player_name'"))
      << s.focused();

  // The e-mail with its blanks and capitals, as typed.
  ASSERT_TRUE(w->type("#email", " Ada@Example.com ")["ok"]);
  EXPECT_TRUE(s.until("document.querySelector('#email').value === ' Ada@Example.com '"));

  ASSERT_TRUE(w->click("[data-testid=\"settings-tab-network\"]")["ok"]);
  ASSERT_TRUE(s.until("document.querySelector('#port')?.value === '6000'"));
  ASSERT_TRUE(s.until(
      "document.querySelector('#enable-replay-upload')?.getAttribute('aria-checked') === 'true'"));
  // The relay: the stored one removed, Finland's preset chosen from the list.
  ASSERT_TRUE(w->click("[data-testid=\"relay-picker\"] button.remove")["ok"]);
  ASSERT_TRUE(w->click("[data-testid=\"relay-picker\"] input[role=\"combobox\"]")["ok"]);
  ASSERT_TRUE(s.until("[...document.querySelectorAll('[data-testid=\"relay-picker\"] ul.options > "
                      "li')].some((li) => li.textContent.includes('Finland'))"));
  auto finland = s.run(
      "const li = [...document.querySelectorAll('[data-testid=\"relay-picker\"] ul.options > li')]"
      ".find((l) => l.textContent.includes('Finland')); li.setAttribute('data-pick', ''); return "
      "li.textContent;");
  ASSERT_TRUE(finland["ok"]) << finland.dump();
  ASSERT_TRUE(w->click("[data-testid=\"relay-picker\"] li[data-pick]")["ok"]);
  auto relay = s.run(
      "return document.querySelector('[data-testid=\"relay-picker\"] ul.selected').textContent;");
  ASSERT_TRUE(relay["ok"]) << relay.dump();
  // From the relay picker the keys go on down the tab to Save.
  ASSERT_TRUE(w->click("[data-testid=\"relay-picker\"] input[role=\"combobox\"]")["ok"]);
  auto to_port = s.tab_to("port", 6);
  ASSERT_EQ(s.focused(), "port") << joined(to_port);
  EXPECT_FALSE(passes_outer_tabs(to_port)) << joined(to_port);
  ASSERT_TRUE(
      w->keys(std::string(kBackspace) + kBackspace + kBackspace + kBackspace + "7123")["ok"]);
  for (const char* box : {"enable-replay-upload", "enable-btn-txt", "force-relay"}) {
    ASSERT_TRUE(w->keys(kTab)["ok"]);
    ASSERT_EQ(s.focused(), box);
    ASSERT_TRUE(w->keys(kSpace)["ok"]);
  }
  s.screenshot("keyboard-settings-tab-800x600.png");
  auto to_save = s.tab_to("save-settings", 3);
  ASSERT_EQ(s.focused(), "save-settings") << joined(to_save);
  ASSERT_TRUE(w->keys(kSpace)["ok"]);
  ASSERT_TRUE(s.toast("Settings saved."));

  const Json stored = Json::parse(read_file(p.settings_file()));
  EXPECT_EQ(stored.value("email", ""), " Ada@Example.com ");
  EXPECT_EQ(stored.value("port", ""), "7123");
  EXPECT_EQ(stored.value("enable_replay_upload", ""), "false");
  EXPECT_EQ(stored.value("enable_btn_txt", ""), "false");
  EXPECT_EQ(stored.value("force_relay", ""), "true");
  const std::string server = stored.value("server", "");
  EXPECT_NE(server, "127.0.0.2");
  EXPECT_NE(relay["value"].get<std::string>().find(server), std::string::npos)
      << server << " / " << relay.dump();

  // The same screens at 1280 x 800.
  ASSERT_TRUE(s.resize(1280, 800));
  s.screenshot("keyboard-settings-tab-1280x800.png");
  ASSERT_TRUE(w->click("[data-testid=\"settings-tab-onboarding\"]")["ok"]);
  ASSERT_TRUE(w->click("#game")["ok"]);
  ASSERT_TRUE(s.until("document.querySelector('.mirel-games.open')"));
  auto hit = s.run(
      "const b = document.querySelector('[data-testid=\"log-on\"]'); const r = "
      "b.getBoundingClientRect();"
      "return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));");
  EXPECT_EQ(hit["value"], true) << hit.dump();
  s.screenshot("keyboard-games-list-open-1280x800.png");
  ASSERT_TRUE(s.resize(800, 600));
  w->close_window();
  EXPECT_EQ(w->wait_exit(), 0);
}

TEST(SettingsKeyboard, AStartOrFolderOpenOfAMissingEmulatorSaysWhy) {
  Player p;
  auto w = p.start();
  ASSERT_TRUE(w) << RealWindow::last_error();
  Screen s(w.get());
  ASSERT_TRUE(s.until("document.querySelector('#game')"));
  ASSERT_TRUE(w->click("[data-testid=\"settings-tab-emulator\"]")["ok"]);
  // The bundle folder gone, as after a removal by hand.
  const fs::path emulators = w->resource_dir() / "emulator";
  fs::remove_all(emulators);
  ASSERT_TRUE(s.until("[...document.querySelectorAll('button')].some((b) => b.textContent.trim() "
                      "=== 'Launch Supermodel Mirel')"));
  auto click_text = [&](const std::string& text) {
    auto r = s.run("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "
                   "arguments[0])"
                   ".setAttribute('data-press', arguments[0]);",
                   Json::array({text}));
    ASSERT_TRUE(r["ok"]) << r.dump();
    ASSERT_TRUE(w->click("button[data-press=\"" + text + "\"]")["ok"]);
  };
  ASSERT_NO_FATAL_FAILURE(click_text("Launch Supermodel Mirel"));
  EXPECT_TRUE(s.toast("Could not start Supermodel Mirel: program not found at " +
                      (emulators / "supermodel-mirel/supermodel").string()));
  s.settle();
  s.screenshot("keyboard-emulator-start-missing-800x600.png");
  ASSERT_NO_FATAL_FAILURE(click_text("Open Emulators Directory"));
  EXPECT_TRUE(s.toast("Could not open " + emulators.string() + ": folder not found"));
  s.settle();
  s.screenshot("keyboard-emulator-folder-missing-800x600.png");
  w->close_window();
  EXPECT_EQ(w->wait_exit(), 0);
}

} // namespace
} // namespace mirel::e2e
