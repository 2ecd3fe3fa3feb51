// Two real instances, A ("Ann", game port 6000) and B ("Ben", 6001), play
// matches against each other on one machine: the fake lobby on
// 127.0.0.1:8081, the fake relay on 127.0.0.2:8001, the real test PDS with the
// accounts alice.test and bob.test, and over it the replay-service fake on
// 127.0.0.1:8090 and the live-feed fake on :8091 (the suites' program's addresses).
// Both instances share one private D-Bus session with gnome-keyring for their
// ATProto sessions. Each instance has its own program copy (bundle folder,
// emulator configuration, replay folders) and XDG folders; the netplay stub
// stands in for both emulators and records what it was given and whom it
// talked to. The runs go in order and leave both pages in the lobby for the
// next. Screenshots go to e2e-screenshots/match/.
#include <curl/curl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "node_fake.hpp"
#include "picker.hpp"
#include "private_keyring.hpp"
#include "real_window.hpp"
#include "resource_folder.hpp"
#include "support/replay_builder.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using mirel::testing::read_file;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

constexpr const char* kFlycastGame = "vf4";
constexpr const char* kSupermodelGame = "scud";

// What a page, a stub or a fake does in its own time: a launch through the
// relay, an upload to the PDS.
constexpr int kWaitMs = 30000;

// The last `n` lines of `text` (all of a shorter one).
std::string tail_lines(const std::string& text, size_t n) {
  size_t pos = text.size();
  for (size_t i = 0; i <= n && pos != std::string::npos && pos > 0; ++i)
    pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos || pos == 0 ? text : text.substr(pos + 1);
}

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One GET of the test (test -> PDS); the body, or "" with `status` not 200.
std::string http_get(const std::string& url, long* status = nullptr) {
  std::string body;
  long code = 0;
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
  }
  if (status) *status = code;
  return code == 200 ? body : "";
}

// A replay the Flycast build could have written: its spectate start and
// `frames` frames of 8 bytes, numbered from 0.
std::string replay_of(uint32_t frames) {
  testing::Body data;
  data.u32(8);
  for (uint32_t n = 0; n < frames; ++n)
    data.u32(n).u32(0x01010101);
  const auto bytes = testing::ReplayBuilder()
                         .message(3, testing::flycast_spectate_start())
                         .message(6, data)
                         .bytes();
  return std::string(bytes.begin(), bytes.end());
}

struct Player {
  std::string side, name;
  int port = 0;
  TempFolder root;
  TempFolder stubs; // MIREL_STUB_DIR
  std::unique_ptr<RealWindow> w;
  std::string uuid;
  std::set<std::string> seen_stubs;
  std::string did;     // on Atmosphere
  bool exited = false; // its window closed and its program ended

  fs::path log_dir() const { return root / "state/app.mirel.lobby/logs"; }
  // The log files in the order of their names (oldest first).
  std::string log_text() const {
    std::set<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(log_dir(), ec))
      files.insert(e.path());
    std::string all;
    for (const auto& f : files)
      all += read_file(f);
    return all;
  }

  Json run(const std::string& body, const Json& args = Json::array()) {
    return w->run_async(body, args);
  }
  bool until(const std::string& expr, const Json& args = Json::array(), int ms = kWaitMs) {
    return eventually(
        [&] {
          auto r = run("return !!(" + expr + ");", args);
          return r["ok"] == true && r["value"] == true;
        },
        ms);
  }
  bool toast(const std::string& text) {
    return until("[...document.querySelectorAll('[data-sonner-toast]')].some((t) => "
                 "t.textContent.includes(arguments[0]))",
                 Json::array({text}));
  }
  bool no_toast(const std::string& text) {
    return until("![...document.querySelectorAll('[data-sonner-toast]')].some((t) => "
                 "t.textContent.includes(arguments[0]))",
                 Json::array({text}));
  }
  bool logged(const std::string& text) {
    return until("document.body.innerText.includes(arguments[0])", Json::array({text}));
  }
  // A click that WebDriver refused (the element still moving into place, or a
  // toast over it for a moment) changed nothing, so it is tried again.
  bool click(const std::string& css, int ms = 10000) {
    return eventually(
        [&] {
          last_click = w->click(css);
          return last_click["ok"] == true;
        },
        ms);
  }
  Json last_click; // WebDriver's answer to the last click, for a failure message
  // Clicks a tab until it is the selected one: a click while the screen is
  // still being drawn may select nothing.
  bool select_tab(const std::string& css) {
    return eventually(
        [&] {
          return click(css, 2000) && until("document.querySelector(arguments[0])?.getAttribute('"
                                           "aria-selected') === 'true'",
                                           Json::array({css}), 1000);
        },
        15000);
  }
  // Taken once the view has painted what the DOM holds and a toast's entry
  // animation has ended (bounded: a spinner never ends).
  void screenshot(const std::string& name) {
    until("document.getAnimations().every((a) => a.playState !== 'running' || "
          "a.effect?.getTiming().iterations === Infinity)",
          Json::array(), 3000);
    run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / "match" / name;
    EXPECT_TRUE(w->screenshot(file)) << file;
  }

  // The pid of the next stub started since the last call, once its record exists.
  std::string next_stub() {
    std::string found;
    eventually(
        [&] {
          std::error_code ec;
          for (const auto& e : fs::directory_iterator(stubs.path(), ec)) {
            const auto p = e.path();
            if (p.extension() != ".args") continue;
            const std::string pid = p.stem().string();
            if (seen_stubs.count(pid) || !fs::exists(stubs / (pid + ".record"))) continue;
            seen_stubs.insert(pid);
            found = pid;
            return true;
          }
          return false;
        },
        kWaitMs);
    return found;
  }
  Json stub_args(const std::string& pid) {
    return Json::parse(read_file(stubs / (pid + ".args")), nullptr, false);
  }
  std::string stub_record(const std::string& pid) { return read_file(stubs / (pid + ".record")); }
  bool stub_has(const std::string& pid, const std::string& line, int ms = kWaitMs) {
    return eventually([&] { return stub_record(pid).find(line) != std::string::npos; }, ms);
  }
};

class Match : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    suite_start_ = std::chrono::steady_clock::now();
    lobby_ = new NodeFake();
    relay_ = new NodeFake();
    pds_ = new NodeFake();
    replays_ = new NodeFake();
    feed_ = new NodeFake();
    keyring_ = new PrivateKeyring();
    if (!lobby_->start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}) ||
        !relay_->start({MIREL_NODE, MIREL_FAKE_RELAY, "--host", "127.0.0.2", "--port", "8001",
                        "--mode", "session", "--token", MIREL_RELAY_TOKEN})) {
      setup_error_ = "the fake lobby or the fake relay did not start";
      return;
    }
    // The live feed must be up before the pages start: they subscribe once, at start-up.
    Json ready;
    if (!pds_->start({MIREL_NODE, MIREL_FAKE_ATPROTO, "--accounts", "alice,bob"}) ||
        !pds_->wait_for([](const Json& e) { return e.value("event", "") == "listening"; }, 0,
                        &ready)) {
      setup_error_ = "the test PDS did not start";
      return;
    }
    const std::string pds_address = ready["address"];
    pds_url_ = "http://" + pds_address;
    accounts_ = ready["accounts"];
    if (!replays_->start(
            {MIREL_NODE, MIREL_FAKE_REPLAY_SERVICE, "--pds", pds_url_, "--port", "8090"}) ||
        !feed_->start(
            {MIREL_NODE, MIREL_FAKE_LIVE_FEED, "--pds", "ws://" + pds_address, "--port", "8091"})) {
      setup_error_ = "the replay service or the live feed fake did not start";
      return;
    }
    if (!keyring_->start()) {
      setup_error_ = "no Secret Service on a private D-Bus session";
      return;
    }
    roms_ = new TempFolder();
    write_file(*roms_ / "flycast" / (std::string(kFlycastGame) + ".zip"), "flycast rom bytes");
    write_file(*roms_ / "supermodel" / (std::string(kSupermodelGame) + ".zip"),
               "supermodel rom bytes");
    a_ = new Player{"A", "Ann", 6000, {}, {}, nullptr, "", {}, "", false};
    b_ = new Player{"B", "Ben", 6001, {}, {}, nullptr, "", {}, "", false};
    for (Player* p : {a_, b_}) {
      RealWindow::Options o;
      o.root = p->root.path();
      o.env["MIREL_LOBBY_SERVER"] = "localhost";
      o.env["MIREL_STUB_DIR"] = p->stubs.path().string();
      o.env["DBUS_SESSION_BUS_ADDRESS"] = keyring_->address();
      const fs::path f = *roms_ / "flycast", s = *roms_ / "supermodel";
      o.prepare = [f, s](const fs::path& resource) {
        install_emulator_stub(resource, MIREL_NETPLAY_STUB);
        name_flycast_roms(resource, f);
        name_supermodel_roms(resource, s);
      };
      const Json settings = {{"port", std::to_string(p->port)},
                             {"server", "127.0.0.2"},
                             {"opponent_left_grace_ms", "1000"}};
      write_file(p->root / "data/app.mirel.lobby/settings.json", settings.dump());
      p->w = RealWindow::start(std::move(o));
      if (!p->w) {
        setup_error_ = p->side + " did not start: " + RealWindow::last_error();
        return;
      }
    }
  }

  static void TearDownTestSuite() {
    for (Player* p : {a_, b_}) {
      if (p && p->w && !p->exited) {
        p->w->close_window();
        p->w->wait_exit();
      }
      // A stub a failed run left running would hold its game port for the next run.
      std::error_code ec;
      if (p)
        for (const auto& e : fs::directory_iterator(p->stubs.path(), ec))
          if (e.path().extension() == ".args") {
            const std::string rec = read_file(fs::path(e.path()).replace_extension(".record"));
            if (rec.find("exit") == std::string::npos &&
                rec.find("terminated") == std::string::npos)
              ::kill(static_cast<pid_t>(std::stol(e.path().stem().string())), SIGKILL);
          }
      delete p;
    }
    delete feed_;
    delete replays_;
    delete pds_;
    delete keyring_;
    delete lobby_;
    delete relay_;
    delete roms_;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now() - suite_start_)
                          .count();
    std::printf("e2e_match: the suite took %lld s\n", static_cast<long long>(secs));
  }

  void SetUp() override { ASSERT_TRUE(a_ && a_->w && b_ && b_->w) << setup_error_; }

  // What a failure needs to be read without a rerun: both logs and both fakes' last lines.
  static std::string context(const std::string& run) {
    std::string out = "\n[" + run + "]";
    for (Player* p : {a_, b_})
      out += "\n--- " + p->side + " log:\n" + tail_lines(p->log_text(), 15) + "\n--- " + p->side +
             " stderr:\n" + tail_lines(p->w->stderr_text(), 8);
    for (auto [name, fake] :
         {std::pair{"lobby", lobby_}, std::pair{"relay", relay_}, std::pair{"PDS", pds_},
          std::pair{"replay service", replays_}, std::pair{"live feed", feed_}}) {
      auto ev = fake->events();
      out += std::string("\n--- ") + name + " stdout:\n";
      for (size_t i = ev.size() > 10 ? ev.size() - 10 : 0; i < ev.size(); ++i)
        out += ev[i].dump() + "\n";
    }
    return out;
  }

  // A `status` frame `p` sent since `from` with that status; its frame.
  static Json status_sent(Player& p, const std::string& status, size_t from) {
    return wait_sent_frame(
        *lobby_, "status", from,
        [&](const Json& f, const std::string& sender) {
          return sender == p.uuid && f.value("status", "") == status;
        },
        30000);
  }

  static void log_on(Player& p) {
    const std::string run = "log on " + p.side;
    ASSERT_TRUE(
        p.until("document.querySelector('#player_name') && document.querySelector('#game')"))
        << "the page then: "
        << p.run("return [document.readyState, location.href, document.body.innerText.slice(0, "
                 "300)];")
               .dump()
        << context(run);
    ASSERT_TRUE(p.w->type("#player_name", p.name)["ok"]) << context(run);
    const std::string present =
        ".mirel-games ul.options > li:has(> .game-option[data-present=\"true\"])";
    const std::string chips = ".mirel-games ul.selected .game-chosen";
    for (int chosen = 1; chosen <= 2; ++chosen) {
      // On a loaded machine the list may still be laying out after the last
      // choice, or have closed, when the click comes, and the driver refuses it.
      ASSERT_TRUE(choose_in_picker(*p.w, "#game", present, chips, chosen, kWaitMs, &p.last_click))
          << p.last_click.dump() << context(run);
    }
    ASSERT_TRUE(p.w->click("[data-testid=\"log-on\"]")["ok"]) << context(run);
    ASSERT_TRUE(p.until("document.querySelector('[data-testid=\"lobby-screen\"]')"))
        << context(run);
    ASSERT_TRUE(
        player_sent(p, 0, [&](const Json& f) { return f.value("player_name", "") == p.name; })
            .is_object())
        << context(run);
    ASSERT_FALSE(p.uuid.empty()) << context(run);
  }

  // `from` picks `game` in the Challenge menu of the row of `uuid`.
  static void challenge(Player& from, const std::string& uuid, const std::string& game,
                        const std::string& run) {
    const std::string row = "[data-uuid=\"" + uuid + "\"] [data-testid=\"challenge\"]";
    ASSERT_TRUE(from.until("document.querySelector(arguments[0])", Json::array({row})))
        << context(run + " " + from.side);
    // A click while the row is drawn anew (another player's update) opens
    // no menu; a player would click again.
    const std::string item = "[...document.querySelectorAll('[role=\"menuitem\"]')].some(m => "
                             "m.textContent.includes(arguments[0]))";
    ASSERT_TRUE(eventually([&] {
      return from.click(row, 2000) && from.until(item, Json::array({game}), 2000);
    })) << from.last_click.dump()
        << context(run + " " + from.side);
    auto r = from.run("[...document.querySelectorAll('[role=\"menuitem\"]')].find(m => "
                      "m.textContent.includes(arguments[0]))"
                      ".setAttribute('data-e2e-pick', '1');",
                      Json::array({game}));
    ASSERT_TRUE(r["ok"]) << r.dump() << context(run + " " + from.side);
    ASSERT_TRUE(from.click("[data-e2e-pick]"))
        << from.last_click.dump() << context(run + " " + from.side);
    from.run("document.querySelector('[data-e2e-pick]')?.removeAttribute('data-e2e-pick');");
  }

  // `from` challenges `to` in `game`; `to` accepts in its challenge panel.
  static void challenge_and_accept(Player& from, Player& to, const std::string& game,
                                   const std::string& run) {
    ASSERT_NO_FATAL_FAILURE(challenge(from, to.uuid, game, run));
    ASSERT_TRUE(to.until("[...document.querySelectorAll('[data-testid=\"challenge-sentence\"]')]"
                         ".some(c => c.textContent.includes(arguments[0]))",
                         Json::array({from.name})))
        << context(run + " " + to.side);
    std::string shot = run;
    shot.erase(std::remove(shot.begin(), shot.end(), ' '), shot.end());
    to.screenshot(shot + "-" + to.side + "-challenge-panel.png");
    ASSERT_TRUE(to.click("#requests button"))
        << to.last_click.dump() << context(run + " " + to.side); // Accept comes first
  }

  static bool contains(const Json& args, const std::string& s) {
    if (!args.is_array()) return false;
    for (const auto& a : args)
      if (a == s) return true;
    return false;
  }

  // The `player` frame `p` sent since `from` that `match` takes; its uuid becomes p's.
  static Json player_sent(Player& p, size_t from, const std::function<bool(const Json&)>& match) {
    const Json frame = wait_sent_frame(
        *lobby_, "player", from, [&](const Json& f, const std::string&) { return match(f); },
        40000);
    if (frame.is_object()) p.uuid = frame.value("uuid", "");
    return frame;
  }

  // Log Out, then Log On with Atmosphere against the test PDS: the account's
  // handle and app password, the PDS typed as a provider of the player's own.
  // The games chosen before stay chosen. The name becomes the profile's.
  static void log_on_atmosphere(Player& p, const Json& account, const std::string& run) {
    const std::string side = run + " " + p.side;
    const std::string picker = "[data-testid=\"provider-picker\"]";
    ASSERT_TRUE(p.click("[data-testid=\"log-out\"]")) << context(side);
    // The form is filled from the stored settings once the screen is back;
    // the Atmosphere tab is chosen after that, or the filling would undo it.
    ASSERT_TRUE(p.until("document.querySelector('#player_name')?.value === arguments[0]",
                        Json::array({p.name})))
        << context(side);
    ASSERT_TRUE(eventually([&] {
      return p.select_tab("[data-testid=\"login-atmosphere\"]") &&
             p.until("document.querySelector('#identifier')", Json::array(), 2000);
    })) << p.last_click.dump()
        << context(side);
    p.screenshot("run4-" + p.side + "-atmosphere-tab.png");
    ASSERT_TRUE(p.click(picker + " ul.selected button"))
        << p.last_click.dump() << context(side); // the preset's chip
    ASSERT_TRUE(
        p.until("!document.querySelector(arguments[0])", Json::array({picker + " ul.selected li"})))
        << context(side);
    ASSERT_TRUE(p.click(picker + " input:not(.form-control)")) << context(side);
    // WebDriver now and then refuses the keys while the picker's box settles; nothing is typed
    // then.
    Json typed;
    ASSERT_TRUE(eventually(
        [&] {
          typed = p.w->type(picker + " input:not(.form-control)",
                            pds_url_ + "\xEE\x80\x87"); // U+E007 Enter
          return typed["ok"] == true;
        },
        5000))
        << typed.dump() << context(side);
    ASSERT_TRUE(p.until("[...document.querySelectorAll(arguments[0])].some((li) => "
                        "li.textContent.includes(arguments[1]))",
                        Json::array({picker + " ul.selected li", pds_url_})))
        << context(side);
    ASSERT_TRUE(p.w->type("#identifier", account["handle"].get<std::string>())["ok"])
        << context(side);
    ASSERT_TRUE(p.w->type("#app_password", account["appPassword"].get<std::string>())["ok"])
        << context(side);
    ASSERT_TRUE(
        p.until("document.querySelectorAll('.mirel-games ul.selected .game-chosen').length === 2"))
        << context(side);
    p.screenshot("run4-" + p.side + "-atmosphere-log-on.png");
    const size_t from = lobby_->count();
    ASSERT_TRUE(p.click("[data-testid=\"log-on\"]")) << context(side);
    const Json frame = player_sent(
        p, from, [&](const Json& f) { return f.value("identifier", "") == account["handle"]; });
    ASSERT_TRUE(frame.is_object()) << context(side);
    EXPECT_EQ(frame.value("did", ""), account["did"]) << frame.dump() << context(side);
    p.did = account["did"];
    p.name = frame.value("player_name", "");
    ASSERT_TRUE(p.until("document.querySelector('[data-testid=\"lobby-screen\"]')"))
        << context(side);
  }

  // createSession calls the PDS has answered for `handle`.
  static int create_sessions(const std::string& handle) {
    const size_t from = pds_->count();
    Json stats;
    if (!pds_->send({{"cmd", "stats"}}) ||
        !pds_->wait_for([](const Json& e) { return e.value("event", "") == "stats"; }, from,
                        &stats))
      return -1;
    return stats["createSession"].value(handle, 0);
  }

  // The records of one collection in one repository, through the PDS's listRecords.
  static Json list_records(const std::string& did, const std::string& collection) {
    const std::string body = http_get(pds_url_ + "/xrpc/com.atproto.repo.listRecords?repo=" + did +
                                      "&collection=" + collection + "&limit=100");
    const Json r = Json::parse(body, nullptr, false);
    return r.is_object() && r.contains("records") ? r["records"] : Json::array();
  }

  // Both see each other in the player table.
  static void both_listed(const std::string& run, const std::string& shot) {
    for (auto [me, other] : {std::pair{a_, b_}, std::pair{b_, a_}}) {
      ASSERT_TRUE(me->until("document.querySelector('[data-uuid=\"' + arguments[0] + '\"]')",
                            Json::array({other->uuid})))
          << context(run + " " + me->side);
      me->screenshot(shot + "-" + me->side + "-table.png");
    }
  }

  // A's challenge in the Flycast game, B's Accept, both stubs started and
  // trading GAME/ACK, both pages `in-game` under one match id (answered).
  static std::string flycast_match(const std::string& run, std::string& pa, std::string& pb) {
    const size_t from = lobby_->count();
    challenge_and_accept(*a_, *b_, kFlycastGame, run);
    if (::testing::Test::HasFatalFailure()) return "";
    pa = a_->next_stub();
    pb = b_->next_stub();
    EXPECT_FALSE(pa.empty()) << context(run + " A");
    EXPECT_FALSE(pb.empty()) << context(run + " B");
    if (pa.empty() || pb.empty()) return "";
    EXPECT_TRUE(a_->stub_has(pa, "peer 127.0.0.1:6001"))
        << a_->stub_record(pa) << context(run + " A");
    EXPECT_TRUE(b_->stub_has(pb, "peer 127.0.0.1:6000"))
        << b_->stub_record(pb) << context(run + " B");
    const Json sa = status_sent(*a_, "in-game", from), sb = status_sent(*b_, "in-game", from);
    EXPECT_TRUE(sa.is_object()) << context(run + " A");
    EXPECT_TRUE(sb.is_object()) << context(run + " B");
    const std::string match = sa.value("match_uuid", "");
    EXPECT_FALSE(match.empty()) << sa.dump() << context(run + " A");
    EXPECT_EQ(sb.value("match_uuid", ""), match) << sb.dump() << context(run + " B");
    return match;
  }

  // The process runs (a zombie whose parent has gone does not count).
  static bool alive(const std::string& pid) {
    const std::string stat = read_file("/proc/" + pid + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  }

  static NodeFake* lobby_;
  static NodeFake* relay_;
  static NodeFake *pds_, *replays_, *feed_;
  static PrivateKeyring* keyring_;
  static std::string setup_error_, pds_url_;
  static Json accounts_; // the PDS's alice.test and bob.test: handle, did, password, appPassword
  static TempFolder* roms_;
  static Player* a_;
  static Player* b_;
  static std::chrono::steady_clock::time_point suite_start_;
};

NodeFake* Match::lobby_ = nullptr;
NodeFake* Match::relay_ = nullptr;
NodeFake* Match::pds_ = nullptr;
NodeFake* Match::replays_ = nullptr;
NodeFake* Match::feed_ = nullptr;
PrivateKeyring* Match::keyring_ = nullptr;
std::string Match::setup_error_ = "the suite's set-up did not run", Match::pds_url_;
Json Match::accounts_;
TempFolder* Match::roms_ = nullptr;
Player* Match::a_ = nullptr;
Player* Match::b_ = nullptr;
std::chrono::steady_clock::time_point Match::suite_start_;

TEST_F(Match, Run1FlycastThroughTheHolePunch) {
  const std::string run = "run 1";
  ASSERT_NO_FATAL_FAILURE(log_on(*a_));
  ASSERT_NO_FATAL_FAILURE(log_on(*b_));
  for (auto [me, other] : {std::pair{a_, b_}, std::pair{b_, a_}}) {
    ASSERT_TRUE(me->until("document.querySelector('[data-uuid=\"' + arguments[0] + '\"]')",
                          Json::array({other->uuid})))
        << context(run + " " + me->side);
    me->screenshot("run1-" + me->side + "-table.png");
  }

  const size_t from = lobby_->count(), relay_from = relay_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_and_accept(*a_, *b_, kFlycastGame, run));
  const std::string pa = a_->next_stub(), pb = b_->next_stub();
  ASSERT_FALSE(pa.empty()) << context(run + " A");
  ASSERT_FALSE(pb.empty()) << context(run + " B");
  const Json aa = a_->stub_args(pa), ba = b_->stub_args(pb);
  for (const char* s : {"network:server=127.0.0.1", "network:GGPOPort=6000",
                        "network:GGPORemotePort=6001", "mirel:PlayerName=Ann", "-config"})
    EXPECT_TRUE(contains(aa, s)) << s << " " << aa.dump() << context(run + " A");
  for (const char* s :
       {"network:server=127.0.0.1", "network:GGPOPort=6001", "network:GGPORemotePort=6000"})
    EXPECT_TRUE(contains(ba, s)) << s << " " << ba.dump() << context(run + " B");
  ASSERT_TRUE(aa.is_array() && !aa.empty() && ba.is_array() && !ba.empty()) << context(run);
  EXPECT_EQ(fs::path(aa.back().get<std::string>()).filename(), std::string(kFlycastGame) + ".zip")
      << context(run + " A");
  EXPECT_EQ(fs::path(ba.back().get<std::string>()).filename(), std::string(kFlycastGame) + ".zip")
      << context(run + " B");
  EXPECT_TRUE(a_->stub_has(pa, "peer 127.0.0.1:6001"))
      << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(b_->stub_has(pb, "peer 127.0.0.1:6000"))
      << b_->stub_record(pb) << context(run + " B");

  const Json sa = status_sent(*a_, "in-game", from), sb = status_sent(*b_, "in-game", from);
  ASSERT_TRUE(sa.is_object() && sb.is_object()) << context(run);
  EXPECT_FALSE(sa.value("match_uuid", "").empty()) << sa.dump() << context(run + " A");
  EXPECT_EQ(sa.value("match_uuid", ""), sb.value("match_uuid", ""))
      << sa.dump() << sb.dump() << context(run + " B");
  a_->screenshot("run1-A-in-game.png");
  b_->screenshot("run1-B-in-game.png");
  for (const auto& e : relay_->events())
    EXPECT_NE(e.value("event", ""), "forwarded") << e.dump() << context(run);
  (void)relay_from;

  // A's game ends; B's watchdog closes B's emulator after the grace period.
  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(a_->stub_has(pa, "exit")) << context(run + " A");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(b_->logged("Opponent left the game. Closing emulator.")) << context(run + " B");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(eventually(
      [&] { return b_->log_text().find("terminate_emulator: terminated") != std::string::npos; },
      kWaitMs))
      << context(run + " B");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  a_->screenshot("run1-A-back-active.png");
  b_->screenshot("run1-B-back-active.png");
}

// force_relay on both sides, written into local storage where the page keeps
// its settings and reads it at each decision: neither side punches, both
// stubs aim at the relay, which carries GAME and ACK both ways.
TEST_F(Match, Run2ForcedRelay) {
  const std::string run = "run 2";
  for (Player* p : {a_, b_}) {
    auto r = p->run("localStorage.setItem('force_relay', 'true');");
    ASSERT_TRUE(r["ok"]) << r.dump();
  }
  const size_t from = lobby_->count(), relay_from = relay_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_and_accept(*a_, *b_, kFlycastGame, run));
  for (Player* p : {a_, b_})
    EXPECT_TRUE(p->logged("Direct connection disabled by setting. Launching through relay tunnel."))
        << context(run + " " + p->side);
  const std::string pa = a_->next_stub(), pb = b_->next_stub();
  ASSERT_FALSE(pa.empty()) << context(run + " A");
  ASSERT_FALSE(pb.empty()) << context(run + " B");
  for (auto [p, pid] : {std::pair{a_, pa}, std::pair{b_, pb}}) {
    const Json args = p->stub_args(pid);
    EXPECT_TRUE(contains(args, "network:server=127.0.0.2"))
        << args.dump() << context(run + " " + p->side);
    EXPECT_TRUE(contains(args, "network:GGPORemotePort=8001"))
        << args.dump() << context(run + " " + p->side);
    EXPECT_TRUE(p->stub_has(pid, "peer 127.0.0.2:8001"))
        << p->stub_record(pid) << context(run + " " + p->side);
  }
  // GAME and ACK of both stubs through the tunnel, told apart by their sizes.
  const std::string a_end = "127.0.0.1:6000", b_end = "127.0.0.1:6001";
  auto forwarded = [&](const std::string& src, const std::string& dst, size_t bytes) {
    return relay_->wait_for(
        [&](const Json& e) {
          return e.value("event", "") == "forwarded" && e.value("from", "") == src &&
                 e.value("to", "") == dst && e.value("bytes", 0u) == bytes;
        },
        relay_from, nullptr, 30000);
  };
  EXPECT_TRUE(forwarded(a_end, b_end, 5 + pa.size())) << "A's GAME" << context(run);
  EXPECT_TRUE(forwarded(b_end, a_end, 4 + pb.size())) << "B's ACK" << context(run);
  EXPECT_TRUE(forwarded(b_end, a_end, 5 + pb.size())) << "B's GAME" << context(run);
  EXPECT_TRUE(forwarded(a_end, b_end, 4 + pa.size())) << "A's ACK" << context(run);
  EXPECT_TRUE(status_sent(*a_, "in-game", from).is_object()) << context(run + " A");

  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  for (Player* p : {a_, b_}) {
    auto r = p->run("localStorage.setItem('force_relay', 'false');");
    ASSERT_TRUE(r["ok"]) << r.dump();
  }
}

// A Supermodel match: B waits while A picks the frame delay; A's host ignores
// the punched endpoint and takes the relay's port, B's guest aims at A.
TEST_F(Match, Run3SupermodelThroughTheFrameDelayDialog) {
  const std::string run = "run 3";
  for (Player* p : {a_, b_}) { // whatever an earlier run left behind
    auto r = p->run("localStorage.setItem('force_relay', 'false');");
    ASSERT_TRUE(r["ok"]) << r.dump();
  }
  const size_t from = lobby_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_and_accept(*a_, *b_, kSupermodelGame, run));
  EXPECT_TRUE(b_->toast("Waiting for Ann to select frame delay...")) << context(run + " B");
  b_->screenshot("run3-B-waiting-toast.png");
  ASSERT_TRUE(a_->until("document.querySelector('[data-testid=\"frame-delay-dialog\"]')"))
      << context(run + " A");
  auto field =
      a_->run("return document.querySelector('[data-testid=\"frame-delay-input\"]').value;");
  EXPECT_EQ(field["value"], "1") << field.dump();
  auto r = a_->run(R"JS(
    const i = document.querySelector('[data-testid="frame-delay-input"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '3');
    i.dispatchEvent(new Event('input', { bubbles: true }));
  )JS");
  ASSERT_TRUE(r["ok"]) << r.dump();
  ASSERT_TRUE(a_->until("!document.querySelector('[data-testid=\"frame-delay-start\"]').disabled"))
      << context(run + " A");
  a_->screenshot("run3-A-frame-delay-3.png");
  ASSERT_TRUE(a_->w->click("[data-testid=\"frame-delay-start\"]")["ok"]) << context(run + " A");
  EXPECT_TRUE(b_->no_toast("select frame delay")) << context(run + " B");

  const std::string pa = a_->next_stub(), pb = b_->next_stub();
  ASSERT_FALSE(pa.empty()) << context(run + " A");
  ASSERT_FALSE(pb.empty()) << context(run + " B");
  const Json aa = a_->stub_args(pa), ba = b_->stub_args(pb);
  const Json want_a = {"-netplay", "-delay=3",         "-source-port=6000", "-target-port=8001",
                       "-host",    "-ppc-frequency=0", "-true-hz"};
  const Json want_b = {"-netplay",
                       "-delay=3",
                       "-source-port=6001",
                       "-target-port=6000",
                       "-target-ip=127.0.0.1",
                       "-ppc-frequency=0",
                       "-true-hz"};
  for (const auto& s : want_a)
    EXPECT_TRUE(contains(aa, s)) << s << " " << aa.dump() << context(run + " A");
  for (const auto& s : want_b)
    EXPECT_TRUE(contains(ba, s)) << s << " " << ba.dump() << context(run + " B");
  ASSERT_TRUE(aa.is_array() && !aa.empty() && ba.is_array() && !ba.empty());
  EXPECT_EQ(fs::path(aa.back().get<std::string>()).filename(),
            std::string(kSupermodelGame) + ".zip");
  EXPECT_EQ(fs::path(ba.back().get<std::string>()).filename(),
            std::string(kSupermodelGame) + ".zip");
  EXPECT_TRUE(a_->stub_has(pa, "peer 127.0.0.1:6001"))
      << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(b_->stub_has(pb, "peer 127.0.0.1:6000"))
      << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "in-game", from).is_object()) << context(run + " A");

  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  a_->screenshot("run3-A-back-active.png");
}

// Both on Atmosphere against the test PDS: each writes its match record as
// the match begins; A's game writes a replay, which A uploads after the game
// and which reaches B's Replays tab through the live feed. B's emulator, ended
// by the watchdog, wrote no replay, so B uploads nothing.
TEST_F(Match, Run4AtmosphereMatchRecordsAndTheReplayUpload) {
  const std::string run = "run 4";
  ASSERT_EQ(accounts_.size(), 2u) << context(run);
  ASSERT_NO_FATAL_FAILURE(log_on_atmosphere(*a_, accounts_[0], run));
  ASSERT_NO_FATAL_FAILURE(log_on_atmosphere(*b_, accounts_[1], run));
  EXPECT_EQ(a_->name, "Alice") << context(run + " A"); // the profile records' display names
  EXPECT_EQ(b_->name, "Bob") << context(run + " B");
  ASSERT_NO_FATAL_FAILURE(both_listed(run, "run4"));

  // What A's emulator will have written when its game ends: a minute of frames.
  const std::string replay = replay_of(3600);
  const fs::path source = a_->stubs / "alice-game.flyr";
  write_file(source, replay);
  write_file(a_->stubs / "replay-source", source.string());

  std::string pa, pb;
  const std::string match = flycast_match(run, pa, pb);
  ASSERT_FALSE(match.empty()) << context(run);
  a_->screenshot("run4-A-in-game.png");
  b_->screenshot("run4-B-in-game.png");

  // One match record in each repository, the writer's own entry first.
  const Json version = a_->w->invoke("get_version")["value"];
  for (auto [me, other, mine] : {std::tuple{a_, b_, 1}, std::tuple{b_, a_, 2}}) {
    const std::string side = run + " " + me->side;
    Json records;
    EXPECT_TRUE(eventually(
        [&] {
          records = list_records(me->did, "app.mirel.lobby.match");
          return records.size() == 1;
        },
        kWaitMs))
        << records.dump() << context(side);
    if (records.size() != 1) continue;
    const Json v = records[0]["value"];
    EXPECT_EQ(v.value("matchUuid", ""), match) << v.dump() << context(side);
    EXPECT_EQ(v["client"]["version"], version) << v.dump() << context(side);
    const Json players = v.value("players", Json::array());
    ASSERT_EQ(players.size(), 2u) << v.dump() << context(side);
    EXPECT_EQ(Json::array({players[0]["uuid"], players[0]["did"], players[0]["playerNum"]}),
              Json::array({me->uuid, me->did, mine}))
        << v.dump() << context(side);
    EXPECT_EQ(Json::array({players[1]["uuid"], players[1]["did"], players[1]["playerNum"]}),
              Json::array({other->uuid, other->did, 3 - mine}))
        << v.dump() << context(side);
  }

  // A's game ends: its stub copies the replay into its replay folder, and A uploads it.
  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(a_->stub_has(pa, "exit")) << a_->stub_record(pa) << context(run + " A");
  const std::string record = a_->stub_record(pa);
  const size_t at = record.find("replay ");
  ASSERT_NE(at, std::string::npos) << record << context(run + " A");
  const fs::path written = record.substr(at + 7, record.find('\n', at) - at - 7);
  Json uploaded;
  EXPECT_TRUE(eventually(
      [&] {
        for (const auto& r : list_records(a_->did, "app.mirel.lobby.replay"))
          if (r["value"].value("matchUuid", "") == match) uploaded = r;
        return uploaded.is_object();
      },
      kWaitMs))
      << context(run + " A");
  ASSERT_TRUE(uploaded.is_object()) << context(run + " A");
  const Json v = uploaded["value"];
  EXPECT_EQ(v["playerNum"], 1) << v.dump() << context(run + " A");
  EXPECT_EQ(v["duration"], 3600) << v.dump() << context(run + " A");
  EXPECT_EQ(v["filename"], written.filename().string()) << v.dump() << context(run + " A");
  const Json opponents = v.value("opponents", Json::array());
  ASSERT_EQ(opponents.size(), 1u) << v.dump() << context(run + " A");
  EXPECT_EQ(
      Json::array({opponents[0]["did"], opponents[0]["displayName"], opponents[0]["playerNum"]}),
      Json::array({b_->did, "Bob", 2}))
      << v.dump() << context(run + " A");
  const std::string cid = v["replay"]["ref"].value("$link", "");
  EXPECT_EQ(http_get(pds_url_ + "/xrpc/com.atproto.sync.getBlob?did=" + a_->did + "&cid=" + cid),
            replay)
      << "the blob is not the replay file" << context(run + " A");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");

  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  // B is back in the lobby, so its game-closed handling (with its upload block) has run.
  EXPECT_EQ(list_records(b_->did, "app.mirel.lobby.replay"), Json::array()) << context(run + " B");
  a_->screenshot("run4-A-back-active.png");
  b_->screenshot("run4-B-back-active.png");
  fs::remove(a_->stubs / "replay-source");

  // The record reaches B's Replays tab through the live feed, with the profiles' names.
  const std::string uri = uploaded.value("uri", "");
  const std::string key = a_->did + ":" + uri.substr(uri.rfind('/') + 1);
  EXPECT_TRUE(feed_->wait_for([](const Json& e) {
    return e.value("event", "") == "stored" &&
           e.value("collection", "") == "app.mirel.lobby.replay";
  })) << context(run + " B");
  ASSERT_TRUE(b_->select_tab("[data-testid=\"tab-replays\"]"))
      << b_->last_click.dump() << context(run + " B");
  const std::string row = "[data-testid=\"replay-row\"][data-key=\"" + key + "\"]";
  ASSERT_TRUE(b_->until("document.querySelector(arguments[0])", Json::array({row})))
      << context(run + " B");
  auto cells = b_->run(R"JS(
    const row = document.querySelector(arguments[0]);
    const cell = (n) => row.querySelector(`[data-testid="replay-player-${n}"]`);
    return [cell(1).textContent.trim(), cell(2).textContent.trim(),
            cell(1).querySelectorAll('[data-testid="recorder"]').length,
            cell(2).querySelectorAll('[data-testid="recorder"]').length];
  )JS",
                       Json::array({row}));
  EXPECT_EQ(cells["value"], Json::array({"Alice", "Bob", 1, 0}))
      << cells.dump() << context(run + " B");
  b_->screenshot("run4-B-replays-tab.png");
  ASSERT_TRUE(b_->select_tab("[data-testid=\"tab-lobby\"]"))
      << b_->last_click.dump() << context(run + " B");
}

// A challenges B and a third player whom the fake lobby announced; the fake
// delivers B's accept and the third player's in one burst. One match is
// played, with B; the third player is sent `reject`, and A's relay socket is
// never rebound under the match (no port error).
TEST_F(Match, Run4bTwoAcceptsInOneBurst) {
  const std::string run = "run 4b";
  const std::string cid = "0190a1b2-0000-7000-8000-0000000000c3";
  const Json games = a_->run("return localStorage.getItem('games');")["value"];
  ASSERT_TRUE(games.is_string()) << games.dump() << context(run);
  const Json third = {{"uuid", cid},        {"player_name", "Cid"},  {"games", games},
                      {"status", "active"}, {"cxn_method", "relay"}, {"server", "127.0.0.2"},
                      {"port", "6002"}};
  ASSERT_TRUE(lobby_->send({{"cmd", "announce"}, {"player", third}})) << context(run);
  const size_t from = lobby_->count();
  ASSERT_NO_FATAL_FAILURE(challenge(*a_, cid, kFlycastGame, run));
  EXPECT_TRUE(wait_sent_frame(*lobby_, "request", from,
                              [&](const Json& f, const std::string& sender) {
                                return sender == a_->uuid && f.value("target_uuid", "") == cid;
                              })
                  .is_object())
      << context(run + " A");
  ASSERT_TRUE(lobby_->send(
      {{"cmd", "acceptAlongside"}, {"target", a_->uuid}, {"uuid", cid}, {"player_name", "Cid"}}))
      << context(run);

  std::string pa, pb;
  ASSERT_FALSE(flycast_match(run, pa, pb).empty()) << context(run);
  EXPECT_TRUE(wait_sent_frame(*lobby_, "reject", from,
                              [&](const Json& f, const std::string& sender) {
                                return sender == a_->uuid && f.value("uuid", "") == cid;
                              })
                  .is_object())
      << context(run + " A");
  EXPECT_TRUE(a_->logged("Declined Cid's acceptance: a match is being set up."))
      << context(run + " A");
  auto port_error = a_->run("return document.body.innerText.includes('Could not bind game port');");
  EXPECT_EQ(port_error["value"], false) << context(run + " A");
  a_->screenshot("run4b-A-in-game.png");

  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  ASSERT_TRUE(lobby_->send({{"cmd", "remove"}, {"uuid", cid}})) << context(run);
  EXPECT_TRUE(a_->until("!document.querySelector('[data-uuid=\"' + arguments[0] + '\"]')",
                        Json::array({cid})))
      << context(run + " A");
}

// B's emulator program is missing from its bundle: B's launch ends with its
// error toast and B back `active`; A's emulator, started, is closed by A's
// watchdog; nothing is left running.
TEST_F(Match, Run4cTheGuestCannotStartItsEmulator) {
  const std::string run = "run 4c";
  const fs::path program = b_->w->resource_dir() / kFlycastExe;
  ASSERT_TRUE(fs::remove(program)) << program << context(run);
  const size_t from = lobby_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_and_accept(*a_, *b_, kFlycastGame, run));
  const std::string text =
      "Could not start Flycast Mirel 7: program not found at " + program.string();
  EXPECT_TRUE(b_->toast(text)) << context(run + " B");
  EXPECT_TRUE(b_->logged(text)) << context(run + " B");
  b_->screenshot("run4c-B-could-not-start.png");
  EXPECT_TRUE(status_sent(*b_, "active", from).is_object()) << context(run + " B");

  const std::string pa = a_->next_stub();
  ASSERT_FALSE(pa.empty()) << context(run + " A");
  EXPECT_TRUE(a_->logged("Opponent left the game. Closing emulator.")) << context(run + " A");
  EXPECT_TRUE(a_->stub_has(pa, "terminated")) << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(status_sent(*a_, "active", from).is_object()) << context(run + " A");
  EXPECT_TRUE(eventually([&] { return !alive(pa); })) << context(run + " A");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(b_->stubs.path(), ec)) {
    if (e.path().extension() != ".args") continue;
    EXPECT_TRUE(b_->seen_stubs.count(e.path().stem().string()))
        << "B started " << e.path() << context(run + " B");
  }
  a_->screenshot("run4c-A-back-active.png");
  install_emulator_stub(b_->w->resource_dir(), MIREL_NETPLAY_STUB, {kFlycastExe});
}

// View Replay pressed on A during a match: refused with its text; nothing is
// started or announced, so B's stand-in keeps running until A's game ends.
TEST_F(Match, Run4dViewReplayDuringTheMatch) {
  const std::string run = "run 4d";
  std::string pa, pb;
  ASSERT_FALSE(flycast_match(run, pa, pb).empty()) << context(run);
  ASSERT_TRUE(a_->select_tab("[data-testid=\"tab-replays\"]"))
      << a_->last_click.dump() << context(run + " A");
  const std::string button = "[data-testid=\"replay-row\"] [data-testid=\"view-replay\"]";
  ASSERT_TRUE(
      a_->until("document.querySelector(arguments[0])?.disabled === true", Json::array({button})))
      << context(run + " A");
  a_->screenshot("run4d-A-view-replay-disabled.png");
  // A press that raced the button's disabling reaches the page's own refusal.
  const size_t from = lobby_->count();
  auto r = a_->run("document.querySelector(arguments[0]).disabled = false;", Json::array({button}));
  ASSERT_TRUE(r["ok"]) << r.dump();
  ASSERT_TRUE(a_->click(button)) << a_->last_click.dump() << context(run + " A");
  EXPECT_TRUE(a_->toast("A replay cannot be watched during a match.")) << context(run + " A");
  EXPECT_TRUE(a_->logged("A replay cannot be watched during a match.")) << context(run + " A");
  a_->screenshot("run4d-A-refused.png");
  std::this_thread::sleep_for(std::chrono::milliseconds(3000)); // B's grace period is 1 s
  EXPECT_FALSE(wait_sent_frame(*lobby_, "status", from, {}, 100).is_object())
      << context(run + " A");
  EXPECT_TRUE(alive(pb) && b_->stub_record(pb).find("terminated") == std::string::npos)
      << b_->stub_record(pb) << context(run + " B");
  ASSERT_TRUE(a_->select_tab("[data-testid=\"tab-lobby\"]"))
      << a_->last_click.dump() << context(run + " A");

  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
}

// The fake lobby ends B's connection without a close frame during a game:
// A's watchdog closes A's emulator; B loses the lobby but not its emulator.
TEST_F(Match, Run5TheOpponentDropsOutOfTheLobby) {
  const std::string run = "run 5";
  std::string pa, pb;
  ASSERT_FALSE(flycast_match(run, pa, pb).empty()) << context(run);
  const size_t end_from = lobby_->count();
  ASSERT_TRUE(lobby_->send({{"cmd", "drop"}, {"uuid", b_->uuid}})) << context(run + " B");
  // First the toast, which goes by itself after a few seconds.
  EXPECT_TRUE(b_->toast("Connection to lobby server was lost. Please try again later."))
      << context(run + " B");
  b_->screenshot("run5-B-lost-connection.png");

  EXPECT_TRUE(a_->logged("Opponent disconnected. Closing emulator.")) << context(run + " A");
  EXPECT_TRUE(a_->stub_has(pa, "terminated")) << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  a_->screenshot("run5-A-back-active.png");

  EXPECT_TRUE(alive(pb) && b_->stub_record(pb).find("terminated") == std::string::npos)
      << b_->stub_record(pb) << context(run + " B");
  write_file(b_->stubs / (pb + ".exit"), "");
  EXPECT_TRUE(b_->stub_has(pb, "exit")) << b_->stub_record(pb) << context(run + " B");
}

// Closing the lobby does not stop a running emulator.
TEST_F(Match, Run6ClosingTheWindowLeavesTheEmulatorRunning) {
  const std::string run = "run 6";
  const std::string bob = accounts_[1]["handle"];
  // B's settings screen is back with its Atmosphere fields; Log On resumes the stored session.
  ASSERT_TRUE(b_->until("document.querySelector('#app_password') && "
                        "document.querySelector('#app_password').value !== ''"
                        " && document.querySelector('[data-testid=\"log-on\"]')"))
      << context(run + " B");
  const int sessions = create_sessions(bob);
  const size_t from = lobby_->count();
  ASSERT_TRUE(b_->click("[data-testid=\"log-on\"]")) << context(run + " B");
  ASSERT_TRUE(
      player_sent(*b_, from, [&](const Json& f) { return f.value("identifier", "") == bob; })
          .is_object())
      << context(run + " B");
  ASSERT_TRUE(b_->until("document.querySelector('[data-testid=\"lobby-screen\"]')"))
      << context(run + " B");
  EXPECT_EQ(create_sessions(bob), sessions)
      << "B logged on anew instead of resuming its session" << context(run + " B");
  ASSERT_NO_FATAL_FAILURE(both_listed(run, "run6"));

  std::string pa, pb;
  ASSERT_FALSE(flycast_match(run, pa, pb).empty()) << context(run);
  a_->screenshot("run6-A-in-game.png");
  const size_t end_from = lobby_->count();
  a_->w->close_window();
  const int code = a_->w->wait_exit();
  a_->exited = true;
  EXPECT_EQ(code, 0) << context(run + " A");
  EXPECT_TRUE(alive(pa)) << a_->stub_record(pa) << context(run + " A");

  // A left the lobby with its program: B's watchdog closes B's emulator.
  EXPECT_TRUE(b_->logged("Opponent disconnected. Closing emulator.")) << context(run + " B");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  b_->screenshot("run6-B-back-active.png");

  // A's emulator outlived A's program and B's grace period; the test ends it.
  const std::string still = a_->stub_record(pa);
  EXPECT_TRUE(alive(pa) && still.find("exit") == std::string::npos &&
              still.find("terminated") == std::string::npos)
      << still << context(run + " A");
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(a_->stub_has(pa, "exit")) << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(eventually([&] { return !alive(pa); })) << context(run + " A");
}

} // namespace
} // namespace mirel::e2e
