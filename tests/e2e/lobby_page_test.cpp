// The lobby page in the real window against the fake lobby server on
// 127.0.0.1:8081: a stored player joins at start-up (the ci build's update
// endpoint fails, which must not stop it), other players appear with their
// flags and as plain text whatever their names hold, and the Test menu starts
// the stand-in emulator with the Test command line and the ROM's path whole.
// The program starts once for all cases, which run in order; screenshots go
// to the build's e2e-screenshots folder.
#include <filesystem>
#include <functional>
#include <regex>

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

// Goes into the stored settings and is then used to find the page's own row and, once the player
// is announced, to name the sender of its frames.
constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000a1";
constexpr const char* kRomName = "Alpha & Co 100% \"x\".zip"; // blanks, &, % and "
// The file name less its ending. The settings store it as the game's label, and the first case
// expects it unchanged in the published list.
constexpr const char* kRomLabel = "Alpha & Co 100% \"x\"";
// Put into the page as markup, this would make an image whose failed load sets window.__pwned; as
// text it does nothing.
constexpr const char* kHostileName = "<img src=x onerror=window.__pwned=1>";

// The fake lobby server on 127.0.0.1:8081, with the two questions these cases
// ask it: a control line answered, and a frame the page sent.
class FakeLobby : public NodeFake {
public:
  // The port is fixed, so only one fake at a time can listen there.
  bool start() { return NodeFake::start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}); }

  // One control line; true once the server answered "done".
  bool command(const Json& cmd) {
    // Counted before the send, so the wait starts past a "done" left by an earlier command and
    // still sees a quick reply to this one.
    const size_t before = count();
    return send(cmd) &&
           wait_for([](const Json& e) { return e.value("event", "") == "done"; }, before);
  }

  // A frame the client `from` sent whose JSON has this `type`.
  bool received(
      const std::string& from, const std::string& type, Json& frame,
      const std::function<bool(const Json&)>& also = [](const Json&) { return true; }) {
    // Searches from the first event, so a frame sent before the call is found too. Sender and
    // `also` must both match.
    Json f = wait_sent_frame(*this, type, 0, [&](const Json& f, const std::string& sender) {
      return sender == from && also(f);
    });
    // Null means that no frame matched; `frame` then keeps what it held.
    if (f.is_null()) return false;
    frame = std::move(f);
    return true;
  }
};

// `games` is the list as JSON text, not an array, just as the page's own frame carries it: "[]"
// for none, otherwise the result of games_of.
Json player(const std::string& uuid, const std::string& name, const std::string& status,
            const std::string& games, const std::string& game_name = "") {
  return {{"uuid", uuid},
          {"player_name", name},
          {"games", games},
          {"game_name", game_name},
          {"status", status},
          {"opponent_uuid", ""},
          {"cxn_method", "relay"},
          {"server", ""},
          {"port", "6000"},
          {"email_sha", ""},
          {"did", ""},
          {"identifier", ""},
          {"avatar", ""}};
}

// A published game list; `hash` empty: a dump of the game nobody else holds.
struct Game {
  const char* label;
  const char* emulator;
  std::string hash;
};
std::string games_of(const std::vector<Game>& games) {
  Json list = Json::array();
  for (const Game& g : games) {
    // 64 characters, the length the first case requires of the page's own ROM hash.
    const std::string hash = g.hash.empty() ? std::string(64, 'f') : g.hash;
    list.push_back({{"label", g.label},
                    {"value", g.label},
                    {"hash", hash},
                    {"hashes", {hash}},
                    {"emulator", g.emulator}});
  }
  return list.dump();
}

// The cases build on each other: the first stores rom_hash_, which later players publish to hold
// the same ROM, and the tabs case names p-fi, announced by the flag case, as an opponent. Run
// alone, a later case finds rom_hash_ empty, and games_of puts the 64 f's in its place.
class LobbyPage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The lobby must listen before the window starts, because the stored player joins at start-up.
    // If it fails, window_ stays null and SetUp reports it for each case.
    lobby_ = new FakeLobby();
    if (!lobby_->start()) return;
    root_ = new TempFolder();
    // The blank in the folder name, like those in the file name, would split the path if it were
    // not handed over as one argument.
    const fs::path roms = root_->path() / "rom folder";
    rom_path_ = roms / kRomName;
    write_file(rom_path_, "rom bytes");

    RealWindow::Options o;
    o.root = root_->path();
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    // `roms` is captured by value, so the callback does not depend on this function's local.
    o.prepare = [roms](const fs::path& resource) {
      install_emulator_stub(resource, MIREL_EMULATOR_STUB,
                            {kFlycastExe, kFlycast6Exe, kSupermodelExe});
      name_flycast_roms(resource, roms);
    };
    // The hash is left empty for the start-up to fill in from the ROM; the first case expects 64
    // characters there.
    const Json games = Json::array(
        {{{"label", kRomLabel}, {"value", kRomLabel}, {"hash", ""}, {"emulator", "flycast"}}});
    const Json settings = {{"uuid", kUuid},
                           {"login_method", "gravatar"},
                           {"player_name", "Ada"},
                           {"games", games.dump()},
                           {"port", "6000"},
                           {"server", ""},
                           {"enable_btn_txt", "true"},
                           {"enable_replay_upload", "true"}};
    // Must be written before the start, since the program reads its stored player from here.
    write_file(root_->path() / "data/app.mirel.lobby/settings.json", settings.dump());
    window_ = RealWindow::start(std::move(o)).release();
  }

  static void TearDownTestSuite() {
    // The program is closed and waited for while its lobby and its folder still exist. After a
    // failed set-up the pointers may be null, which delete accepts.
    if (window_) {
      window_->close_window();
      window_->wait_exit();
    }
    delete window_;
    delete lobby_; // closes its input: the fake ends
    delete root_;
  }

  void SetUp() override {
    // A fatal failure here keeps the case's body from running, so the cases can use window_
    // without a check of their own.
    ASSERT_TRUE(window_) << "the program or the fake lobby did not start: "
                         << RealWindow::last_error();
  }

  static Json page(const std::string& body, const Json& args = Json::array()) {
    return window_->run_async(body, args);
  }

  // Polls until the expression is truthy. A found element counts as true; null or a script error
  // counts as not yet and is tried again. `expr` must be a single expression, so longer scripts
  // are wrapped in a function called at once.
  static bool page_true(const std::string& expr, const Json& args = Json::array()) {
    return eventually([&] {
      auto r = page("return !!(" + expr + ");", args);
      return r["ok"] == true && r["value"] == true;
    });
  }

  static void screenshot(const std::string& name) {
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(window_->screenshot(file)) << file;
  }

  static FakeLobby* lobby_;
  static TempFolder* root_;
  static RealWindow* window_;
  // The last case expects exactly this path as the emulator's final argument.
  static fs::path rom_path_;
  static std::string rom_hash_; // the ROM's hash as the start-up stored it
};

FakeLobby* LobbyPage::lobby_ = nullptr;
TempFolder* LobbyPage::root_ = nullptr;
RealWindow* LobbyPage::window_ = nullptr;
fs::path LobbyPage::rom_path_;
std::string LobbyPage::rom_hash_;

TEST_F(LobbyPage, TheStoredPlayerJoinsThoughTheUpdateCheckFails) {
  // The fake names a sender by the uuid of its announcement, so the
  // announcement itself comes from "".
  Json frame;
  ASSERT_TRUE(lobby_->received("", "player", frame, [](const Json& f) {
    return f.value("uuid", "") == kUuid;
  })) << window_->stderr_text();
  EXPECT_EQ(frame["uuid"], kUuid);
  EXPECT_EQ(frame["player_name"], "Ada");
  // The games text the start-up normalised against the scanned ROM.
  auto stored = page("return localStorage.getItem('games');");
  ASSERT_TRUE(stored["ok"]) << stored.dump();
  // The same list (the lobby join rewrites the text in its own key order).
  EXPECT_EQ(Json::parse(frame["games"].get<std::string>()),
            Json::parse(stored["value"].get<std::string>()));
  const Json games = Json::parse(frame["games"].get<std::string>());
  // Fatal, because games[0] is read next.
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]["label"], kRomLabel);
  // A missing hash becomes "" and fails the length check below instead of throwing.
  rom_hash_ = games[0].value("hash", "");
  EXPECT_EQ(rom_hash_.size(), 64u);

  EXPECT_TRUE(page_true(
      "document.querySelector('[data-testid=\"player-row\"][data-uuid=\"' + arguments[0] + '\"]')",
      Json::array({kUuid})));
  const fs::path logs = root_->path() / "state/app.mirel.lobby/logs";
  EXPECT_TRUE(eventually([&] {
    // With the error code, a log folder that does not exist yet gives an empty listing instead of
    // an exception, and the next poll looks again.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(logs, ec))
      if (read_file(f.path()).find("update check failed:") != std::string::npos) return true;
    return false;
  })) << "no update-check failure in "
      << logs;
}

TEST_F(LobbyPage, AnAnnouncedPlayerShowsItsFlagWithTheLocation) {
  ASSERT_TRUE(lobby_->command(
      {{"cmd", "geo"}, {"uuid", "p-fi"}, {"code", "fi"}, {"location", "Helsinki"}}));
  // The first game carries the page's own ROM hash, the second one that differs from it.
  ASSERT_TRUE(lobby_->command({{"cmd", "announce"},
                               {"player", player("p-fi", "Mika", "active",
                                                 games_of({{kRomLabel, "flycast", rom_hash_},
                                                           {"beta", "supermodel", ""}}))}}));
  EXPECT_TRUE(page_true("(() => { const f = document.querySelector('[data-uuid=\"p-fi\"] .fi-fi');"
                        " return f && f.title === 'Helsinki'; })()"));
}

TEST_F(LobbyPage, AHostileNameIsShownAsText) {
  ASSERT_TRUE(lobby_->command(
      {{"cmd", "announce"}, {"player", player("p-x", kHostileName, "active", "[]")}}));
  // Waits for the row first, as the script below reads its elements without a null check.
  ASSERT_TRUE(
      page_true("document.querySelector('[data-uuid=\"p-x\"] [data-testid=\"player-name\"]')"));
  auto r = page(R"JS(
    const row = document.querySelector('[data-uuid="p-x"]');
    return {
      name: row.querySelector('[data-testid="player-name"]').textContent.trim(),
      injected: document.querySelectorAll('img[src="x"], img[onerror]').length,
      pwned: typeof window.__pwned,
    };
  )JS");
  ASSERT_TRUE(r["ok"]) << r.dump();
  EXPECT_EQ(r["value"]["name"], kHostileName);
  // Counts the elements as well as checking the variable: injected markup would show here even if
  // its onerror had not run yet.
  EXPECT_EQ(r["value"]["injected"], 0);
  EXPECT_EQ(r["value"]["pwned"], "undefined");
}

TEST_F(LobbyPage, TheLobbyAndReplaysTabsLookFinished) {
  ASSERT_TRUE(lobby_->command(
      {{"cmd", "geo"}, {"uuid", "p-away"}, {"code", "de"}, {"location", "Berlin"}}));
  ASSERT_TRUE(lobby_->command(
      {{"cmd", "announce"},
       {"player", player("p-away", "Bruno", "away",
                         games_of({{"beta", "supermodel", ""}, {"gamma", "flycast", ""}}))}}));
  ASSERT_TRUE(
      lobby_->command({{"cmd", "geo"}, {"uuid", "p-game"}, {"code", "jp"}, {"location", "Osaka"}}));
  Json chiyo =
      player("p-game", "Chiyo", "in-game",
             games_of({{kRomLabel, "flycast", rom_hash_}, {"gamma", "flycast", ""}}), kRomLabel);
  chiyo["opponent_uuid"] = "p-fi";
  ASSERT_TRUE(lobby_->command({{"cmd", "announce"}, {"player", chiyo}}));
  // Both rows must be there before the layout is measured and photographed.
  ASSERT_TRUE(page_true("document.querySelector('[data-uuid=\"p-game\"]') && "
                        "document.querySelector('[data-uuid=\"p-away\"]')"));
  // Something for the log panel beside the start-up's lines.
  ASSERT_TRUE(window_->click("[data-testid=\"toggle-away\"]")["ok"]);
  // The button changes its test id with the state, so each wait proves that the click took effect
  // and that the next one has a target.
  ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"toggle-active\"]')"));
  ASSERT_TRUE(window_->click("[data-testid=\"toggle-active\"]")["ok"]);
  ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"toggle-away\"]')"));

  // Nothing scrolls but the lists themselves.
  auto r = page("return { w: innerWidth, h: innerHeight, sw: document.documentElement.scrollWidth,"
                " sh: document.documentElement.scrollHeight };");
  ASSERT_TRUE(r["ok"]) << r.dump();
  // Content wider than the window would make the scroll width exceed the inner width; the same
  // goes for the height below.
  EXPECT_EQ(r["value"]["sw"], r["value"]["w"]);
  EXPECT_EQ(r["value"]["sh"], r["value"]["h"]);
  screenshot("lobby-page-lobby.png");

  ASSERT_TRUE(window_->click("[data-testid=\"tab-replays\"]")["ok"]);
  ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"replay-list-header\"]')"));
  r = page("return document.documentElement.scrollHeight === innerHeight;");
  EXPECT_EQ(r["value"], true) << r.dump();
  screenshot("lobby-page-replays.png");
  // Leaves the lobby tab open for the cases that follow.
  ASSERT_TRUE(window_->click("[data-testid=\"tab-lobby\"]")["ok"]);
  ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"player-list-header\"]')"));
}

TEST_F(LobbyPage, TheLogPanelFollowsItsNewestLineUnlessScrolledUp) {
  const std::string rows = "document.querySelectorAll('#log tr').length";
  // Up to 4 pixels short still counts as the bottom: heights of 900 and 300 with a scrollTop of
  // 597 leave 3.
  const std::string at_bottom = "(() => { const l = document.getElementById('log'); return "
                                "l.scrollHeight - l.scrollTop - l.clientHeight <= 4; })()";
  // Away and back: two more lines in the log.
  auto toggle = [&] {
    // Taken before the clicks: from 10 rows, the wait below ends at 12 or more. An ASSERT in a
    // lambda leaves only the lambda, hence the ASSERT_NO_FATAL_FAILURE around each call.
    const Json before = page("return " + rows + ";")["value"];
    ASSERT_TRUE(before.is_number()) << before.dump();
    ASSERT_TRUE(window_->click("[data-testid=\"toggle-away\"]")["ok"]);
    ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"toggle-active\"]')"));
    ASSERT_TRUE(window_->click("[data-testid=\"toggle-active\"]")["ok"]);
    ASSERT_TRUE(page_true(rows + " >= arguments[0]", Json::array({before.get<int>() + 2})));
  };
  auto scroll_to = [&](const std::string& top) {
    // `top` is pasted in as script, so it may refer to `l`; the browser limits a value past the
    // end to the lowest position. The 200 ms give the page time to notice the scroll before new
    // lines arrive.
    auto r = page("const l = document.getElementById('log'); l.scrollTop = " + top +
                  "; await new Promise((done) => setTimeout(done, 200)); return l.scrollTop;");
    ASSERT_TRUE(r["ok"]) << r.dump();
  };

  for (int i = 0; i < 3; ++i)
    ASSERT_NO_FATAL_FAILURE(toggle());
  // Without an overflowing panel, the check for the bottom would hold whatever the page did.
  ASSERT_TRUE(page_true(
      "document.getElementById('log').scrollHeight > document.getElementById('log').clientHeight"));
  EXPECT_TRUE(page_true(at_bottom));
  screenshot("lobby-page-log-newest.png");

  // Reading older lines: new ones leave the view where it is.
  ASSERT_NO_FATAL_FAILURE(scroll_to("0"));
  ASSERT_NO_FATAL_FAILURE(toggle());
  // Read once without polling, since toggle has already waited for the new rows.
  EXPECT_EQ(page("return document.getElementById('log').scrollTop;")["value"], 0);
  screenshot("lobby-page-log-scrolled-up.png");

  // Back at the bottom, it follows again.
  ASSERT_NO_FATAL_FAILURE(scroll_to("l.scrollHeight"));
  ASSERT_NO_FATAL_FAILURE(toggle());
  EXPECT_TRUE(page_true(at_bottom));
}

TEST_F(LobbyPage, TheTestMenuStartsTheEmulatorWithTheRomPathWhole) {
  // Limited to the player's own row by its uuid.
  const std::string own = std::string("[data-uuid=\"") + kUuid + "\"] [data-testid=\"test\"]";
  ASSERT_TRUE(window_->click(own)["ok"]);
  ASSERT_TRUE(page_true("document.querySelector('[role=\"menuitem\"]')"));
  ASSERT_TRUE(window_->click("[role=\"menuitem\"]")["ok"]);

  const fs::path stub_dir = window_->resource_dir() / "emulator/flycast-mirel";
  ASSERT_TRUE(eventually([&] { return fs::exists(stub_dir / "argv.json"); }))
      << window_->stderr_text();
  const Json argv = Json::parse(read_file(stub_dir / "argv.json"));
  // The order counts, and the path must be a single element with its blanks, &, % and quotes
  // intact.
  EXPECT_EQ(argv, (Json::array({"-config", "network:GGPO=no", "-config", "mirel:TestGame=yes",
                                "-config", "mirel:RecordMatches=yes", rom_path_.string()})));

  Json status;
  // The sender is now the uuid, not "" as in the first case, because the player has been
  // announced.
  ASSERT_TRUE(lobby_->received(kUuid, "status", status,
                               [](const Json& f) { return f.value("status", "") == "in-game"; }));
  EXPECT_EQ(status["game_name"], kRomLabel);
  // The third group must start with 7 and the fourth with 8, 9, a or b; kUuid has this form too. A
  // missing match_uuid is read as "" and fails.
  static const std::regex v7(
      "^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(status.value("match_uuid", ""), v7)) << status.dump();
  screenshot("lobby-page-in-game.png");
  // Written last, after the in-game frame and the screenshot have been taken.
  write_file(stub_dir / "exit", "");
}

} // namespace
} // namespace mirel::e2e
