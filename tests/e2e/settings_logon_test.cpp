// The settings and onboarding screen in the real window, as a new player meets
// it. Gravatar: a name typed, the game on disk and one absent game chosen in
// the games picker, Log On; the absent game downloads from a loopback ROM
// host with its progress toast, the relay probe fails (the configured relay
// hosts do not resolve here) and Log On goes on into the fake lobby on
// 127.0.0.1:8081. Atmosphere: Log On against the real test PDS with
// gnome-keyring on a private D-Bus session; a restart resumes the stored
// session without a new createSession, and neither the app password nor the
// session tokens reach settings.json, local storage, the web view's data or
// the log folder. Screenshots of every new screen state go to the build's
// e2e-screenshots folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "fakes/http_server.hpp"
#include "node_fake.hpp"
#include "picker.hpp"
#include "private_keyring.hpp"
#include "real_window.hpp"
#include "resource_folder.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using mirel::testing::read_file;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

// sha256("ada@example.com"): the e-mail as typed, trimmed and lower-cased.
constexpr const char* kAdaEmailSha =
    "b5fc85e55755f9e0d030a10ab4429b6b2944855f9a0d60077fe832becbc41d72";
constexpr uint64_t kBetaSize = 4u << 20;

// The folders of one player: the program's XDG folders below `root`, the ROM
// root below its data folder, the two ROM folders in the emulators'
// configuration files. The Flycast folder is the default one, where
// downloads land.
struct PlayerFolders {
  TempFolder root;
  fs::path app_dir() const { return root / "data/app.mirel.lobby"; }
  fs::path flycast_dir() const { return app_dir() / "ROMs/flycast"; }
  fs::path supermodel_dir() const { return app_dir() / "ROMs/supermodel"; }
  fs::path settings_file() const { return app_dir() / "settings.json"; }
  fs::path log_dir() const { return root / "state/app.mirel.lobby/logs"; }

  RealWindow::Options options(std::map<std::string, std::string> env = {}) const {
    RealWindow::Options o;
    o.root = root.path();
    o.env = std::move(env);
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    const fs::path f = flycast_dir(), s = supermodel_dir();
    o.prepare = [f, s](const fs::path& resource) {
      name_flycast_roms(resource, f);
      name_supermodel_roms(resource, s);
    };
    return o;
  }
};

class Page {
public:
  explicit Page(RealWindow* w) : w_(w) {}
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
  // A click that WebDriver refused (the element still moving into place, or a
  // toast over it for a moment) changed nothing, so it is tried again.
  bool click(const std::string& css, int ms = 10000) {
    return eventually([&] { return w_->click(css)["ok"] == true; }, ms);
  }
  // A toast whose text contains `text`.
  bool toast(const std::string& text, int ms = 30000) {
    return until("[...document.querySelectorAll('[data-sonner-toast]')].some((t) => "
                 "t.textContent.includes(arguments[0]))",
                 Json::array({text}), ms);
  }
  // Lets a toast's entry animation end before a screenshot.
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(800)); }
  void screenshot(const std::string& name) {
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(w_->screenshot(file)) << file;
  }
  // Chooses the first offered game of that `present` until its chip shows.
  bool choose(bool present, int ms = 30000) {
    const std::string chosen =
        std::string(".mirel-games ul.selected .game-chosen[data-present=\"") +
        (present ? "true" : "false") + "\"]";
    return choose_in_picker(*w_, "#game", option(present), chosen, count(chosen) + 1, ms);
  }
  int count(const std::string& css) {
    auto r = run("return document.querySelectorAll(arguments[0]).length;", Json::array({css}));
    return r["ok"] == true && r["value"].is_number() ? r["value"].get<int>() : 0;
  }
  // The first games-picker option of that `present`.
  std::string option(bool present) {
    return std::string(".mirel-games ul.options > li:has(> .game-option[data-present=\"") +
           (present ? "true" : "false") + "\"])";
  }

private:
  RealWindow* w_;
};

// The lobby's `player` frame that carries `match`.
Json player_frame(NodeFake& lobby, const std::function<bool(const Json&)>& match) {
  return wait_sent_frame(
      lobby, "player", 0, [&](const Json& f, const std::string&) { return match(f); }, 40000);
}

// ---------------------------------------------------------------- Gravatar

TEST(SettingsLogOn, ANewPlayerDownloadsAGameAndEntersTheLobby) {
  NodeFake lobby;
  ASSERT_TRUE(lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}));
  fakes::HttpServer rom_host;
  fakes::HttpRoute beta;
  beta.generated_size = kBetaSize;
  beta.stall_after = kBetaSize / 4; // held there until the screenshot of the progress toast
  rom_host.route("/beta.zip", beta);

  PlayerFolders p;
  write_file(p.flycast_dir() / "alpha.zip", "alpha rom bytes");
  fs::create_directories(p.supermodel_dir());
  const Json catalogue = {{"flycast_alpha", {{"download", rom_host.url("/alpha.zip")}}},
                          {"flycast_beta", {{"download", rom_host.url("/beta.zip")}}}};
  write_file(p.app_dir() / "flycast_roms.json", catalogue.dump());

  auto w = RealWindow::start(p.options());
  ASSERT_TRUE(w) << RealWindow::last_error();
  Page page(w.get());

  // The picker offers alpha (on disk) once and beta (absent) greyed.
  ASSERT_TRUE(page.until("document.querySelector('#game') && "
                         "document.querySelector('[data-testid=\"version-label\"]')"))
      << w->stderr_text();
  ASSERT_TRUE(page.until(
      "document.querySelector('[data-testid=\"version-label\"]').textContent.trim() !== 'v0.0.0'"));
  page.screenshot("settings-onboarding-empty.png");

  // Nothing scrolls at 800 x 600.
  auto size =
      page.run("return { w: innerWidth, h: innerHeight, sw: document.documentElement.scrollWidth,"
               " sh: document.documentElement.scrollHeight };");
  ASSERT_TRUE(size["ok"]) << size.dump();
  EXPECT_EQ(size["value"]["sw"], size["value"]["w"]);
  EXPECT_EQ(size["value"]["sh"], size["value"]["h"]);

  // Log On without a name: its notice, nothing else.
  ASSERT_TRUE(w->click("[data-testid=\"log-on\"]")["ok"]);
  ASSERT_TRUE(page.toast("Player name can not be blank."));
  page.settle();
  page.screenshot("settings-error-blank-name.png");

  ASSERT_TRUE(w->type("#player_name", "Ada")["ok"]);
  ASSERT_TRUE(w->type("#email", " Ada@Example.com")["ok"]);
  page.screenshot("settings-gravatar-filled.png");

  ASSERT_TRUE(w->click("#game")["ok"]);
  ASSERT_TRUE(
      page.until("document.querySelector(arguments[0]) && document.querySelector(arguments[1])",
                 Json::array({page.option(true), page.option(false)})));
  auto offered =
      page.run("return [...document.querySelectorAll('.mirel-games ul.options .game-option')]"
               ".map((o) => o.textContent.trim() + ':' + o.dataset.present);");
  ASSERT_TRUE(offered["ok"]) << offered.dump();
  EXPECT_EQ(offered["value"], Json::array({"alpha:true", "beta:false"}));
  page.screenshot("settings-games-picker-open.png");
  // The option that the keys (or the pointer) highlight stands out and reads
  // clearly, a game on disk and an absent one: text against background at
  // 4.5:1 or more.
  for (const char* shot :
       {"settings-games-picker-highlighted.png", "settings-games-picker-highlighted-absent.png"}) {
    ASSERT_TRUE(w->type("#game", "\xEE\x80\x95")["ok"]); // U+E015 Arrow Down
    auto contrast = page.run(R"JS(
      const li = document.querySelector('.mirel-games ul.options > li.active');
      if (!li) return null;
      const ctx = document.createElement('canvas').getContext('2d');
      const lum = (css) => {
        ctx.clearRect(0, 0, 1, 1);
        ctx.fillStyle = css;
        ctx.fillRect(0, 0, 1, 1);
        const [r, g, b] = [...ctx.getImageData(0, 0, 1, 1).data].map((v) => v / 255)
          .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const text = lum(getComputedStyle(li.firstElementChild).color);
      const back = lum(getComputedStyle(li).backgroundColor);
      const other = li.parentElement.querySelector(':scope > li:not(.active)');
      return { game: li.textContent.trim(), ratio: (Math.max(text, back) + 0.05) / (Math.min(text, back) + 0.05),
               standsOut: getComputedStyle(other).backgroundColor !== getComputedStyle(li).backgroundColor };
    )JS");
    ASSERT_TRUE(contrast["ok"] == true && contrast["value"].is_object()) << contrast.dump();
    EXPECT_GE(contrast["value"]["ratio"].get<double>(), 4.5) << shot << ": " << contrast.dump();
    EXPECT_EQ(contrast["value"]["standsOut"], true) << shot << ": " << contrast.dump();
    page.screenshot(shot);
  }
  ASSERT_TRUE(page.choose(true));
  ASSERT_TRUE(page.choose(false));
  ASSERT_TRUE(page.until(
      "document.querySelectorAll('.mirel-games ul.selected .game-chosen').length === 2"));
  page.screenshot("settings-games-chosen.png");

  // The other two tabs, with the Flycast folder row.
  ASSERT_TRUE(w->click("[data-testid=\"settings-tab-emulator\"]")["ok"]);
  ASSERT_TRUE(page.until("document.querySelector('[data-testid=\"flycast-dir\"]')"));
  auto row = page.run(
      "return document.querySelector('[data-testid=\"flycast-dir\"]').textContent.trim();");
  EXPECT_EQ(row["value"], p.flycast_dir().string());
  page.screenshot("settings-emulator-tab.png");
  ASSERT_TRUE(w->click("[data-testid=\"settings-tab-network\"]")["ok"]);
  ASSERT_TRUE(page.until(
      "document.querySelector('#port') && document.querySelector('#port').value === '6000'"));
  page.screenshot("settings-network-tab.png");
  ASSERT_TRUE(w->click("[data-testid=\"settings-tab-onboarding\"]")["ok"]);
  ASSERT_TRUE(page.until("document.querySelector('[data-testid=\"log-on\"]')"));

  ASSERT_TRUE(w->click("[data-testid=\"log-on\"]")["ok"]);
  ASSERT_TRUE(page.toast("beta: beta.zip ")) << "no progress toast";
  page.settle();
  page.screenshot("settings-download-progress.png");
  rom_host.release();
  ASSERT_TRUE(page.toast("beta downloaded"));
  page.settle();
  page.screenshot("settings-download-done.png");
  ASSERT_TRUE(page.toast(
      "Could not assign closest relay server. Please select one in the Network menu.", 60000));
  page.settle();
  page.screenshot("settings-relay-not-assigned.png");

  const Json frame =
      player_frame(lobby, [](const Json& f) { return f.value("player_name", "") == "Ada"; });
  ASSERT_TRUE(frame.is_object()) << w->stderr_text();
  const Json games = Json::parse(frame.value("games", "[]"));
  ASSERT_EQ(games.size(), 2u) << games.dump();
  EXPECT_EQ(games[0]["label"], "alpha");
  EXPECT_EQ(games[1]["label"], "beta");
  EXPECT_FALSE(games[1].contains("present"));
  EXPECT_EQ(games[1].value("hash", "").size(), 64u);
  EXPECT_EQ(frame["email_sha"], kAdaEmailSha);
  EXPECT_TRUE(std::regex_match(
      frame.value("uuid", ""),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(fs::file_size(p.flycast_dir() / "beta.zip"), kBetaSize);

  ASSERT_TRUE(page.until("document.querySelector('[data-testid=\"lobby-screen\"]')"));
  page.screenshot("settings-logged-on-lobby.png");
  w->close_window();
  EXPECT_EQ(w->wait_exit(), 0);
}

// ---------------------------------------------------------------- Atmosphere

// Every 16-character piece of `secret` (the whole of a shorter one).
std::vector<std::string> pieces(const std::string& secret) {
  std::vector<std::string> out;
  if (secret.size() <= 16) return {secret};
  for (size_t i = 0; i + 16 <= secret.size(); ++i)
    out.push_back(secret.substr(i, 16));
  return out;
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The files below `dir` (none when it is missing) that hold a piece, as UTF-8 or UTF-16LE.
std::vector<std::string> files_holding(const fs::path& dir,
                                       const std::vector<std::string>& secrets) {
  std::vector<std::string> hits;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return hits;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    const std::string bytes = read_file(it->path());
    for (const auto& s : secrets) {
      if (bytes.find(s) != std::string::npos || bytes.find(utf16le(s)) != std::string::npos) {
        hits.push_back(it->path().string());
        break;
      }
    }
  }
  return hits;
}

int create_sessions(NodeFake& pds, const std::string& handle) {
  const size_t from = pds.count();
  if (!pds.send({{"cmd", "stats"}})) return -1;
  Json stats;
  if (!pds.wait_for([](const Json& e) { return e.value("event", "") == "stats"; }, from, &stats))
    return -1;
  return stats["createSession"].value(handle, 0);
}

TEST(SettingsLogOn, AnAtmospherePlayerLogsOnAndARestartResumesTheSession) {
  NodeFake lobby;
  ASSERT_TRUE(lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}));
  NodeFake pds;
  ASSERT_TRUE(pds.start({MIREL_NODE, MIREL_FAKE_ATPROTO, "--accounts", "alice"}));
  Json ready;
  ASSERT_TRUE(
      pds.wait_for([](const Json& e) { return e.value("event", "") == "listening"; }, 0, &ready));
  const Json account = ready["accounts"][0];
  const std::string handle = account["handle"], app_password = account["appPassword"];
  const std::string provider = "http://" + ready["address"].get<std::string>();
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.start()) << "no Secret Service on a private bus";

  PlayerFolders p;
  write_file(p.flycast_dir() / "alpha.zip", "alpha rom bytes");
  fs::create_directories(p.supermodel_dir());
  // A relay already chosen: Log On probes none.
  write_file(p.settings_file(), Json({{"server", "relay.invalid"}}).dump());
  const auto options = [&] { return p.options({{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}}); };

  std::string access_jwt, refresh_jwt;
  {
    auto w = RealWindow::start(options());
    ASSERT_TRUE(w) << RealWindow::last_error();
    Page page(w.get());
    ASSERT_TRUE(page.until("document.querySelector('#game')")) << w->stderr_text();
    ASSERT_TRUE(w->click("[data-testid=\"login-atmosphere\"]")["ok"]);
    ASSERT_TRUE(page.until("document.querySelector('#identifier')"));
    page.screenshot("settings-atmosphere.png");

    // The Bluesky preset's chip removed, the drop-down open on the presets,
    // the test PDS's address typed as a provider of the player's own.
    ASSERT_TRUE(w->click("[data-testid=\"provider-picker\"] ul.selected button")["ok"]);
    ASSERT_TRUE(
        page.until("!document.querySelector('[data-testid=\"provider-picker\"] ul.selected li')"));
    ASSERT_TRUE(w->click("[data-testid=\"provider-picker\"] input:not(.form-control)")["ok"]);
    ASSERT_TRUE(page.until("document.querySelectorAll('[data-testid=\"provider-picker\"] "
                           "ul.options > li').length >= 3"));
    page.screenshot("settings-atmosphere-provider-picker.png");
    // The address first, Enter once the picker holds all of it: under load an
    // Enter sent with the text may reach the picker before its last letters.
    const std::string provider_input = "[data-testid=\"provider-picker\"] input:not(.form-control)";
    ASSERT_TRUE(w->type(provider_input, provider)["ok"]);
    ASSERT_TRUE(page.until("document.querySelector(arguments[0]).value === arguments[1]",
                           Json::array({provider_input, provider})));
    ASSERT_TRUE(w->type(provider_input, "\xEE\x80\x87")["ok"]); // U+E007 Enter
    ASSERT_TRUE(page.until(
        "[...document.querySelectorAll('[data-testid=\"provider-picker\"] ul.selected li')]"
        ".some((li) => li.textContent.includes(arguments[0]))",
        Json::array({provider})));
    ASSERT_TRUE(w->type("#identifier", handle)["ok"]);
    ASSERT_TRUE(w->type("#app_password", app_password)["ok"]);
    ASSERT_TRUE(w->click("#game")["ok"]);
    ASSERT_TRUE(
        page.until("document.querySelector(arguments[0])", Json::array({page.option(true)})));
    ASSERT_TRUE(page.choose(true));
    page.screenshot("settings-atmosphere-filled.png");
    ASSERT_TRUE(w->click("[data-testid=\"log-on\"]")["ok"]);

    const Json frame =
        player_frame(lobby, [&](const Json& f) { return f.value("identifier", "") == handle; });
    ASSERT_TRUE(frame.is_object()) << w->stderr_text();
    EXPECT_EQ(frame["player_name"], "Alice"); // the profile's display name
    EXPECT_EQ(frame["did"], account["did"]);
    EXPECT_EQ(frame["email_sha"], "");
    ASSERT_TRUE(page.until("document.querySelector('[data-testid=\"lobby-screen\"]')"));
    page.screenshot("settings-atmosphere-lobby.png");
    EXPECT_EQ(create_sessions(pds, handle), 1);

    // The stored session, as the credential store holds it.
    auto session = page.run("return await window.__MIREL__.invoke('get_atproto_app_password',"
                            " { identifier: arguments[0] + '|session', service: arguments[1] });",
                            Json::array({handle, provider}));
    ASSERT_TRUE(session["ok"]) << session.dump();
    const Json tokens = Json::parse(session["value"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(tokens.is_object()) << "no session in the credential store";
    access_jwt = tokens.value("accessJwt", "");
    refresh_jwt = tokens.value("refreshJwt", "");
    ASSERT_GT(access_jwt.size(), 16u);
    ASSERT_GT(refresh_jwt.size(), 16u);
    w->close_window();
    EXPECT_EQ(w->wait_exit(), 0);
  }

  {
    // The stored player joins at once; Log Out and Log On again resume the session.
    auto w = RealWindow::start(options());
    ASSERT_TRUE(w) << RealWindow::last_error();
    Page page(w.get());
    ASSERT_TRUE(page.until("document.querySelector('[data-testid=\"log-out\"]')"))
        << w->stderr_text();
    ASSERT_TRUE(w->click("[data-testid=\"log-out\"]")["ok"]);
    ASSERT_TRUE(page.until(
        "document.querySelector('#app_password') && document.querySelector('#app_password').value "
        "!== ''"
        " && document.querySelectorAll('.mirel-games ul.selected .game-chosen').length === 1"));
    const size_t before = lobby.count();
    ASSERT_TRUE(w->click("[data-testid=\"log-on\"]")["ok"]);
    ASSERT_TRUE(
        wait_sent_frame(
            lobby, "player", before,
            [](const Json& f, const std::string&) { return f.value("player_name", "") == "Alice"; },
            40000)
            .is_object())
        << w->stderr_text();
    ASSERT_TRUE(page.until("document.querySelector('[data-testid=\"lobby-screen\"]')"));
    EXPECT_EQ(create_sessions(pds, handle), 1) << "the restart logged on anew instead of resuming";

    std::vector<std::string> secrets = pieces(access_jwt);
    for (auto& s : pieces(refresh_jwt))
      secrets.push_back(std::move(s));
    secrets.push_back(app_password);
    auto storage =
        page.run("return JSON.stringify(Object.fromEntries(Object.entries(localStorage)));");
    ASSERT_TRUE(storage["ok"]) << storage.dump();
    const std::string local = storage["value"];
    for (const auto& s : secrets)
      ASSERT_EQ(local.find(s), std::string::npos) << "local storage holds a secret";
    w->close_window();
    EXPECT_EQ(w->wait_exit(), 0);

    const std::string settings = read_file(p.settings_file());
    EXPECT_NE(settings.find(handle), std::string::npos);
    for (const auto& s : secrets)
      ASSERT_EQ(settings.find(s), std::string::npos) << "settings.json holds a secret";
    EXPECT_EQ(files_holding(p.app_dir() / "webview", secrets), std::vector<std::string>{});
    EXPECT_EQ(files_holding(p.log_dir(), secrets), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(p.log_dir()));
  }
}

} // namespace
} // namespace mirel::e2e
