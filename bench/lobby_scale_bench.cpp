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
// Both ends are Date.now() on one machine.
// The reference, in each run beside the program (alternating which goes
// first): a bare WebKitGTK window (bare_webview, nothing of ours) of the
// program's size whose page joins the same fake over the same loopback
// WebSocket and only parses the frames (JSON.parse each, count them). It is
// armed by a frame from the fake just before each burst and timed the same
// way: the frame after the count is reached; it sends that Date.now() back to
// the fake as a `bench-done` frame.
// Beside them, what drawing the rows costs in this WebKit: the same bare page
// with the front-end build's style sheets and the player list's markup as the
// program drew it after the first run's burst (captured from its page). It
// draws the list with the own row only, puts the other rows back on the frame
// that completes the burst, and is timed the same way.
// Prints medians of the runs (default 5, or the first argument) with the
// ratios. Needs a display (xvfb-run -a ...).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "median.hpp"
#include "node_fake.hpp"
#include "real_window.hpp"
#include "stored_player.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using mirel::bench::median;
using mirel::e2e::Json;
using mirel::e2e::NodeFake;
using mirel::e2e::RealWindow;
using mirel::e2e::spawn_process;
using mirel::e2e::wait_sent_frame;

namespace {

constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000a1";
constexpr int kPlayers = 1000;
constexpr int kMessages = 10000;
// The fake's synthetic players; the marker status lands on the first.
constexpr const char* kBurstPrefix = "0190ffff-0000-7000-8000-";
constexpr const char* kMarkerUuid = "0190ffff-0000-7000-8000-000000000000";
constexpr const char* kBareUuid = "0190a1b2-0000-7000-8000-0000000000fe";
constexpr int kBareWaitMs = 60000;

// The bare window's page. Client -> lobby: its `player` message once the
// socket opens, and {"type":"bench-done","at":<Date.now()>} once armed and
// done. Lobby -> client: {"type":"bench-arm","count":N} arms it for the next
// N frames. @HEAD@, @BODY@ and @ROWS@ are empty, empty and null, or for the
// rows: the style sheets, the list's place and the list's markup. The list
// is drawn at once without the other players' rows, as the program's was
// before the burst; those rows are put back when the first armed burst's
// last frame is parsed.
constexpr const char* kBarePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare lobby</title>@HEAD@</head><body>@BODY@<script>
let parsed = 0;
const rows = @ROWS@;
let rowsGoal = -1;
let putBack = () => {};
if (rows !== null) {
  const list = document.getElementById('list');
  list.innerHTML = rows;
  const others = [...list.querySelectorAll('tr[data-testid="player-row"]')].slice(1);
  if (others.length > 0) {
    const parent = others[0].parentNode;
    const anchor = others[others.length - 1].nextSibling;
    const markup = others.map((row) => row.outerHTML).join('');
    for (const row of others) row.remove();
    putBack = () => {
      const t = document.createElement('template');
      t.innerHTML = markup;
      parent.insertBefore(t.content, anchor);
    };
  }
}
const socket = new WebSocket('ws://127.0.0.1:8081');
socket.onopen = () => socket.send(JSON.stringify({ type: 'player', uuid: '@UUID@',
  player_name: 'Bare', games: '[]', status: 'active' }));
function arm(count) {
  const goal = parsed + count;
  if (rows !== null && rowsGoal < 0) rowsGoal = goal;
  const check = () => {
    if (parsed >= goal)
      requestAnimationFrame(() => socket.send(JSON.stringify({ type: 'bench-done', at: Date.now() })));
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}
socket.onmessage = (e) => {
  const frame = JSON.parse(e.data);
  parsed++;
  if (parsed === rowsGoal) putBack();
  if (frame.type === 'bench-arm') arm(frame.count);
};
</script></body></html>
)";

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

// One burst to the bare page: armed through the fake, then timed from the
// fake's stamp to the page's `bench-done`.
double bare_burst(NodeFake& lobby, const char* cmd, int count) {
  const Json arm_frame = {{"type", "bench-arm"}, {"count", count}};
  lobby.send({{"cmd", "send"}, {"uuid", kBareUuid}, {"text", arm_frame.dump()}});
  const size_t from = lobby.count();
  lobby.send({{"cmd", cmd}, {"count", count}});
  Json started;
  if (!lobby.wait_for([](const Json& e) { return e.value("event", "") == "burst"; }, from,
                      &started))
    return -1;
  const Json done = wait_sent_frame(lobby, "bench-done", from, {}, kBareWaitMs);
  if (!done.is_object() || !done["at"].is_number()) return -1;
  return done["at"].get<double>() - started["startedAt"].get<double>();
}

// The player list as the program drew it after a burst: its markup, the
// page's style sheets (paths in the front-end build) and the list's place.
struct DrawnList {
  std::string markup;
  std::vector<std::string> sheets;
  double left = 0, top = 0, width = 0, height = 0;
};

std::optional<DrawnList> capture_list(RealWindow& w) {
  auto r = w.run_async(
      "const body = document.querySelector('[data-testid=\"player-list-body\"]');"
      "if (!body) return '';"
      "const r = body.getBoundingClientRect();"
      "return JSON.stringify({ markup: body.outerHTML, rect: [r.left, r.top, r.width, r.height],"
      "  sheets: [...document.styleSheets].filter((s) => s.href).map((s) => new "
      "URL(s.href).pathname) });");
  if (r["ok"] != true || !r["value"].is_string() || r["value"].get<std::string>().empty())
    return std::nullopt;
  const Json j = Json::parse(r["value"].get<std::string>(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  DrawnList list;
  list.markup = j.value("markup", "");
  for (const Json& sheet : j.value("sheets", Json::array()))
    if (sheet.is_string()) list.sheets.push_back(sheet.get<std::string>());
  const Json rect = j.value("rect", Json::array());
  if (rect.size() != 4) return std::nullopt;
  list.left = rect[0].get<double>();
  list.top = rect[1].get<double>();
  list.width = rect[2].get<double>();
  list.height = rect[3].get<double>();
  return list;
}

void fill(std::string& page, const std::string& name, const std::string& text) {
  page.replace(page.find(name), name.size(), text);
}

// The bare page, plain or drawing `rows`; with rows, its folder reaches the
// front-end build's files under /_app, as the program's page does.
std::string bare_page(const fs::path& folder, const DrawnList* rows) {
  std::string page = kBarePage;
  fill(page, "@UUID@", kBareUuid);
  if (!rows) {
    fill(page, "@HEAD@", "");
    fill(page, "@BODY@", "");
    fill(page, "@ROWS@", "null");
    return page;
  }
  fs::create_directories(folder);
  fs::create_directory_symlink(fs::path(MIREL_FRONTEND_DIST) / "_app", folder / "_app");
  std::string head = "<script>document.documentElement.className = 'dark';</script>";
  for (const std::string& sheet : rows->sheets)
    head += "<link rel=\"stylesheet\" href=\"" + sheet + "\">";
  char place[200];
  std::snprintf(place, sizeof place,
                "<div id=\"list\" style=\"position:absolute;left:%.0fpx;top:%.0fpx;width:%.0fpx;"
                "height:%.0fpx;display:flex;flex-direction:column\"></div>",
                rows->left, rows->top, rows->width, rows->height);
  fill(page, "@HEAD@", head);
  fill(page, "@BODY@", place);
  // A JavaScript string in a script element: no "</" may end the element early.
  std::string markup = Json(rows->markup).dump();
  for (size_t at = markup.find("</"); at != std::string::npos; at = markup.find("</", at + 3))
    markup.replace(at, 2, "<\\/");
  fill(page, "@ROWS@", markup);
  return page;
}

struct Figures {
  double rendered = -1; // the 1,000 players
  double handled = -1;  // the 10,000 statuses
};

// The bare window against a fresh fake: both bursts; with `rows`, it draws
// them at the first burst's end.
std::optional<Figures> run_bare(const fs::path& root, const mirel::app::WindowConfig& window,
                                const DrawnList* rows) {
  NodeFake lobby;
  if (!lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) {
    std::fprintf(stderr, "the fake lobby did not start (port 8081 busy?)\n");
    return std::nullopt;
  }
  mirel::testing::write_file(root / "page/index.html", bare_page(root / "page", rows));
  const pid_t pid = spawn_process({MIREL_BARE_WEBVIEW, (root / "page").string(),
                                   std::to_string(static_cast<int>(window.width)),
                                   std::to_string(static_cast<int>(window.height))},
                                  mirel::e2e::xdg_env(root), root / "bare.log");
  Figures f;
  const bool joined = wait_sent_frame(lobby, "player", 0, {}, kBareWaitMs).is_object();
  if (joined) {
    f.rendered = bare_burst(lobby, "burst", kPlayers);
    f.handled = bare_burst(lobby, "statusBurst", kMessages);
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (!joined || f.rendered < 0 || f.handled < 0) {
    std::fprintf(stderr, "the bare window %s; its output:\n%s\n",
                 joined ? "did not see a burst" : "never joined the fake lobby",
                 mirel::testing::read_file(root / "bare.log").c_str());
    return std::nullopt;
  }
  return f;
}

// The program against a fresh fake: both bursts. `shot`: a PNG of its table
// after them (empty: none). `list`, unless null or already set: the player
// list as the first burst left it.
std::optional<Figures> run_ours(const fs::path& root, const char* shot,
                                std::optional<DrawnList>* list) {
  // The table draws only the rows in and near the view; it states the whole
  // list's length as aria-rowcount (the own row and every burst player).
  const std::string rows = "+(document.querySelector('[data-testid=\"player-list-body\"] "
                           "table')?.getAttribute('aria-rowcount') ?? 0)";
  const std::string marker = std::string("!!document.querySelector('[data-uuid=\"") + kMarkerUuid +
                             "\"] [data-testid=\"opponent\"]')";
  NodeFake lobby;
  if (!lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) {
    std::fprintf(stderr, "the fake lobby did not start (port 8081 busy?)\n");
    return std::nullopt;
  }
  Json games = Json::array();
  for (const char* g : {"game00", "game03", "game07", "game12", "game21"}) {
    const int n = std::atoi(g + 4);
    games.push_back({{"label", g},
                     {"value", g},
                     {"hash", pool_game_hash(g)},
                     {"emulator", n % 2 == 0 ? "flycast" : "supermodel"}});
  }
  mirel::bench::store_player(root, kUuid, games);
  RealWindow::Options o;
  o.root = root;
  o.env["MIREL_LOBBY_SERVER"] = "localhost";
  auto w = RealWindow::start(std::move(o));
  if (!w) {
    std::fprintf(stderr, "the program did not start: %s\n", RealWindow::last_error().c_str());
    return std::nullopt;
  }
  const std::string own =
      std::string("document.querySelector('[data-testid=\"player-row\"][data-uuid=\"") + kUuid +
      "\"]')";
  if (!page_true(*w, own)) {
    std::fprintf(stderr,
                 "the page never listed its own player in the lobby; the program's log:\n%s\n",
                 mirel::testing::read_file(root / "program.log").c_str());
    return std::nullopt;
  }
  // All rows listed, and the first burst player's row (in sight) drawn with its badges.
  const std::string drawn = std::string("document.querySelector('[data-uuid=\"") + kMarkerUuid +
                            "\"] [data-testid=\"player-games\"] [data-kind]')";
  Figures f;
  f.rendered = burst(lobby, *w, "burst", kPlayers,
                     rows + " >= " + std::to_string(kPlayers + 1) + " && " + drawn);
  if (list && !*list && f.rendered >= 0) *list = capture_list(*w);
  f.handled = burst(lobby, *w, "statusBurst", kMessages, marker);
  if (shot && *shot) w->screenshot(shot);
  w->close_window();
  w->wait_exit();
  if (f.rendered < 0 || f.handled < 0) {
    std::fprintf(stderr, "a burst was not seen in the page\n");
    return std::nullopt;
  }
  return f;
}

double ratio(double ours, double bare) { return bare > 0 ? ours / bare : 0; }

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* shots = std::getenv("MIREL_BENCH_SCREENSHOT"); // a PNG of the first run's table
  const mirel::app::WindowConfig window = mirel::app::make_config().window;
  enum Who { kOurs, kBare, kRows };
  const char* const names[] = {"program", "bare", "bare drawing the rows"};
  const char* const folders[] = {"-ours", "-bare", "-rows"};
  std::vector<double> rendered[3], handled[3];
  std::optional<DrawnList> drawn; // from the program's first run, which comes first
  for (int run = 0; run < runs; ++run) {
    // Rotate which goes first, so none always finds the caches warmed by
    // the others.
    for (int turn = 0; turn < 3; ++turn) {
      const Who who = static_cast<Who>((run + turn) % 3);
      if (who == kRows && !drawn) continue;
      const fs::path root =
          fs::temp_directory_path() / ("mirel-scale-" + std::to_string(getpid()) + folders[who]);
      fs::remove_all(root);
      const auto f = who == kOurs ? run_ours(root, run == 0 ? shots : nullptr, &drawn)
                                  : run_bare(root, window, who == kRows ? &*drawn : nullptr);
      fs::remove_all(root);
      if (!f) {
        std::fprintf(stderr, "run %d failed (%s)\n", run + 1, names[who]);
        return 1;
      }
      rendered[who].push_back(f->rendered);
      handled[who].push_back(f->handled);
      std::fprintf(stderr, "run %d %s: %.0f ms, %.0f ms\n", run + 1, names[who], f->rendered,
                   f->handled);
    }
  }
  const double r = median(rendered[kOurs]), br = median(rendered[kBare]);
  const double h = median(handled[kOurs]), bh = median(handled[kBare]);
  std::printf(
      "1,000 players drawn: %.0f ms vs bare delivery %.0f ms = %.2fx (floor 1.3x, aim 1.1x)\n", r,
      br, ratio(r, br));
  if (!rendered[kRows].empty()) {
    const double rr = median(rendered[kRows]);
    std::printf(
        "  the bare page drawing the same rows' markup: %.0f ms = %.2fx of the bare delivery;"
        " the program: %.2fx of it\n",
        rr, ratio(rr, br), ratio(r, rr));
  } else {
    std::fprintf(stderr, "the program's player list could not be read: no rows reference\n");
  }
  std::printf("10,000 statuses handled: %.0f ms vs bare delivery %.0f ms = %.2fx (floor 1.15x, aim "
              "1.05x)\n",
              h, bh, ratio(h, bh));
  return 0;
}
