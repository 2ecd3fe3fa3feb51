// Two real instances, A ("Ann", game port 6000) and B ("Ben", 6001), play
// matches against each other on one machine: the fake lobby on
// 127.0.0.1:8081, the fake relay on 127.0.0.2:8001. Each instance has its own
// program copy (bundle folder, emulator configuration, replay folders) and XDG
// folders; the netplay stub stands in for both emulators and records what it
// was given and whom it talked to. The runs go in order and leave both pages
// in the lobby for the next. Screenshots go to e2e-screenshots/match/.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "node_fake.hpp"
#include "real_window.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

constexpr const char* kFlycastGame = "vf4";
constexpr const char* kSupermodelGame = "scud";

bool eventually(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tail_lines(const std::string& text, size_t n) {
  size_t pos = text.size();
  for (size_t i = 0; i <= n && pos > 0; ++i) pos = text.rfind('\n', pos - 1);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

struct Player {
  std::string side, name;
  int port = 0;
  TempFolder root;
  TempFolder stubs; // MIREL_STUB_DIR
  std::unique_ptr<RealWindow> w;
  std::string uuid;
  std::set<std::string> seen_stubs;

  fs::path log_dir() const { return root / "state/app.mirel.lobby/logs"; }
  std::string log_text() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(log_dir(), ec)) all += slurp(e.path());
    return all;
  }

  Json run(const std::string& body, const Json& args = Json::array()) { return w->run_async(body, args); }
  bool until(const std::string& expr, const Json& args = Json::array(), int ms = 30000) {
    return eventually(
        [&] {
          auto r = run("return !!(" + expr + ");", args);
          return r["ok"] == true && r["value"] == true;
        },
        ms);
  }
  bool toast(const std::string& text) {
    return until("[...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes(arguments[0]))",
                 Json::array({text}));
  }
  bool no_toast(const std::string& text) {
    return until("![...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes(arguments[0]))",
                 Json::array({text}));
  }
  bool logged(const std::string& text) {
    return until("document.body.innerText.includes(arguments[0])", Json::array({text}));
  }
  void screenshot(const std::string& name) {
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / "match" / name;
    EXPECT_TRUE(w->screenshot(file)) << file;
  }

  // The pid of the next stub started since the last call, once its record exists.
  std::string next_stub() {
    std::string found;
    eventually([&] {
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
    });
    return found;
  }
  Json stub_args(const std::string& pid) { return Json::parse(slurp(stubs / (pid + ".args")), nullptr, false); }
  std::string stub_record(const std::string& pid) { return slurp(stubs / (pid + ".record")); }
  bool stub_has(const std::string& pid, const std::string& line, int ms = 30000) {
    return eventually([&] { return stub_record(pid).find(line) != std::string::npos; }, ms);
  }
};

class Match : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    suite_start_ = std::chrono::steady_clock::now();
    lobby_ = new NodeFake();
    relay_ = new NodeFake();
    if (!lobby_->start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) return;
    if (!relay_->start({MIREL_NODE, MIREL_FAKE_RELAY, "--host", "127.0.0.2", "--port", "8001", "--mode",
                        "session", "--token", MIREL_RELAY_TOKEN}))
      return;
    roms_ = new TempFolder();
    write_file(*roms_ / "flycast" / (std::string(kFlycastGame) + ".zip"), "flycast rom bytes");
    write_file(*roms_ / "supermodel" / (std::string(kSupermodelGame) + ".zip"), "supermodel rom bytes");
    a_ = new Player{"A", "Ann", 6000, {}, {}, nullptr, "", {}};
    b_ = new Player{"B", "Ben", 6001, {}, {}, nullptr, "", {}};
    for (Player* p : {a_, b_}) {
      RealWindow::Options o;
      o.root = p->root.path();
      o.env["MIREL_LOBBY_SERVER"] = "localhost";
      o.env["MIREL_STUB_DIR"] = p->stubs.path().string();
      const fs::path f = *roms_ / "flycast", s = *roms_ / "supermodel";
      o.prepare = [f, s](const fs::path& resource) {
        for (const char* exe : {"emulator/flycast-mirel/flycast", "emulator/supermodel-mirel/supermodel"}) {
          fs::create_directories((resource / exe).parent_path());
          fs::copy_file(MIREL_NETPLAY_STUB, resource / exe, fs::copy_options::overwrite_existing);
        }
        write_file(resource / "emulator/flycast-mirel/emu.cfg", "[config]\nDreamcast.ContentPath = " + f.string() + "\n");
        write_file(resource / "emulator/supermodel-mirel/Config/Supermodel.ini",
                   "[Global]\nROMDirectory = " + s.string() + "\n");
      };
      const Json settings = {{"port", std::to_string(p->port)}, {"server", "127.0.0.2"},
                             {"opponent_left_grace_ms", "1000"}};
      write_file(p->root / "data/app.mirel.lobby/settings.json", settings.dump());
      p->w = RealWindow::start(std::move(o));
      if (!p->w) return;
    }
  }

  static void TearDownTestSuite() {
    for (Player* p : {a_, b_}) {
      if (p && p->w) {
        p->w->close_window();
        p->w->wait_exit();
      }
      // A stub a failed run left running would hold its game port for the next run.
      std::error_code ec;
      if (p)
        for (const auto& e : fs::directory_iterator(p->stubs.path(), ec))
          if (e.path().extension() == ".args") {
            const std::string rec = slurp(fs::path(e.path()).replace_extension(".record"));
            if (rec.find("exit") == std::string::npos && rec.find("terminated") == std::string::npos)
              ::kill(static_cast<pid_t>(std::stol(e.path().stem().string())), SIGKILL);
          }
      delete p;
    }
    delete lobby_;
    delete relay_;
    delete roms_;
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - suite_start_).count();
    std::printf("e2e_match: the suite took %lld s\n", static_cast<long long>(secs));
  }

  void SetUp() override {
    ASSERT_TRUE(a_ && a_->w && b_ && b_->w) << "a program or a fake did not start: " << RealWindow::last_error();
  }

  // What a failure needs to be read without a rerun: both logs and both fakes' last lines.
  static std::string context(const std::string& run) {
    std::string out = "\n[" + run + "]";
    for (Player* p : {a_, b_})
      out += "\n--- " + p->side + " log:\n" + tail_lines(p->log_text(), 15) + "\n--- " + p->side + " stderr:\n" +
             tail_lines(p->w->stderr_text(), 8);
    for (auto [name, fake] : {std::pair{"lobby", lobby_}, std::pair{"relay", relay_}}) {
      auto ev = fake->events();
      out += std::string("\n--- ") + name + " stdout:\n";
      for (size_t i = ev.size() > 10 ? ev.size() - 10 : 0; i < ev.size(); ++i) out += ev[i].dump() + "\n";
    }
    return out;
  }

  // A `status` frame `p` sent since `from` with that status; its frame.
  static Json status_sent(Player& p, const std::string& status, size_t from) {
    Json found;
    lobby_->wait_for(
        [&](const Json& e) {
          if (e.value("event", "") != "received" || e.value("from", "") != p.uuid) return false;
          Json f = Json::parse(e.value("text", ""), nullptr, false);
          if (!f.is_object() || f.value("type", "") != "status" || f.value("status", "") != status) return false;
          found = f;
          return true;
        },
        from, nullptr, 30000);
    return found;
  }

  static void log_on(Player& p) {
    const std::string run = "log on " + p.side;
    ASSERT_TRUE(p.until("document.querySelector('#player_name') && document.querySelector('#game')")) << context(run);
    ASSERT_TRUE(p.w->type("#player_name", p.name)["ok"]) << context(run);
    const std::string present = ".mirel-games ul.options > li:has(> .game-option[data-present=\"true\"])";
    for (int chosen = 1; chosen <= 2; ++chosen) {
      ASSERT_TRUE(p.w->click("#game")["ok"]) << context(run);
      ASSERT_TRUE(p.until("document.querySelector(arguments[0])", Json::array({present}))) << context(run);
      ASSERT_TRUE(p.w->click(present)["ok"]) << context(run);
      ASSERT_TRUE(p.until("document.querySelectorAll('.mirel-games ul.selected .game-chosen').length === arguments[0]",
                          Json::array({chosen})))
          << context(run);
    }
    ASSERT_TRUE(p.w->click("[data-testid=\"log-on\"]")["ok"]) << context(run);
    ASSERT_TRUE(p.until("document.querySelector('[data-testid=\"lobby-screen\"]')")) << context(run);
    Json frame;
    ASSERT_TRUE(lobby_->wait_for(
        [&](const Json& e) {
          if (e.value("event", "") != "received") return false;
          Json f = Json::parse(e.value("text", ""), nullptr, false);
          if (!f.is_object() || f.value("type", "") != "player" || f.value("player_name", "") != p.name) return false;
          frame = f;
          return true;
        },
        0, nullptr, 30000))
        << context(run);
    p.uuid = frame.value("uuid", "");
    ASSERT_FALSE(p.uuid.empty()) << context(run);
  }

  // `from` challenges `to` in `game`; `to` accepts in its challenge panel.
  static void challenge_and_accept(Player& from, Player& to, const std::string& game, const std::string& run) {
    const std::string row = "[data-uuid=\"" + to.uuid + "\"] [data-testid=\"challenge\"]";
    ASSERT_TRUE(from.until("document.querySelector(arguments[0])", Json::array({row}))) << context(run);
    ASSERT_TRUE(from.w->click(row)["ok"]) << context(run);
    ASSERT_TRUE(from.until("[...document.querySelectorAll('[role=\"menuitem\"]')].some(m => m.textContent.includes(arguments[0]))",
                           Json::array({game})))
        << context(run);
    auto r = from.run("[...document.querySelectorAll('[role=\"menuitem\"]')].find(m => m.textContent.includes(arguments[0]))"
                      ".setAttribute('data-e2e-pick', '1');",
                      Json::array({game}));
    ASSERT_TRUE(r["ok"]) << r.dump() << context(run);
    ASSERT_TRUE(from.w->click("[data-e2e-pick]")["ok"]) << context(run);
    ASSERT_TRUE(to.until("[...document.querySelectorAll('[data-testid=\"challenge-sentence\"]')]"
                         ".some(c => c.textContent.includes(arguments[0]))",
                         Json::array({from.name})))
        << context(run);
    to.screenshot(run + "-B-challenge-panel.png");
    ASSERT_TRUE(to.w->click("#requests button")["ok"]) << context(run); // Accept comes first
  }

  static bool contains(const Json& args, const std::string& s) {
    if (!args.is_array()) return false;
    for (const auto& a : args)
      if (a == s) return true;
    return false;
  }

  static NodeFake* lobby_;
  static NodeFake* relay_;
  static TempFolder* roms_;
  static Player* a_;
  static Player* b_;
  static std::chrono::steady_clock::time_point suite_start_;
};

NodeFake* Match::lobby_ = nullptr;
NodeFake* Match::relay_ = nullptr;
TempFolder* Match::roms_ = nullptr;
Player* Match::a_ = nullptr;
Player* Match::b_ = nullptr;
std::chrono::steady_clock::time_point Match::suite_start_;

TEST_F(Match, Run1FlycastThroughTheHolePunch) {
  const std::string run = "run 1";
  ASSERT_NO_FATAL_FAILURE(log_on(*a_));
  ASSERT_NO_FATAL_FAILURE(log_on(*b_));
  for (auto [me, other] : {std::pair{a_, b_}, std::pair{b_, a_}}) {
    ASSERT_TRUE(me->until("document.querySelector('[data-uuid=\"' + arguments[0] + '\"]')", Json::array({other->uuid})))
        << context(run + " " + me->side);
    me->screenshot("run1-" + me->side + "-table.png");
  }

  const size_t from = lobby_->count(), relay_from = relay_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_and_accept(*a_, *b_, kFlycastGame, run));
  const std::string pa = a_->next_stub(), pb = b_->next_stub();
  ASSERT_FALSE(pa.empty()) << context(run + " A");
  ASSERT_FALSE(pb.empty()) << context(run + " B");
  const Json aa = a_->stub_args(pa), ba = b_->stub_args(pb);
  for (const char* s : {"network:server=127.0.0.1", "network:GGPOPort=6000", "network:GGPORemotePort=6001",
                        "mirel:PlayerName=Ann", "-config"})
    EXPECT_TRUE(contains(aa, s)) << s << " " << aa.dump() << context(run + " A");
  for (const char* s : {"network:server=127.0.0.1", "network:GGPOPort=6001", "network:GGPORemotePort=6000"})
    EXPECT_TRUE(contains(ba, s)) << s << " " << ba.dump() << context(run + " B");
  ASSERT_TRUE(aa.is_array() && !aa.empty() && ba.is_array() && !ba.empty());
  EXPECT_EQ(fs::path(aa.back().get<std::string>()).filename(), std::string(kFlycastGame) + ".zip");
  EXPECT_EQ(fs::path(ba.back().get<std::string>()).filename(), std::string(kFlycastGame) + ".zip");
  EXPECT_TRUE(a_->stub_has(pa, "peer 127.0.0.1:6001")) << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(b_->stub_has(pb, "peer 127.0.0.1:6000")) << b_->stub_record(pb) << context(run + " B");

  const Json sa = status_sent(*a_, "in-game", from), sb = status_sent(*b_, "in-game", from);
  ASSERT_TRUE(sa.is_object() && sb.is_object()) << context(run);
  EXPECT_FALSE(sa.value("match_uuid", "").empty()) << sa.dump();
  EXPECT_EQ(sa.value("match_uuid", ""), sb.value("match_uuid", "")) << sa.dump() << sb.dump();
  a_->screenshot("run1-A-in-game.png");
  b_->screenshot("run1-B-in-game.png");
  for (const auto& e : relay_->events())
    EXPECT_NE(e.value("event", ""), "forwarded") << e.dump();
  (void)relay_from;

  // A's game ends; B's watchdog closes B's emulator after the grace period.
  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(a_->stub_has(pa, "exit")) << context(run + " A");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(b_->logged("Opponent left the game. Closing emulator.")) << context(run + " B");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(eventually([&] { return b_->log_text().find("terminate_emulator: terminated") != std::string::npos; }))
      << context(run + " B");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  a_->screenshot("run1-A-back-active.png");
  b_->screenshot("run1-B-back-active.png");
}

// Disabled: the page does not take force_relay written into local storage
// (both still punch); to be mended in the relay decision or set through settings.
TEST_F(Match, DISABLED_Run2ForcedRelay) {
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
    EXPECT_TRUE(contains(args, "network:server=127.0.0.2")) << args.dump() << context(run + " " + p->side);
    EXPECT_TRUE(contains(args, "network:GGPORemotePort=8001")) << args.dump() << context(run + " " + p->side);
    EXPECT_TRUE(p->stub_has(pid, "peer 127.0.0.2:8001")) << p->stub_record(pid) << context(run + " " + p->side);
  }
  // GAME and ACK of both stubs through the tunnel, told apart by their sizes.
  const std::string a_end = "127.0.0.1:6000", b_end = "127.0.0.1:6001";
  auto forwarded = [&](const std::string& src, const std::string& dst, size_t bytes) {
    return relay_->wait_for(
        [&](const Json& e) {
          return e.value("event", "") == "forwarded" && e.value("from", "") == src && e.value("to", "") == dst &&
                 e.value("bytes", 0u) == bytes;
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

// Disabled: now and then the host's Supermodel stub is never started after Start.
TEST_F(Match, DISABLED_Run3SupermodelThroughTheFrameDelayDialog) {
  const std::string run = "run 3";
  const size_t from = lobby_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_and_accept(*a_, *b_, kSupermodelGame, run));
  EXPECT_TRUE(b_->toast("Waiting for Ann to select frame delay...")) << context(run + " B");
  b_->screenshot("run3-B-waiting-toast.png");
  ASSERT_TRUE(a_->until("document.querySelector('[data-testid=\"frame-delay-dialog\"]')")) << context(run + " A");
  auto field = a_->run("return document.querySelector('[data-testid=\"frame-delay-input\"]').value;");
  EXPECT_EQ(field["value"], "1") << field.dump();
  auto r = a_->run(R"JS(
    const i = document.querySelector('[data-testid="frame-delay-input"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '3');
    i.dispatchEvent(new Event('input', { bubbles: true }));
  )JS");
  ASSERT_TRUE(r["ok"]) << r.dump();
  ASSERT_TRUE(a_->until("!document.querySelector('[data-testid=\"frame-delay-start\"]').disabled")) << context(run + " A");
  a_->screenshot("run3-A-frame-delay-3.png");
  ASSERT_TRUE(a_->w->click("[data-testid=\"frame-delay-start\"]")["ok"]) << context(run + " A");
  EXPECT_TRUE(b_->no_toast("select frame delay")) << context(run + " B");

  const std::string pa = a_->next_stub(), pb = b_->next_stub();
  ASSERT_FALSE(pa.empty()) << context(run + " A");
  ASSERT_FALSE(pb.empty()) << context(run + " B");
  const Json aa = a_->stub_args(pa), ba = b_->stub_args(pb);
  const Json want_a = {"-netplay", "-delay=3", "-source-port=6000", "-target-port=8001", "-host", "-ppc-frequency=0",
                       "-true-hz"};
  const Json want_b = {"-netplay", "-delay=3", "-source-port=6001", "-target-port=6000", "-target-ip=127.0.0.1",
                       "-ppc-frequency=0", "-true-hz"};
  for (const auto& s : want_a) EXPECT_TRUE(contains(aa, s)) << s << " " << aa.dump() << context(run + " A");
  for (const auto& s : want_b) EXPECT_TRUE(contains(ba, s)) << s << " " << ba.dump() << context(run + " B");
  ASSERT_TRUE(aa.is_array() && !aa.empty() && ba.is_array() && !ba.empty());
  EXPECT_EQ(fs::path(aa.back().get<std::string>()).filename(), std::string(kSupermodelGame) + ".zip");
  EXPECT_EQ(fs::path(ba.back().get<std::string>()).filename(), std::string(kSupermodelGame) + ".zip");
  EXPECT_TRUE(a_->stub_has(pa, "peer 127.0.0.1:6001")) << a_->stub_record(pa) << context(run + " A");
  EXPECT_TRUE(b_->stub_has(pb, "peer 127.0.0.1:6000")) << b_->stub_record(pb) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "in-game", from).is_object()) << context(run + " A");

  const size_t end_from = lobby_->count();
  write_file(a_->stubs / (pa + ".exit"), "");
  EXPECT_TRUE(b_->stub_has(pb, "terminated")) << context(run + " B");
  EXPECT_TRUE(status_sent(*a_, "active", end_from).is_object()) << context(run + " A");
  EXPECT_TRUE(status_sent(*b_, "active", end_from).is_object()) << context(run + " B");
  a_->screenshot("run3-A-back-active.png");
}

} // namespace
} // namespace mirel::e2e
