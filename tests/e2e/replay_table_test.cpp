// The Replays tab in the real window: replay records written through the real
// test PDS reach the page through the replay-service fake on 127.0.0.1:8090
// (the live-feed fake on :8091 runs beside it); View Replay downloads a replay
// into the game's viewed/ replay folder and starts the stand-in emulator with
// the replay's argument list; List Replays narrows the tab to one player. A
// stored player joins the fake lobby on 127.0.0.1:8081 first. The program
// starts once for all cases, which run in order; screenshots go to the
// build's e2e-screenshots folder.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "node_fake.hpp"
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

constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000b2";
constexpr const char* kGame = "vf4 evo"; // the ROM's label: a blank in the game folder
// Both dates lie after the fillers' January dates, and this one is a day after kBobAt, so newest
// first puts this replay in row 0 and the other in row 1.
constexpr const char* kAliceAt = "2026-03-02T12:34:56.789Z";
constexpr const char* kBobAt = "2026-03-01T08:00:00.000Z";
// The paging case counts on 50 + 2 = 52 records: 50 rows on page 1 and 2 rows on page 2.
constexpr int kFillers = 50;   // with the two above: two pages of 50
constexpr int kWaitMs = 20000; // pages come through the PDS and the replay service

// libcurl may call this several times for one answer, so it appends. Returning anything but the
// full byte count would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One XRPC procedure call (test -> PDS): the answer's JSON, or null.
Json xrpc(const std::string& pds, const std::string& nsid, const std::string& body,
          const std::string& type, const std::string& token = "") {
  // Without a handle the caller gets null and no test failure is recorded here; callers treat null
  // like a refused call.
  CURL* curl = curl_easy_init();
  if (!curl) return nullptr;
  std::string answer;
  // curl_slist_append copies the text, so the temporary strings may die at once. The list itself
  // must live until the transfer is over and is freed below.
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + type).c_str());
  if (!token.empty())
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  const std::string url = pds + "/xrpc/" + nsid;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only the pointer, so body has to outlive curl_easy_perform. The explicit size on
  // the next line matters for uploadBlob: replay bytes may hold a zero byte, where a length taken
  // by strlen would stop.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Stays 0 when the transfer itself fails, so a refused connection or a timeout ends in the same
  // failure branch as a bad HTTP status and is reported as "answered 0".
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (status != 200) {
    ADD_FAILURE() << nsid << " answered " << status << ": " << answer;
    return nullptr;
  }
  // Parsing does not throw: malformed text gives a discarded value, for which is_object() is
  // false, so one check in the callers covers both this and null.
  return Json::parse(answer, nullptr, false);
}

// A PDS session: the account's DID names the repository written to, the token authorises the
// calls. Empty strings mean that the login failed, which write_records checks through the token.
struct Account {
  std::string did, jwt;
};

// Takes one entry of the accounts list that the test PDS sends with its listening event.
Account log_in(const std::string& pds, const Json& account) {
  const Json s =
      xrpc(pds, "com.atproto.server.createSession",
           Json({{"identifier", account["handle"]}, {"password", account["password"]}}).dump(),
           "application/json");
  if (!s.is_object()) return {};
  return {s.value("did", ""), s.value("accessJwt", "")};
}

// The record's at-uri key, or "" when the PDS refused it.
std::string create_replay(const std::string& pds, const Account& a, const Json& record) {
  const Json r = xrpc(
      pds, "com.atproto.repo.createRecord",
      Json({{"repo", a.did}, {"collection", "app.mirel.lobby.replay"}, {"record", record}}).dump(),
      "application/json", a.jwt);
  if (!r.is_object()) return "";
  const std::string uri = r.value("uri", "");
  return uri.substr(uri.rfind('/') + 1);
}

// The duration counts sixtieths of a second: 216000 / 60 = 3600 s is listed as 1:00:00, and 3600 /
// 60 = 60 s as 01:00. The game name follows from the emulator, and the blob reference is left for
// the caller to add.
Json replay_record(const std::string& created_at, const std::string& filename,
                   const Json& opponents, int player_num, int duration,
                   const std::string& emulator = "flycast") {
  return {{"$type", "app.mirel.lobby.replay"},
          {"createdAt", created_at},
          {"matchUuid", "0190a1b2-0000-7000-8000-0000000000c3"},
          {"gameName", emulator == "flycast" ? kGame : "scud"},
          {"emulator", emulator},
          {"playerNum", player_num},
          {"countryCode", "fi"},
          {"filename", filename},
          {"text", "a replay"},
          {"opponents", opponents},
          {"duration", duration}};
}

// GoogleTest makes a new fixture object for each case, so everything that has to last is static.
// The cases build on each other: the first opens the Replays tab, the next two leave files in
// viewed/, and the paging case starts from page 1.
class ReplayTable : public ::testing::Test {
protected:
  // Each early return leaves window_ null and a reason in setup_error_, which SetUp then reports
  // for every case. Whatever was started by then is still released in TearDownTestSuite.
  static void SetUpTestSuite() {
    root_ = new TempFolder();
    lobby_ = new NodeFake();
    pds_ = new NodeFake();
    replays_ = new NodeFake();
    feed_ = new NodeFake();
    Json ready;
    // The PDS is given no port, so its address is known only from its listening event, which also
    // carries the accounts. The search starts at event 0, so an event that came before the wait is
    // found too.
    if (!lobby_->start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"}) ||
        !pds_->start({MIREL_NODE, MIREL_FAKE_ATPROTO, "--accounts", "alice,bob"}) ||
        !pds_->wait_for([](const Json& e) { return e.value("event", "") == "listening"; }, 0,
                        &ready)) {
      setup_error_ = "the fake lobby or the test PDS did not start";
      return;
    }
    const std::string pds = "http://" + ready["address"].get<std::string>();
    // Both fakes read from the same PDS address, the replay service over http and the live feed
    // over ws.
    if (!replays_->start({MIREL_NODE, MIREL_FAKE_REPLAY_SERVICE, "--pds", pds, "--port", "8090"}) ||
        !feed_->start({MIREL_NODE, MIREL_FAKE_LIVE_FEED, "--pds",
                       "ws://" + ready["address"].get<std::string>(), "--port", "8091"})) {
      setup_error_ = "the replay service or the live feed fake did not start";
      return;
    }
    // All 52 records are in the PDS before the window starts, so the listing cases do not race
    // with the writing. The reason for a failure is already in setup_error_.
    if (!write_records(pds, ready["accounts"])) return;

    const fs::path roms = root_->path() / "rom folder";
    // Folder and file name both contain a blank, so the argument list is also checked for passing
    // such a path as one argument.
    rom_path_ = roms / (std::string(kGame) + ".zip");
    write_file(rom_path_, "rom bytes");
    RealWindow::Options o;
    o.root = root_->path();
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    // The folder is captured by value because the callback is moved away with the options and
    // should not depend on a local variable.
    o.prepare = [roms](const fs::path& resource) {
      install_emulator_stub(resource, MIREL_EMULATOR_STUB);
      name_flycast_roms(resource, roms);
    };
    // The list goes into the settings as JSON text inside a JSON string, hence the dump() below,
    // not as a nested array.
    const Json games =
        Json::array({{{"label", kGame}, {"value", kGame}, {"hash", ""}, {"emulator", "flycast"}}});
    write_file(root_->path() / "data/app.mirel.lobby/settings.json",
               Json({{"uuid", kUuid},
                     {"login_method", "gravatar"},
                     {"player_name", "Ada"},
                     {"games", games.dump()},
                     {"port", "6000"},
                     {"server", ""}})
                   .dump());
    // The raw pointer takes over ownership, so the window ends in TearDownTestSuite, while its
    // servers still run, and not during static destruction.
    window_ = RealWindow::start(std::move(o)).release();
    if (!window_) setup_error_ = RealWindow::last_error();
  }

  // Alice's replay with Bob, Bob's replay with a lobby player named "a/../b",
  // and older records of Alice without a blob to fill two pages.
  static bool write_records(const std::string& pds, const Json& accounts) {
    // Relies on the accounts coming in the order of the --accounts argument: alice, then bob.
    alice_ = log_in(pds, accounts[0]);
    bob_ = log_in(pds, accounts[1]);
    if (alice_.jwt.empty() || bob_.jwt.empty()) {
      setup_error_ = "no PDS session";
      return false;
    }
    const auto bytes =
        testing::ReplayBuilder().message(3, testing::flycast_spectate_start()).bytes();
    // Kept as a string because it is posted as a request body and later compared byte for byte
    // with the downloaded file.
    replay_bytes_.assign(bytes.begin(), bytes.end());
    // Each account uploads the same bytes under its own token, since a record refers to a blob of
    // its own repository.
    for (const Account* a : {&alice_, &bob_}) {
      const Json up = xrpc(pds, "com.atproto.repo.uploadBlob", replay_bytes_,
                           "application/octet-stream", a->jwt);
      if (!up.is_object() || !up.contains("blob")) {
        setup_error_ = "uploadBlob failed";
        return false;
      }
      // Alice records as player 1 against player 2. Bob records as player 2, so his opponent
      // "a/../b" belongs in the first player column although the record is Bob's.
      Json record = a == &alice_ ? replay_record(kAliceAt, "vf4_evo__x__Alice__Bob__.flyr",
                                                 Json::array({{{"did", bob_.did},
                                                               {"displayName", "Bob"},
                                                               {"emailSha", ""},
                                                               {"playerNum", 2},
                                                               {"countryCode", "se"}}}),
                                                 1, 216000)
                                 : replay_record(kBobAt, "vf4_evo__x__a..b__Bob__.flyr",
                                                 Json::array({{{"did", ""},
                                                               {"displayName", "a/../b"},
                                                               {"emailSha", "ab12"},
                                                               {"playerNum", 1},
                                                               {"countryCode", ""}}}),
                                                 2, 3600);
      // Only these two records get a blob, so they are the ones the View Replay cases can
      // download.
      record["replay"] = up["blob"];
      (a == &alice_ ? alice_rkey_ : bob_rkey_) = create_replay(pds, *a, record);
    }
    // Days run from 1 to 28 and then wrap, while the minute is i itself, so no two dates are
    // equal: i = 0 gives 01-01 at 10:00 and i = 28 gives 01-01 at 10:28. kFillers has to stay at
    // 60 or below for the minute to be valid.
    for (int i = 0; i < kFillers; ++i) {
      char created[32];
      std::snprintf(created, sizeof created, "2026-01-%02dT10:%02d:00.000Z", 1 + i % 28, i);
      // Picks i = 3, 10, 17, 24, 31, 38 and 45, so seven of the fifty fillers belong to the other
      // emulator and game.
      const bool sm = i % 7 == 3;
      Json record =
          replay_record(created, std::string(sm ? "scud" : "vf4_evo") + "__x__Alice__Carol__.flyr",
                        Json::array(), 1, 600 * i, sm ? "supermodel" : "flycast");
      if (create_replay(pds, alice_, record).empty()) {
        setup_error_ = "createRecord failed";
        return false;
      }
    }
    // A refused record of Alice or Bob does not stop the loop above; it shows here as an empty
    // key.
    if (alice_rkey_.empty() || bob_rkey_.empty()) setup_error_ = "createRecord failed";
    return setup_error_.empty();
  }

  // The program is closed and waited for while its servers are still up, then the fakes that read
  // from the PDS go before the PDS, and the folder holding the program's data goes last. Deleting
  // null is harmless, so a setup that stopped halfway passes through here too.
  static void TearDownTestSuite() {
    if (window_) {
      window_->close_window();
      window_->wait_exit();
    }
    delete window_;
    delete feed_;
    delete replays_;
    delete pds_;
    delete lobby_;
    delete root_;
  }

  // A fatal failure here keeps the case's body from running, so the cases may use window_ without
  // checking it.
  void SetUp() override { ASSERT_TRUE(window_) << setup_error_; }

  // The body runs as the inside of an async function: it can await, it reads args as arguments[n],
  // and what it returns arrives under "value" when "ok" is true.
  static Json page(const std::string& body, const Json& args = Json::array()) {
    return window_->run_async(body, args);
  }

  // The text must be one expression, as it is put into parentheses; !! turns an element or null
  // into a boolean. A script that throws, say on an element not drawn yet, counts as "not yet" and
  // is tried again until the time is up.
  static bool page_true(const std::string& expr, const Json& args = Json::array()) {
    return eventually(
        [&] {
          auto r = page("return !!(" + expr + ");", args);
          return r["ok"] == true && r["value"] == true;
        },
        kWaitMs);
  }

  // The paging bar lies where the toasts stand, above the log panel: a click
  // that WebDriver refused while a toast was leaving over the button changed
  // nothing, so it is tried again.
  static bool click(const std::string& css) {
    // Ends at the first click that is accepted, so a paging button is not pressed twice.
    return eventually([&] { return window_->click(css)["ok"] == true; }, 5000);
  }

  // Keys read "did:record key", in the order the rows are drawn.
  static Json row_keys() {
    return page("return [...document.querySelectorAll('[data-testid=\"replay-row\"]')].map((r) => "
                "r.dataset.key);")["value"];
  }

  // Taken once the view has painted what the DOM holds.
  static void screenshot(const std::string& name) {
    // Two frames are needed: the first callback runs before its frame is painted, the second only
    // once that frame is done.
    page("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const fs::path file = fs::path(MIREL_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(window_->screenshot(file)) << file;
  }

  static fs::path stub_dir() { return window_->resource_dir() / "emulator/flycast-mirel"; }
  // The folder keeps the blank of the game's label, "vf4 evo", while the file names in it start
  // with "vf4_evo".
  static fs::path viewed_dir() { return stub_dir() / "data/replays" / kGame / "viewed"; }

  // The replay argument list of the Flycast build, then the ROM's path.
  static Json replay_argv(const fs::path& replay) {
    return Json::array({"-config", "network:GGPO=no", "-config", "mirel:RecordMatches=no",
                        "-config", "mirel:Replay=yes", "-config",
                        "mirel:ReplayFilename=" + replay.string(), rom_path_.string()});
  }

  // Clicks View Replay in the row of `key` and answers the stub's arguments.
  static Json view_replay(const std::string& key) {
    // The key contains the colons of a DID; inside the quoted attribute value they need no
    // escaping.
    const std::string button = "[data-key=\"" + key + "\"] [data-testid=\"view-replay\"]";
    // A replay still playing (the last one's stub not yet gone) keeps the buttons disabled.
    EXPECT_TRUE(page_true("document.querySelector(arguments[0])?.disabled === false",
                          Json::array({button})));
    // Both files may be left from the replay before. An old argv.json would satisfy the wait below
    // with the wrong arguments, and an old exit file would tell the new stub to end. They are
    // removed only after the button is enabled again, when the previous stub has gone. Removing a
    // missing file is no error.
    fs::remove(stub_dir() / "argv.json");
    fs::remove(stub_dir() / "exit");
    EXPECT_TRUE(window_->click(button)["ok"]);
    if (!eventually([&] { return fs::exists(stub_dir() / "argv.json"); }, kWaitMs)) {
      ADD_FAILURE() << "the stub did not start: " << window_->stderr_text();
      return nullptr;
    }
    return Json::parse(read_file(stub_dir() / "argv.json"));
  }

  // Only leaves the signal and does not wait; the next view_replay waits until its button is
  // enabled.
  static void end_stub() { write_file(stub_dir() / "exit", ""); }

  static TempFolder* root_;
  static NodeFake *lobby_, *pds_, *replays_, *feed_;
  static RealWindow* window_;
  static std::string setup_error_, alice_rkey_, bob_rkey_, replay_bytes_;
  static Account alice_, bob_;
  static fs::path rom_path_;
};

TempFolder* ReplayTable::root_ = nullptr;
NodeFake* ReplayTable::lobby_ = nullptr;
NodeFake* ReplayTable::pds_ = nullptr;
NodeFake* ReplayTable::replays_ = nullptr;
NodeFake* ReplayTable::feed_ = nullptr;
RealWindow* ReplayTable::window_ = nullptr;
std::string ReplayTable::setup_error_, ReplayTable::alice_rkey_, ReplayTable::bob_rkey_,
    ReplayTable::replay_bytes_;
Account ReplayTable::alice_, ReplayTable::bob_;
fs::path ReplayTable::rom_path_;

TEST_F(ReplayTable, TheRecordsWrittenThroughThePdsAreListedNewestFirst) {
  ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"tab-replays\"]')"))
      << window_->stderr_text();
  ASSERT_TRUE(window_->click("[data-testid=\"tab-replays\"]")["ok"]);
  // A full first page: 50 of the 52 records.
  ASSERT_TRUE(page_true("document.querySelectorAll('[data-testid=\"replay-row\"]').length === 50"))
      << window_->stderr_text();
  const Json keys = row_keys();
  // These two records were written before all the fillers, so their place at the top comes from
  // createdAt and not from the order of writing.
  EXPECT_EQ(keys[0], alice_.did + ":" + alice_rkey_);
  EXPECT_EQ(keys[1], bob_.did + ":" + bob_rkey_);

  // Runs of blanks are folded into one, so the expected texts do not depend on how the markup is
  // laid out.
  auto r = page(R"JS(
    const cells = (key) => {
      const row = document.querySelector(`[data-key="${key}"]`);
      const text = (id) => row.querySelector(`[data-testid="${id}"]`).textContent.trim().replace(/\s+/g, ' ');
      return [text('replay-date'), text('replay-game'), text('replay-player-1'), text('replay-player-2'),
              text('replay-duration'), row.querySelector('[data-testid="view-replay"]').disabled,
              row.querySelectorAll('[data-testid="recorder"]').length];
    };
    return { alice: cells(arguments[0]), bob: cells(arguments[1]),
             caption: document.querySelector('[data-testid="replay-caption"]').textContent.trim(),
             next: !!document.querySelector('[data-testid="replay-next"]'),
             prev: !!document.querySelector('[data-testid="replay-prev"]') };
  )JS",
                Json::array({alice_.did + ":" + alice_rkey_, bob_.did + ":" + bob_rkey_}));
  ASSERT_TRUE(r["ok"]) << r.dump();
  // The date keeps its milliseconds and its Z; only the T becomes a blank. The last two values say
  // that View Replay is enabled and that one player of the row is marked as the recorder.
  EXPECT_EQ(
      r["value"]["alice"],
      Json::parse(R"(["2026-03-02 12:34:56.789Z","vf4 evo","Alice","Bob","1:00:00",false,1])"));
  EXPECT_EQ(
      r["value"]["bob"],
      Json::parse(R"(["2026-03-01 08:00:00.000Z","vf4 evo","a/../b","Bob","01:00",false,1])"));
  EXPECT_EQ(r["value"]["caption"], "");
  // On the first page the Previous button is absent, not just disabled.
  EXPECT_EQ(r["value"]["next"], true);
  EXPECT_EQ(r["value"]["prev"], false);
  r = page("return document.documentElement.scrollHeight === innerHeight;");
  EXPECT_EQ(r["value"], true) << "the page itself scrolls";

  // An avatar that does not load (the Gravatar of "a/../b": no network here)
  // leaves its place empty, and the names of a column line up whether or not
  // a flag or an avatar is drawn before them.
  EXPECT_TRUE(page_true(
      "[...document.querySelectorAll('[data-testid=\"replay-table\"] img')].every((i) =>"
      " i.complete && (i.naturalWidth > 0 || getComputedStyle(i).visibility === 'hidden'))"));
  // Collects the distinct left edges of the names in each column, rounded to whole pixels. One
  // value means that they line up; a column without names would give none and fail as well.
  r = page(R"JS(
    const lefts = (n) => [...new Set([...document.querySelectorAll(
      `[data-testid="replay-player-${n}"] [data-testid="replay-player-name"]`)].map((e) => Math.round(e.getBoundingClientRect().left)))];
    return [lefts(1), lefts(2)];
  )JS");
  ASSERT_TRUE(r["ok"]) << r.dump();
  EXPECT_EQ(r["value"][0].size(), 1u) << "player 1 names start at " << r["value"][0].dump();
  EXPECT_EQ(r["value"][1].size(), 1u) << "player 2 names start at " << r["value"][1].dump();
  screenshot("replay-table-rows.png");
}

TEST_F(ReplayTable, ViewReplayDownloadsIntoViewedAndStartsTheEmulatorOnIt) {
  const Json argv = view_replay(alice_.did + ":" + alice_rkey_);
  // The record's own file name has "x" in second place; here the creation time stands there, with
  // each colon turned into an underscore: 12:34:56.789Z becomes 12_34_56.789Z.
  const fs::path file = viewed_dir() / "vf4_evo__2026-03-02T12_34_56.789Z__Alice__Bob__.flyr";
  EXPECT_EQ(argv, replay_argv(file)) << window_->stderr_text();
  // Fatal, because the next check reads the file.
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(read_file(file), replay_bytes_);
  // The Replay template's placeholder never reaches the emulator.
  EXPECT_EQ(argv.dump().find("REPLAYFILENAME"), std::string::npos);
  screenshot("replay-table-view-replay.png");
  // Without this the stub would keep running and the View Replay buttons would stay disabled for
  // the next case.
  end_stub();
}

// Used in a path as it is, "a/../b" would be read as folders and a step upwards. The expected name
// has it as "a..b", which is a plain part of one file name.
TEST_F(ReplayTable, AHostileNameLandsInViewedUnderASafeName) {
  const Json argv = view_replay(bob_.did + ":" + bob_rkey_);
  const fs::path file = viewed_dir() / "vf4_evo__2026-03-01T08_00_00.000Z__a..b__Bob__.flyr";
  EXPECT_EQ(argv, replay_argv(file)) << window_->stderr_text();
  EXPECT_TRUE(fs::exists(file));
  // Nothing was written beside viewed/ or above the game's folder.
  std::vector<std::string> written;
  // The walk covers the emulator's whole data folder, and the expected list also holds the file of
  // the case before, so this case needs that one to have run.
  for (const auto& e : fs::recursive_directory_iterator(stub_dir() / "data"))
    if (e.is_regular_file())
      written.push_back(fs::relative(e.path(), stub_dir() / "data").string());
  // Directory iteration has no fixed order; sorting makes the comparison exact.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written,
            (std::vector<std::string>{
                "replays/vf4 evo/viewed/vf4_evo__2026-03-01T08_00_00.000Z__a..b__Bob__.flyr",
                "replays/vf4 evo/viewed/vf4_evo__2026-03-02T12_34_56.789Z__Alice__Bob__.flyr"}));
  end_stub();
}

TEST_F(ReplayTable, PagingShowsTheLoadingAndTheErrorCaption) {
  // The next page answers late: the caption and disabled buttons meanwhile.
  ASSERT_TRUE(replays_->send(
      {{"cmd", "force"}, {"path", "/api/replays?page=2&pageSize=50"}, {"delayMs", 3000}}));
  // The forced answer takes 3 seconds, and the caption, its position and the disabled button all
  // have to be seen within that time.
  ASSERT_TRUE(click("[data-testid=\"replay-next\"]"));
  ASSERT_TRUE(
      page_true("document.querySelector('[data-testid=\"replay-caption\"]').textContent.trim()"
                " === 'Loading replay history...'"));
  // In sight below 50 rows, and the Next button disabled.
  auto r = page(R"JS(
    const box = document.querySelector('[data-testid="replay-caption"]').getBoundingClientRect();
    const list = document.querySelector('[data-testid="replay-list-body"]').getBoundingClientRect();
    return [box.top >= list.top && box.bottom <= list.bottom,
            document.querySelector('[data-testid="replay-next"]').disabled];
  )JS");
  EXPECT_EQ(r["value"], Json::array({true, true})) << r.dump();
  screenshot("replay-table-loading.png");
  // One expression for all three conditions, so they have to hold at the same moment: 52 - 50 = 2
  // rows, a way back and no way forward.
  ASSERT_TRUE(page_true("document.querySelectorAll('[data-testid=\"replay-row\"]').length === 2 &&"
                        " document.querySelector('[data-testid=\"replay-prev\"]') &&"
                        " !document.querySelector('[data-testid=\"replay-next\"]')"));
  EXPECT_EQ(
      page("return document.querySelector('[data-testid=\"replay-caption\"]').textContent.trim();")
          ["value"],
      "");
  screenshot("replay-table-page-2.png");

  // The first page fails: the error caption over the entries of page 2.
  ASSERT_TRUE(replays_->send({{"cmd", "force"},
                              {"path", "/api/replays?page=1&pageSize=50"},
                              {"status", 503},
                              {"statusText", "Service Unavailable"},
                              {"body", "indexer is down"}}));
  ASSERT_TRUE(click("[data-testid=\"replay-prev\"]"));
  // The caption is put together from the forced status, status text and body, in that order.
  ASSERT_TRUE(
      page_true("document.querySelector('[data-testid=\"replay-caption\"]').textContent.trim()"
                " === 'Replay API error: HTTP 503 Service Unavailable indexer is down'"));
  // A load that succeeded would show 50 rows here.
  EXPECT_EQ(row_keys().size(), 2u);
  screenshot("replay-table-error.png");
  ASSERT_TRUE(replays_->send({{"cmd", "force"}, {"path", "/api/replays?page=1&pageSize=50"}}));
}

TEST_F(ReplayTable, ListReplaysShowsExactlyThatPlayersReplays) {
  // The DID is what ties this lobby player to the PDS account that wrote Bob's replay; the uuid
  // only serves to find the row.
  Json bea = {{"uuid", "p-bob"},       {"player_name", "Bob"}, {"games", "[]"},
              {"game_name", ""},       {"status", "active"},   {"opponent_uuid", ""},
              {"cxn_method", "relay"}, {"server", ""},         {"port", "6000"},
              {"email_sha", ""},       {"did", bob_.did},      {"identifier", "bob.test"},
              {"avatar", ""}};
  ASSERT_TRUE(lobby_->send({{"cmd", "announce"}, {"player", bea}}));
  // The cases before left the Replays tab open, and the player's row is looked for on the lobby
  // tab. The wait for its link also covers the time the announcement takes to arrive.
  ASSERT_TRUE(window_->click("[data-testid=\"tab-lobby\"]")["ok"]);
  const std::string link = "[data-uuid=\"p-bob\"] [data-testid=\"list-replays\"]";
  ASSERT_TRUE(page_true("document.querySelector(arguments[0])", Json::array({link})));
  ASSERT_TRUE(window_->click(link)["ok"]);
  ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"replay-list-header\"]')"));
  // The link fills the search box with the DID and a blank after it, and the click has already
  // changed to the Replays tab.
  EXPECT_EQ(page("return document.getElementById('lobby-search').value;")["value"], bob_.did + " ");
  // Alice's replay names Bob's DID as her opponent and still has to stay out: the list is narrowed
  // to replays this player recorded, not to those he played in.
  ASSERT_TRUE(page_true("document.querySelectorAll('[data-testid=\"replay-row\"]').length === 1"));
  EXPECT_EQ(row_keys(), Json::array({bob_.did + ":" + bob_rkey_}));
  screenshot("replay-table-list-replays.png");
}

} // namespace
} // namespace mirel::e2e
