// Lobby scale: the real window, logged on with a stored player and a game,
// joined to the fake lobby on 127.0.0.1:8081 (localhost profile). Each run
// starts a fresh fake and program, then
//   - burst 1,000 synthetic players: from the fake's "started sending" stamp
//     to the frame after the player table lists all 1,000 players and the first
//     of them, in sight, is drawn with its badges;
//   - 10,000 status messages over them: from the stamp to the frame after the
//     last (marker) status is drawn in its row: the first burst player goes
//     in-game against the second, and its row shows that opponent.
// The own player owns five of the fake's pool games with their usual dumps,
// so rows have owned badges and open Challenge buttons as in a real lobby.
// Both ends are Date.now() on one machine. Prints medians of the runs
// (default 5, or the first argument). Needs a display (xvfb-run -a ...).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "median.hpp"
#include "node_fake.hpp"
#include "real_window.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using mirel::bench::median;
using mirel::e2e::Json;
using mirel::e2e::NodeFake;
using mirel::e2e::RealWindow;

namespace {

constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000a1";
constexpr int kPlayers = 1000;
constexpr int kMessages = 10000;
// The fake's synthetic players; the marker status lands on the first.
constexpr const char* kBurstPrefix = "0190ffff-0000-7000-8000-";
constexpr const char* kMarkerUuid = "0190ffff-0000-7000-8000-000000000000";

// The fake lobby's usual dump of a pool game: FNV-1a 64 of its label, 16 hex digits.
std::string pool_game_hash(const std::string& label) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : label)
    h = (h ^ c) * 0x100000001b3ULL;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool page_true(RealWindow& w, const std::string& expr, int tries = 300) {
  for (int i = 0; i < tries; ++i) {
    auto r = w.run_async("return !!(" + expr + ");");
    if (r["ok"] == true && r["value"] == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Arms a per-frame check in the page: once `cond` holds, the next frame's
// Date.now() goes to window.__benchDone.
void arm(RealWindow& w, const std::string& cond) {
  w.run_async("window.__benchDone = 0;"
              "const check = () => { if (" +
              cond +
              ") requestAnimationFrame(() => { window.__benchDone = Date.now(); });"
              " else requestAnimationFrame(check); };"
              "requestAnimationFrame(check);");
}

double wait_done(RealWindow& w) {
  for (int i = 0; i < 600; ++i) {
    auto r = w.run_async("return window.__benchDone;");
    if (r["ok"] == true && r["value"].is_number() && r["value"].get<double>() > 0)
      return r["value"].get<double>();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

double burst(NodeFake& lobby, RealWindow& w, const char* cmd, int count, const std::string& cond) {
  arm(w, cond);
  const size_t from = lobby.count();
  lobby.send({{"cmd", cmd}, {"count", count}});
  Json started;
  if (!lobby.wait_for([](const Json& e) { return e.value("event", "") == "burst"; }, from,
                      &started))
    return -1;
  const double done = wait_done(w);
  if (done <= 0) return -1;
  return done - started["startedAt"].get<double>();
}

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* shots = std::getenv("MIREL_BENCH_SCREENSHOT"); // a PNG of the first run's table
  std::vector<double> rendered, handled;
  // The table draws only the rows in and near the view; it states the whole
  // list's length as aria-rowcount (the own row and every burst player).
  const std::string rows = "+(document.querySelector('[data-testid=\"player-list-body\"] "
                           "table')?.getAttribute('aria-rowcount') ?? 0)";
  const std::string marker = std::string("!!document.querySelector('[data-uuid=\"") + kMarkerUuid +
                             "\"] [data-testid=\"opponent\"]')";
  for (int run = 0; run < runs; ++run) {
    NodeFake lobby;
    if (!lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) {
      std::fprintf(stderr, "the fake lobby did not start (port 8081 busy?)\n");
      return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("mirel-scale-" + std::to_string(getpid()));
    fs::remove_all(root);
    Json games = Json::array();
    for (const char* g : {"game00", "game03", "game07", "game12", "game21"}) {
      const int n = std::atoi(g + 4);
      games.push_back({{"label", g},
                       {"value", g},
                       {"hash", pool_game_hash(g)},
                       {"emulator", n % 2 == 0 ? "flycast" : "supermodel"}});
    }
    const Json settings = {{"uuid", kUuid},
                           {"login_method", "gravatar"},
                           {"player_name", "Ada"},
                           {"games", games.dump()},
                           {"port", "6000"},
                           {"server", "127.0.0.2"},
                           {"enable_replay_upload", "false"}};
    mirel::testing::write_file(root / "data/app.mirel.lobby/settings.json", settings.dump());
    RealWindow::Options o;
    o.root = root;
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    auto w = RealWindow::start(std::move(o));
    if (!w) {
      std::fprintf(stderr, "the program did not start: %s\n", RealWindow::last_error().c_str());
      return 1;
    }
    const std::string own =
        std::string("document.querySelector('[data-testid=\"player-row\"][data-uuid=\"") + kUuid +
        "\"]')";
    if (!page_true(*w, own)) {
      std::fprintf(stderr, "the page never listed its own player in the lobby\n");
      return 1;
    }
    // All rows listed, and the first burst player's row (in sight) drawn with its badges.
    const std::string drawn = std::string("document.querySelector('[data-uuid=\"") + kMarkerUuid +
                              "\"] [data-testid=\"player-games\"] [data-kind]')";
    const double r = burst(lobby, *w, "burst", kPlayers,
                           rows + " >= " + std::to_string(kPlayers + 1) + " && " + drawn);
    const double h = burst(lobby, *w, "statusBurst", kMessages, marker);
    if (r < 0 || h < 0) {
      std::fprintf(stderr, "run %d: a burst was not seen in the page\n", run + 1);
      return 1;
    }
    rendered.push_back(r);
    handled.push_back(h);
    std::fprintf(stderr, "run %d: %.0f ms, %.0f ms\n", run + 1, r, h);
    if (run == 0 && shots && *shots) w->screenshot(shots);
    w->close_window();
    w->wait_exit();
    w.reset();
    fs::remove_all(root);
  }
  std::printf("1,000 players rendered: %.0f ms (floor 100 ms, aim 50 ms)\n", median(rendered));
  std::printf("10,000 lobby messages handled: %.0f ms (floor 200 ms, aim 100 ms)\n",
              median(handled));
  return 0;
}
