// The lobby screen as a player scrolls, resizes and uses the keyboard, in the
// real window against the fake lobby server on 127.0.0.1:8081: a scroll to
// the end of 31 rows of mixed heights and of 300 burst players shows the last
// row whole and keeps the list's height; the header strip and an incoming
// challenge stay in place while only the list body scrolls, on both tabs; the
// bodies fill the window above the log panel as it goes from 800 x 600 to
// 1280 x 800 and back; a row's badges are one tab stop before its Challenge
// button. The program starts once for all cases, which run in order;
// screenshots at both sizes go to the build's e2e-screenshots folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "node_fake.hpp"
#include "real_window.hpp"
#include "resource_folder.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000b2";
constexpr const char* kRomLabel = "alpha";
constexpr int kMixed = 30;                          // besides the own row
constexpr int kUniform = 300;                       // the fake's burst players
constexpr const char* kTab = "\xEE\x80\x84";        // U+E004
constexpr const char* kArrowRight = "\xEE\x80\x94"; // U+E014
constexpr const char* kEnter = "\xEE\x80\x87";      // U+E007

// Scrolls the list body to its end and reports, once drawing has settled,
// the last drawn row against the body's bottom edge.
constexpr const char* kScrollToEnd = R"JS(
  const body = document.querySelector('[data-testid="player-list-body"]');
  const frames = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r)); };
  body.scrollTop = 0;
  await frames(3);
  body.scrollTop = body.scrollHeight;
  await frames(6);
  await new Promise((r) => setTimeout(r, 150));
  const rows = [...body.querySelectorAll('tr[data-testid="player-row"]')];
  const last = rows.at(-1);
  return {
    count: +body.querySelector('table').getAttribute('aria-rowcount'),
    lastIndex: +(last?.getAttribute('aria-rowindex') ?? 0),
    lastBottom: last ? last.getBoundingClientRect().bottom : 1e9,
    bodyBottom: body.getBoundingClientRect().bottom,
    scrollHeight: body.scrollHeight,
  };
)JS";

// Where the screen's parts sit: the tab's header strip and body, the
// challenges, the log panel, and which boxes can scroll.
constexpr const char* kLayout = R"JS(
  const tab = document.querySelector('[data-testid="player-list-body"]') ? 'player' : 'replay';
  const body = document.querySelector(`[data-testid="${tab}-list-body"]`);
  const header = document.querySelector(`[data-testid="${tab}-list-header"]`);
  const box = body.parentElement;
  const requests = document.querySelector('#requests');
  const log = document.querySelector('#log');
  return {
    width: innerWidth,
    height: innerHeight,
    headerTop: header.getBoundingClientRect().top,
    headerBottom: header.getBoundingClientRect().bottom,
    bodyTop: body.getBoundingClientRect().top,
    bodyBottom: body.getBoundingClientRect().bottom,
    bodyScrollTop: body.scrollTop,
    requestsTop: requests ? requests.getBoundingClientRect().top : -1,
    logTop: log.getBoundingClientRect().top,
    boxScrolls: box.scrollHeight > box.clientHeight,
    pageScrolls: document.documentElement.scrollHeight > innerHeight,
  };
)JS";

// Game lists of the mixed players: none to twenty-five badges, the own game
// (with the own ROM's hash) first in every third list.
std::string mixed_games(int i, const std::string& rom_hash) {
  Json list = Json::array();
  const int n = (i * 7) % 26;
  for (int g = 0; g < n; ++g) {
    const bool own = g == 0 && i % 3 == 0;
    const std::string label = own ? kRomLabel : "game" + std::to_string(10 + g);
    const std::string hash = own ? rom_hash : std::string(64, 'e');
    list.push_back({{"label", label},
                    {"value", label},
                    {"hash", hash},
                    {"hashes", {hash}},
                    {"emulator", g % 2 == 0 ? "flycast" : "supermodel"}});
  }
  return list.dump();
}

std::string mixed_uuid(int i) { return "p-mixed-" + std::to_string(100 + i); }

class PageLayout : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    lobby_ = new NodeFake();
    if (!lobby_->start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) return;
    root_ = new TempFolder();
    const fs::path roms = root_->path() / "roms";
    write_file(roms / "alpha.zip", "alpha rom bytes");
    RealWindow::Options o;
    o.root = root_->path();
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    o.prepare = [roms](const fs::path& resource) { name_flycast_roms(resource, roms); };
    const Json games = Json::array(
        {{{"label", kRomLabel}, {"value", kRomLabel}, {"hash", ""}, {"emulator", "flycast"}}});
    const Json settings = {{"uuid", kUuid},           {"login_method", "gravatar"},
                           {"player_name", "Ada"},    {"games", games.dump()},
                           {"port", "6000"},          {"server", "127.0.0.2"},
                           {"enable_btn_txt", "true"}};
    write_file(root_->path() / "data/app.mirel.lobby/settings.json", settings.dump());
    window_ = RealWindow::start(std::move(o)).release();
  }

  static void TearDownTestSuite() {
    if (window_) {
      window_->close_window();
      window_->wait_exit();
    }
    delete window_;
    delete lobby_;
    delete root_;
  }

  void SetUp() override {
    ASSERT_TRUE(window_) << "the program or the fake lobby did not start: "
                         << RealWindow::last_error();
  }

  static Json page(const std::string& body, const Json& args = Json::array()) {
    return window_->run_async(body, args);
  }

  static bool page_true(const std::string& expr, const Json& args = Json::array()) {
    return eventually([&] {
      auto r = page("return !!(" + expr + ");", args);
      return r["ok"] == true && r["value"] == true;
    });
  }

  static bool command(const Json& cmd) {
    const size_t before = lobby_->count();
    return lobby_->send(cmd) &&
           lobby_->wait_for([](const Json& e) { return e.value("event", "") == "done"; }, before);
  }

  static bool rows_listed(int count) {
    return page_true("+document.querySelector('[data-testid=\"player-list-body\"] "
                     "table')?.getAttribute('aria-rowcount') === arguments[0]",
                     Json::array({count}));
  }

  static void screenshot(const std::string& name) {
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(window_->screenshot(file)) << file;
  }

  static Json layout() {
    auto r = page(
        std::string(
            "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));") +
        kLayout);
    EXPECT_TRUE(r["ok"]) << r.dump();
    return r["value"];
  }

  // Only the body scrolls, and it fills the space between its header strip and the log panel.
  static void expect_body_fills(const Json& l, const std::string& where) {
    EXPECT_EQ(l["boxScrolls"], false) << where << ": " << l.dump();
    EXPECT_EQ(l["pageScrolls"], false) << where << ": " << l.dump();
    EXPECT_NEAR(l["bodyTop"].get<double>(), l["headerBottom"].get<double>(), 1)
        << where << ": " << l.dump();
    EXPECT_NEAR(l["bodyBottom"].get<double>(), l["logTop"].get<double>(), 1)
        << where << ": " << l.dump();
  }

  static bool resize(int width, int height) {
    auto r = window_->set_window_size(width, height);
    EXPECT_TRUE(r["ok"]) << r.dump();
    return page_true("innerWidth === arguments[0] && innerHeight === arguments[1]",
                     Json::array({width, height}));
  }

  // Scrolls to the end `times` times: every time the last row is drawn whole
  // in the body, and from the second time on the list keeps its height.
  static void expect_end_reached(int count, const std::string& shot) {
    double height = 0;
    for (int i = 0; i < 4; ++i) {
      auto r = page(kScrollToEnd);
      ASSERT_TRUE(r["ok"]) << r.dump();
      const Json& v = r["value"];
      EXPECT_EQ(v["count"], count) << v.dump();
      EXPECT_EQ(v["lastIndex"], count) << "scroll " << i + 1 << ": " << v.dump();
      EXPECT_LE(v["lastBottom"].get<double>(), v["bodyBottom"].get<double>() + 0.5)
          << "scroll " << i + 1 << ": " << v.dump();
      if (i == 1) height = v["scrollHeight"].get<double>();
      if (i > 1) {
        EXPECT_EQ(v["scrollHeight"].get<double>(), height)
            << "scroll " << i + 1 << ": " << v.dump();
      }
    }
    screenshot(shot);
  }

  static NodeFake* lobby_;
  static TempFolder* root_;
  static RealWindow* window_;
  static std::string rom_hash_;
};

NodeFake* PageLayout::lobby_ = nullptr;
TempFolder* PageLayout::root_ = nullptr;
RealWindow* PageLayout::window_ = nullptr;
std::string PageLayout::rom_hash_;

TEST_F(PageLayout, TheEndOfThirtyOneRowsOfMixedHeightsIsReached) {
  ASSERT_TRUE(page_true(
      "document.querySelector('[data-testid=\"player-row\"][data-uuid=\"' + arguments[0] + '\"]')",
      Json::array({kUuid})))
      << window_->stderr_text();
  auto stored = page("return JSON.parse(localStorage.getItem('games'))[0].hash;");
  ASSERT_TRUE(stored["ok"] == true && stored["value"].is_string()) << stored.dump();
  rom_hash_ = stored["value"].get<std::string>();
  ASSERT_TRUE(resize(800, 600));
  for (int i = 0; i < kMixed; ++i) {
    const Json p = {
        {"uuid", mixed_uuid(i)},
        {"player_name", std::string("Player ") + std::string(static_cast<size_t>(i % 9), 'x')},
        {"games", mixed_games(i, rom_hash_)},
        {"game_name", ""},
        {"status", i % 5 == 4 ? "away" : "active"},
        {"opponent_uuid", ""},
        {"cxn_method", "relay"},
        {"server", ""},
        {"port", "6000"},
        {"email_sha", ""},
        {"did", ""},
        {"identifier", ""},
        {"avatar", ""}};
    ASSERT_TRUE(command({{"cmd", "announce"}, {"player", p}}));
  }
  ASSERT_TRUE(rows_listed(kMixed + 1));
  ASSERT_NO_FATAL_FAILURE(expect_end_reached(kMixed + 1, "layout-end-mixed-800x600.png"));
}

TEST_F(PageLayout, ARowsBadgesAreOneTabStopBeforeItsChallengeButton) {
  const std::string row = std::string("[data-uuid=\"") + mixed_uuid(3) + "\"]";
  // The row is drawn near the list's top.
  ASSERT_TRUE(
      page("document.querySelector('[data-testid=\"player-list-body\"]').scrollTop = 0;")["ok"]);
  ASSERT_TRUE(page_true("document.querySelector(arguments[0])", Json::array({row})));
  auto r = page(
      "const row = document.querySelector(arguments[0]); row.scrollIntoView({ block: 'center' });"
      "row.querySelector('[data-testid=\"player-games\"] [data-kind]').focus();"
      "return row.querySelectorAll('[data-testid=\"player-games\"] [data-kind]').length;",
      Json::array({row}));
  ASSERT_TRUE(r["ok"]) << r.dump();
  ASSERT_GE(r["value"].get<int>(), 2) << r.dump();
  const std::string focused =
      "(() => { const a = document.activeElement; const row = a.closest('tr');"
      " return { uuid: row?.dataset.uuid ?? '', testid: a.dataset.testid ?? '', game: "
      "a.dataset.kind ? a.textContent.trim() : '' }; })()";
  // The arrow key moves between the badges; Tab then leaves for the Challenge button at once.
  ASSERT_TRUE(window_->keys(kArrowRight)["ok"]);
  auto at = page("return " + focused + ";");
  EXPECT_EQ(at["value"]["uuid"], mixed_uuid(3)) << at.dump();
  EXPECT_EQ(at["value"]["game"], "game11") << at.dump();
  ASSERT_TRUE(window_->keys(kTab)["ok"]);
  at = page("return " + focused + ";");
  EXPECT_EQ(at["value"]["uuid"], mixed_uuid(3)) << at.dump();
  EXPECT_EQ(at["value"]["testid"], "challenge") << at.dump();
  screenshot("layout-badge-tab-800x600.png");

  // Enter on a badge still puts its game into the search.
  ASSERT_TRUE(page("document.querySelector(arguments[0] + ' [data-testid=\"player-games\"] "
                   "[data-kind]').focus();",
                   Json::array({row}))["ok"]);
  ASSERT_TRUE(window_->keys(kEnter)["ok"]);
  EXPECT_TRUE(page_true("document.getElementById('lobby-search').value === arguments[0]",
                        Json::array({kRomLabel})));
  ASSERT_TRUE(window_->click("[data-testid=\"clear-search\"]")["ok"]);
  ASSERT_TRUE(rows_listed(kMixed + 1));
}

TEST_F(PageLayout, TheEndOfThreeHundredBurstPlayersIsReached) {
  for (int i = 0; i < kMixed; ++i)
    ASSERT_TRUE(command({{"cmd", "remove"}, {"uuid", mixed_uuid(i)}}));
  ASSERT_TRUE(rows_listed(1));
  ASSERT_TRUE(lobby_->send({{"cmd", "burst"}, {"count", kUniform}}));
  ASSERT_TRUE(rows_listed(kUniform + 1));
  ASSERT_NO_FATAL_FAILURE(expect_end_reached(kUniform + 1, "layout-end-burst-800x600.png"));
}

TEST_F(PageLayout, OnlyTheBodyScrollsWhileAChallengeIsListedOnBothTabs) {
  // A request counts only from a player the lobby has listed.
  const Json cleo = {{"uuid", "p-cleo"},
                     {"player_name", "Cleo"},
                     {"games", "[]"},
                     {"game_name", ""},
                     {"status", "active"},
                     {"opponent_uuid", ""},
                     {"cxn_method", "relay"},
                     {"server", ""},
                     {"port", "6000"},
                     {"email_sha", ""},
                     {"did", ""},
                     {"identifier", ""},
                     {"avatar", ""}};
  ASSERT_TRUE(command({{"cmd", "announce"}, {"player", cleo}}));
  ASSERT_TRUE(page_true("document.querySelector('[data-uuid=\"p-cleo\"]')"));
  const Json request = {{"type", "request"},      {"uuid", "p-cleo"},      {"target_uuid", kUuid},
                        {"game_name", kRomLabel}, {"player_name", "Cleo"}, {"cxn_method", "relay"},
                        {"server", "127.0.0.2"},  {"port", "6000"},        {"mod", ""}};
  ASSERT_TRUE(command({{"cmd", "send"}, {"uuid", kUuid}, {"text", request.dump()}}));
  ASSERT_TRUE(page_true("document.querySelector('#requests')"));
  for (const char* tab : {"lobby", "replays"}) {
    ASSERT_TRUE(window_->click(std::string("[data-testid=\"tab-") + tab + "\"]")["ok"]);
    ASSERT_TRUE(page_true(std::string("document.querySelector('[data-testid=\"") +
                          (std::string(tab) == "lobby" ? "player" : "replay") + "-list-body\"]')"));
    const Json before = layout();
    expect_body_fills(before, tab);
    ASSERT_TRUE(page("const b = document.querySelector('[data-testid$=\"-list-body\"]'); "
                     "b.scrollTop = b.scrollHeight / 2;")["ok"]);
    const Json after = layout();
    EXPECT_EQ(after["headerTop"], before["headerTop"]) << tab << ": " << after.dump();
    EXPECT_EQ(after["requestsTop"], before["requestsTop"]) << tab << ": " << after.dump();
    if (std::string(tab) == "lobby") {
      EXPECT_GT(after["bodyScrollTop"].get<double>(), 0) << after.dump();
    }
    screenshot(std::string("layout-challenge-") + tab + "-800x600.png");
  }
}

TEST_F(PageLayout, TheBodiesFillTheWindowAsItIsResized) {
  for (const char* tab : {"replays", "lobby"}) {
    ASSERT_TRUE(window_->click(std::string("[data-testid=\"tab-") + tab + "\"]")["ok"]);
    for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{800, 600}}) {
      ASSERT_TRUE(resize(w, h));
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      expect_body_fills(layout(), std::string(tab) + " with a challenge at " + size);
      screenshot(std::string("layout-") + tab + "-challenge-" + size + ".png");
    }
  }
  // The challenge answered: the lobby body takes the panel's room, at both sizes.
  ASSERT_TRUE(window_->click("#requests button:last-of-type")["ok"]);
  ASSERT_TRUE(page_true("!document.querySelector('#requests')"));
  // The challenger leaves again: the list is the burst and the own row.
  ASSERT_TRUE(command({{"cmd", "remove"}, {"uuid", "p-cleo"}}));
  ASSERT_TRUE(rows_listed(kUniform + 1));
  for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{800, 600}}) {
    ASSERT_TRUE(resize(w, h));
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    expect_body_fills(layout(), "lobby at " + size);
    screenshot("layout-lobby-" + size + ".png");
  }
  ASSERT_TRUE(resize(1280, 800));
  ASSERT_NO_FATAL_FAILURE(expect_end_reached(kUniform + 1, "layout-end-burst-1280x800.png"));
  ASSERT_TRUE(resize(800, 600));
}

} // namespace
} // namespace mirel::e2e
