// The real window against outside servers that attack it on loopback: the
// fake lobby on 127.0.0.1:8081 in its hostile modes (players with 1 MB game
// lists, then removed; 10,000 challenge requests), a relay on 127.0.0.2:8001
// played by the test itself (500 junk replies to a registration), a flood of
// datagrams at the game port 6000, and a replay service on 127.0.0.1:8090
// that trickles its first page. Throughout a flood a bridge call is sent every
// 0.5 s and must be answered within 1 s, and once the flood has ended the web
// process's resident memory must come back within 200 MB of where it started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "node_fake.hpp"
#include "real_window.hpp"
#include "resource_folder.hpp"
#include "support/temp_folder.hpp"

namespace mirel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using mirel::testing::TempFolder;
using mirel::testing::write_file;

constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000a1";
constexpr const char* kPia = "0190a1b2-0000-7000-8000-0000000000b2";
constexpr const char* kGame = "scud";
constexpr long kRssSlackKb = 200 * 1024;
constexpr int kProbeLimitMs = 1000;

// The resident memory (kB) of the program's web process, 0 when not found.
long web_process_rss_kb(pid_t program) {
  std::vector<pid_t> todo{program};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKitWebProces", 0) == 0) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
      return 0;
    }
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;)
        todo.push_back(child);
    }
  }
  return 0;
}

// A UDP socket of the test on a fixed loopback address.
class TestSocket {
public:
  TestSocket(const char* ip, uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at = address(ip, port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    timeval tv{0, 200 * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~TestSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  static sockaddr_in address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
  }
  // One datagram (its text and sender) or nothing within 200 ms.
  bool receive(std::string& text, sockaddr_in& from) {
    char buf[2048];
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    text.assign(buf, static_cast<size_t>(n));
    return true;
  }
  void send(const std::string& text, const sockaddr_in& to) {
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

private:
  int fd_;
  bool bound_ = false;
};

class HostileServers : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    lobby_ = new NodeFake();
    if (!lobby_->start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) return;
    root_ = new TempFolder();
    const fs::path roms = root_->path() / "supermodel roms";
    write_file(roms / "scud.zip", "scud rom bytes");
    RealWindow::Options o;
    o.root = root_->path();
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    o.prepare = [roms](const fs::path& resource) {
      install_emulator_stub(resource, MIREL_EMULATOR_STUB);
      name_supermodel_roms(resource, roms);
    };
    const Json games = Json::array({{{"label", kGame}, {"value", kGame}, {"hash", ""}}});
    const Json settings = {{"uuid", kUuid},
                           {"login_method", "gravatar"},
                           {"player_name", "Ada"},
                           {"games", games.dump()},
                           {"port", "6000"},
                           {"server", "127.0.0.2"},
                           {"enable_btn_txt", "true"},
                           {"enable_replay_upload", "false"}};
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
    ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"lobby-screen\"]')"))
        << window_->stderr_text();
  }

  static bool page_true(const std::string& expr, const Json& args = Json::array(), int ms = 15000) {
    return eventually(
        [&] {
          auto r = window_->run_async("return !!(" + expr + ");", args);
          return r["ok"] == true && r["value"] == true;
        },
        ms);
  }

  static void screenshot(const std::string& name) {
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(window_->screenshot(file)) << file;
  }

  // Runs `attack` on a thread of its own while a bridge call is sent every
  // 0.5 s; answers the slowest answer in ms. Probes for `at_least` ms even
  // when the attack ends sooner, so what it left queued is probed too.
  static long probe_during(const std::function<void()>& attack,
                           milliseconds at_least = seconds(5)) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      attack();
      done = true;
    });
    const auto start = steady_clock::now();
    long slowest = 0;
    while (!done || steady_clock::now() - start < at_least) {
      const auto sent = steady_clock::now();
      const Json r = window_->invoke("get_version");
      const long took = duration_cast<milliseconds>(steady_clock::now() - sent).count();
      EXPECT_EQ(r["value"], "0.1.26") << r.dump();
      slowest = std::max(slowest, took);
      std::this_thread::sleep_for(milliseconds(500));
    }
    t.join();
    return slowest;
  }

  // The web process's memory comes back within the slack of `before` once
  // the page has let go of what the attack sent. A collection may take a
  // while, and on a loaded machine the page drains a flood later and the
  // allocator hands its pages back later still: two minutes.
  static void expect_memory_back(long before_kb) {
    long now_kb = 0;
    const bool back = eventually(
        [&] {
          now_kb = web_process_rss_kb(window_->pid());
          return now_kb > 0 && now_kb <= before_kb + kRssSlackKb;
        },
        120000);
    EXPECT_TRUE(back) << "web process at " << now_kb / 1024 << " MB, " << before_kb / 1024
                      << " MB before";
    // Printed on every run, so a log shows how near the slack a run came.
    std::printf("web process: %ld MB before, %ld MB after\n", before_kb / 1024, now_kb / 1024);
  }

  static bool command(const Json& cmd, int ms = 120000) {
    const size_t from = lobby_->count();
    if (!lobby_->send(cmd)) return false;
    return lobby_->wait_for([](const Json& e) { return e.value("event", "") == "done"; }, from,
                            nullptr, ms);
  }

  static NodeFake* lobby_;
  static TempFolder* root_;
  static RealWindow* window_;
};

NodeFake* HostileServers::lobby_ = nullptr;
TempFolder* HostileServers::root_ = nullptr;
RealWindow* HostileServers::window_ = nullptr;

TEST_F(HostileServers, PlayersWithMegabyteGameListsThenRemoved) {
  const long before = web_process_rss_kb(window_->pid());
  ASSERT_GT(before, 0);
  const long slowest = probe_during([] {
    EXPECT_TRUE(command({{"cmd", "floodPlayers"}, {"count", 200}, {"bytes", 1000000}}));
    EXPECT_TRUE(command({{"cmd", "removeFlood"}}));
  });
  EXPECT_LE(slowest, kProbeLimitMs);
  // The table still takes later players.
  const Json late = {
      {"uuid", "late-player"}, {"player_name", "Late"}, {"games", "[]"}, {"status", "active"}};
  ASSERT_TRUE(command({{"cmd", "announce"}, {"player", late}}));
  EXPECT_TRUE(page_true("document.querySelector('[data-uuid=\"late-player\"]')"));
  expect_memory_back(before);
}

TEST_F(HostileServers, TenThousandChallengeRequests) {
  const long before = web_process_rss_kb(window_->pid());
  ASSERT_TRUE(command({{"cmd", "floodPlayers"}, {"count", 60}, {"bytes", 200}}));
  const long slowest = probe_during([] {
    EXPECT_TRUE(command(
        {{"cmd", "requestFlood"}, {"uuid", kUuid}, {"count", 10000}, {"nameBytes", 20000}}));
  });
  EXPECT_LE(slowest, kProbeLimitMs);
  const Json listed = window_->run_async(
      "return document.querySelectorAll('[data-testid=\"challenge-sentence\"]').length;");
  EXPECT_GT(listed["value"].get<int>(), 0) << listed.dump();
  EXPECT_LE(listed["value"].get<int>(), 50) << listed.dump();
  screenshot("hostile-request-flood.png");
  ASSERT_TRUE(command({{"cmd", "removeFlood"}}));
  // The lobby sends in order: once a player announced after the flood is
  // listed, the page has taken every request, and the next test starts from
  // a page that has caught up however slowly a loaded machine let it read.
  const Json after = {
      {"uuid", "after-requests"}, {"player_name", "After"}, {"games", "[]"}, {"status", "active"}};
  ASSERT_TRUE(command({{"cmd", "announce"}, {"player", after}}));
  EXPECT_TRUE(
      page_true("document.querySelector('[data-uuid=\"after-requests\"]')", Json::array(), 120000));
  expect_memory_back(before);
}

TEST_F(HostileServers, JunkFromTheRelayAroundAChallengeAndAFloodAtTheGamePort) {
  TestSocket relay("127.0.0.2", 8001);
  ASSERT_TRUE(relay.bound());
  // Pia, with the page's own game and dump, to be challenged.
  Json own = wait_sent_frame(*lobby_, "player", 0);
  ASSERT_FALSE(own.is_null());
  const Json games = Json::parse(own["games"].get<std::string>());
  const std::string hash = games.at(0).value("hash", "");
  const Json pia_games =
      Json::array({{{"label", kGame}, {"value", kGame}, {"hash", hash}, {"hashes", {hash}}}});
  const Json pia = {{"uuid", kPia},       {"player_name", "Pia"},  {"games", pia_games.dump()},
                    {"status", "active"}, {"cxn_method", "relay"}, {"server", "127.0.0.2"},
                    {"port", "6000"}};
  ASSERT_TRUE(command({{"cmd", "announce"}, {"player", pia}}));
  const std::string challenge =
      std::string("[data-uuid=\"") + kPia + "\"] [data-testid=\"challenge\"]";
  ASSERT_TRUE(page_true("document.querySelector(arguments[0])", Json::array({challenge})));
  const long before = web_process_rss_kb(window_->pid());

  // The registration from the game port gets 500 junk replies from the relay's own address.
  ASSERT_TRUE(window_->click(challenge)["ok"]);
  ASSERT_TRUE(page_true("document.querySelector('[role=\"menuitem\"]')"));
  ASSERT_TRUE(window_->click("[role=\"menuitem\"]")["ok"]);
  std::string text;
  sockaddr_in page{};
  ASSERT_TRUE(eventually([&] { return relay.receive(text, page) && text.rfind("host|", 0) == 0; }));
  long slowest = probe_during([&] {
    for (int i = 0; i < 500; ++i)
      relay.send(std::string(100, 'j'), page);
  });
  EXPECT_LE(slowest, kProbeLimitMs);
  const Json toasts =
      window_->run_async("return document.querySelectorAll('[data-sonner-toast]').length;");
  EXPECT_LE(toasts["value"].get<int>(), 3) << toasts.dump();
  screenshot("hostile-relay-junk.png");

  // 20-byte datagrams at the game port (the relay host socket) for 15 s, each
  // with a number of its own, so no two carry the same bytes: what the page
  // is handed differs from batch to batch however the datagrams are grouped.
  TestSocket flooder("127.0.0.3", 0);
  ASSERT_TRUE(flooder.bound());
  const sockaddr_in game_port = TestSocket::address("127.0.0.1", 6000);
  slowest = probe_during(
      [&] {
        const auto end = steady_clock::now() + seconds(15);
        unsigned long long n = 0;
        char text[21];
        while (steady_clock::now() < end)
          for (int i = 0; i < 1000; ++i) {
            std::snprintf(text, sizeof text, "u%019llu", n++);
            flooder.send(text, game_port);
          }
      },
      seconds(20));
  EXPECT_LE(slowest, kProbeLimitMs);
  expect_memory_back(before);
}

// A replay service whose first page trickles in one byte at a time: the
// stored player is in the lobby within 5 s all the same.
TEST(TricklingReplayService, TheStoredPlayerIsListedWithinFiveSeconds) {
  NodeFake lobby, service;
  ASSERT_TRUE(lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}));
  ASSERT_TRUE(service.start(
      {MIREL_NODE, MIREL_FAKE_REPLAY_SERVICE, "--pds", "http://127.0.0.1:9", "--port", "8090"}));
  ASSERT_TRUE(service.send({{"cmd", "force"}, {"path", "/api/replays"}, {"trickleMs", 500}}));
  ASSERT_TRUE(service.wait_for([](const Json& e) { return e.value("event", "") == "done"; }));
  TempFolder root;
  const Json games = Json::array({{{"label", kGame}, {"value", kGame}, {"hash", ""}}});
  const Json settings = {{"uuid", kUuid},        {"login_method", "gravatar"},
                         {"player_name", "Ada"}, {"games", games.dump()},
                         {"port", "6000"},       {"server", "127.0.0.2"}};
  write_file(root.path() / "data/app.mirel.lobby/settings.json", settings.dump());
  RealWindow::Options o;
  o.root = root.path();
  o.env["MIREL_LOBBY_SERVER"] = "localhost";
  auto w = RealWindow::start(std::move(o));
  ASSERT_TRUE(w) << RealWindow::last_error();
  const auto started = steady_clock::now();
  ASSERT_TRUE(service.wait_for(
      [](const Json& e) {
        return e.value("event", "") == "request" &&
               e.value("url", "").rfind("/api/replays", 0) == 0;
      },
      0, nullptr, 10000));
  const Json own = wait_sent_frame(lobby, "player", 0, {}, 5000);
  EXPECT_FALSE(own.is_null()) << "not listed within 5 s of the start\n" << w->stderr_text();
  EXPECT_EQ(own.value("uuid", ""), kUuid);
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - started).count(), 5000);
  w->close_window();
  EXPECT_EQ(w->wait_exit(), 0);
}

} // namespace
} // namespace mirel::e2e
