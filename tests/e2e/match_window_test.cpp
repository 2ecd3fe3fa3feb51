// A match from the lobby page in the real window, against the fake lobby on
// 127.0.0.1:8081 and the fake relay on 127.0.0.2:8001, with the page's game
// port 6000 and a Supermodel ROM in a temporary ROM folder. A synthetic player
// Pia (the fake's `announce`, with the same game and hash) challenges and is
// challenged; the fake speaks for her. The program starts once; the cases run
// in order and leave the page as the next expects it. Screenshots go to the
// build's e2e-screenshots folder.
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
using mirel::testing::TempFolder;
using mirel::testing::write_file;

// The page plays under this id because it is written into settings.json as its uuid. sent() later
// accepts frames from this sender, and from_pia addresses its frames to it.
constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000a1";
constexpr const char* kPia = "0190a1b2-0000-7000-8000-0000000000b2";
// Used as label and value in both players' games lists and as game_name in the match frames, so
// the two sides compare equal.
constexpr const char* kGame = "scud";

// Drives one window and two fakes held in statics. A case acts through the page helpers or
// from_pia, then checks the outgoing frame with sent() and the visible result with page_true.
// GoogleTest builds a new fixture object for each case, so only static state carries over.
class MatchWindow : public ::testing::Test {
protected:
  // An early return leaves window_ null. SetUp turns that into a failure of each case, so nothing
  // here needs to assert.
  static void SetUpTestSuite() {
    lobby_ = new NodeFake();
    relay_ = new NodeFake();
    if (!lobby_->start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) return;
    if (!relay_->start({MIREL_NODE, MIREL_FAKE_RELAY, "--host", "127.0.0.2", "--port", "8001",
                        "--token", MIREL_RELAY_TOKEN}))
      return;
    root_ = new TempFolder();
    const fs::path roms = root_->path() / "supermodel roms";
    write_file(roms / "scud.zip", "scud rom bytes");

    RealWindow::Options o;
    o.root = root_->path();
    o.env["MIREL_LOBBY_SERVER"] = "localhost";
    // roms is captured by value, so the callback holds no reference to a local of this function,
    // whenever start() runs it.
    o.prepare = [roms](const fs::path& resource) {
      install_emulator_stub(resource, MIREL_EMULATOR_STUB);
      name_supermodel_roms(resource, roms);
    };
    // The hash is left empty here, yet the first case expects 64 characters in the player frame,
    // so the program has to fill it in from the ROM.
    const Json games = Json::array({{{"label", kGame}, {"value", kGame}, {"hash", ""}}});
    // Port and switches are strings, not numbers or booleans, and games is a JSON array dumped
    // into a string. The player frame carries games in the same form, which is why the first case
    // parses it a second time.
    const Json settings = {{"uuid", kUuid},
                           {"login_method", "gravatar"},
                           {"player_name", "Ada"},
                           {"games", games.dump()},
                           {"port", "6000"},
                           {"server", "127.0.0.2"},
                           {"enable_btn_txt", "true"},
                           {"enable_replay_upload", "false"}};
    // The settings must be on disk before the program starts, or it would not come up as Ada with
    // this uuid and port.
    write_file(root_->path() / "data/app.mirel.lobby/settings.json", settings.dump());
    // release() hands ownership to the raw static pointer; TearDownTestSuite deletes it.
    window_ = RealWindow::start(std::move(o)).release();
  }

  static void TearDownTestSuite() {
    // The program is closed and waited for first, so it is gone before its servers and its folder
    // are. The guard is needed for the two calls only; deleting a null pointer after a partial
    // setup does nothing.
    if (window_) {
      window_->close_window();
      window_->wait_exit();
    }
    delete window_;
    delete lobby_;
    delete relay_;
    delete root_;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the case body, which would otherwise
    // dereference a null window_.
    ASSERT_TRUE(window_) << "the program or a fake did not start: " << RealWindow::last_error();
  }

  // body is a function body: it reads args as arguments[0] and onwards, and must use return to
  // give a value. The result has ok and value.
  static Json page(const std::string& body, const Json& args = Json::array()) {
    return window_->run_async(body, args);
  }

  // Polls until the expression is truthy. The !! turns an element into true and null into false,
  // so a bare querySelector works as a presence check. A script error counts as not yet true. expr
  // must be a single expression; statements need a function called in place.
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

  // A frame the page sent whose JSON has this type, from event index `from` on.
  // The fake names the sender by its announced uuid, so its own `player`
  // frame comes from "".
  static bool sent(
      const std::string& type, Json& frame, size_t from,
      const std::function<bool(const Json&)>& also = [](const Json&) { return true; }) {
    // Callers take lobby_->count() before the action and pass it as from, so a frame of the same
    // type left by an earlier case cannot match. A null result leaves the caller's frame
    // untouched.
    Json f = wait_sent_frame(*lobby_, type, from, [&](const Json& f, const std::string& sender) {
      return (sender == kUuid || sender == "") && also(f);
    });
    if (f.is_null()) return false;
    frame = std::move(f);
    return true;
  }

  // A frame from Pia to the page, as the lobby forwards it.
  static void from_pia(Json frame) {
    // Sets the sender here, so callers leave uuid out. The frame travels as a dumped string inside
    // the fake's own command.
    frame["uuid"] = kPia;
    ASSERT_TRUE(lobby_->send({{"cmd", "send"}, {"uuid", kUuid}, {"text", frame.dump()}}));
  }

  static bool toast_shown(const std::string& text) {
    return page_true("[...document.querySelectorAll('[data-sonner-toast]')].some(t => "
                     "t.textContent.includes(arguments[0]))",
                     Json::array({text}));
  }

  static bool logged(const std::string& text) {
    return page_true("document.body.innerText.includes(arguments[0])", Json::array({text}));
  }

  // Calls the value setter of the input prototype, which bypasses any setter a UI framework has
  // put on the element itself; the bubbling input event then makes the page's handler see the
  // change. A missing field throws in the script and fails the assertion.
  static void set_delay_field(const std::string& text) {
    auto r = page(R"JS(
      const i = document.querySelector('[data-testid="frame-delay-input"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[0]);
      i.dispatchEvent(new Event('input', { bubbles: true }));
    )JS",
                  Json::array({text}));
    ASSERT_TRUE(r["ok"]) << r.dump();
  }

  // Reads once without waiting, so the dialog must already be open. The placeholder text makes a
  // missing field show up plainly in a failed comparison.
  static std::string delay_field() {
    auto r = page("const i = document.querySelector('[data-testid=\"frame-delay-input\"]'); return "
                  "i ? i.value : null;");
    return r["value"].is_string() ? r["value"].get<std::string>() : "(no field)";
  }

  // Pia's Challenge menu, her game, the request out; then her accept comes back.
  static void challenge_pia_and_accept() {
    // Taken before the click, so the request found below is the one this click causes.
    const size_t from = lobby_->count();
    ASSERT_TRUE(window_->click(std::string("[data-uuid=\"") + kPia +
                               "\"] [data-testid=\"challenge\"]")["ok"]);
    // The menu appears only after the click above, so it is waited for before its item is clicked.
    ASSERT_TRUE(page_true("document.querySelector('[role=\"menuitem\"]')"));
    ASSERT_TRUE(window_->click("[role=\"menuitem\"]")["ok"]);
    Json request;
    ASSERT_TRUE(sent("request", request, from)) << window_->stderr_text();
    EXPECT_EQ(request["target_uuid"], kPia);
    EXPECT_EQ(request["game_name"], kGame);
    // Sent only once the request has been seen, since an accept answers a request.
    from_pia({{"type", "accept"},
              {"target_uuid", kUuid},
              {"game_name", kGame},
              {"player_name", "Pia"},
              {"cxn_method", "relay"},
              {"mod", ""}});
    ASSERT_TRUE(page_true("document.querySelector('[data-testid=\"frame-delay-dialog\"]')"));
  }

  static NodeFake* lobby_;
  static NodeFake* relay_;
  static TempFolder* root_;
  static RealWindow* window_;
};

// The null start values matter: SetUp tests window_, and teardown deletes all four even when setup
// stopped early.
NodeFake* MatchWindow::lobby_ = nullptr;
NodeFake* MatchWindow::relay_ = nullptr;
TempFolder* MatchWindow::root_ = nullptr;
RealWindow* MatchWindow::window_ = nullptr;

TEST_F(MatchWindow, PiaJoinsWithTheSameSupermodelGame) {
  Json own;
  // Searches from index 0 because the page may have announced itself before this case began.
  ASSERT_TRUE(sent("player", own, 0)) << window_->stderr_text();
  const Json games = Json::parse(own["games"].get<std::string>());
  ASSERT_EQ(games.size(), 1u) << own.dump();
  const std::string hash = games[0].value("hash", "");
  ASSERT_EQ(hash.size(), 64u) << own.dump();
  // Pia's entry copies the hash the page computed, so both players hold the same game whatever the
  // ROM bytes are.
  const Json pia_games =
      Json::array({{{"label", kGame}, {"value", kGame}, {"hash", hash}, {"hashes", {hash}}}});
  const Json pia = {{"uuid", kPia},
                    {"player_name", "Pia"},
                    {"games", pia_games.dump()},
                    {"game_name", ""},
                    {"status", "active"},
                    {"opponent_uuid", ""},
                    {"cxn_method", "relay"},
                    {"server", "127.0.0.2"},
                    {"port", "6000"},
                    {"email_sha", ""},
                    {"did", ""},
                    {"identifier", ""},
                    {"avatar", ""}};
  ASSERT_TRUE(
      lobby_->send({{"cmd", "geo"}, {"uuid", kPia}, {"code", "se"}, {"location", "Malmö"}}));
  ASSERT_TRUE(lobby_->send({{"cmd", "announce"}, {"player", pia}}));
  // The later cases click this button, so the case ends only when Pia's row offers it.
  ASSERT_TRUE(page_true(
      "document.querySelector('[data-uuid=\"' + arguments[0] + '\"] [data-testid=\"challenge\"]')",
      Json::array({kPia})));
}

TEST_F(MatchWindow, PiasChallengeAcceptedShowsTheWaitingToastUntilSheCancels) {
  const size_t from = lobby_->count();
  from_pia({{"type", "request"},
            {"target_uuid", kUuid},
            {"game_name", kGame},
            {"player_name", "Pia"},
            {"cxn_method", "relay"},
            {"server", "127.0.0.2"},
            {"port", "6000"},
            {"mod", ""}});
  ASSERT_TRUE(page_true("[...document.querySelectorAll('[data-testid=\"challenge-sentence\"]')]"
                        ".some(c => c.textContent.includes('Pia'))"));
  screenshot("match-challenge-panel.png");

  ASSERT_TRUE(window_->click("#requests button")["ok"]); // Accept comes first
  Json accept;
  ASSERT_TRUE(sent("accept", accept, from));
  EXPECT_EQ(accept["target_uuid"], kPia);
  EXPECT_EQ(accept["game_name"], kGame);
  EXPECT_TRUE(page_true("!document.querySelector('#requests')"));
  ASSERT_TRUE(toast_shown("Waiting for Pia to select frame delay..."));
  screenshot("match-waiting-for-frame-delay.png");

  from_pia({{"type", "reject"}});
  ASSERT_TRUE(toast_shown("Pia cancelled the challenge."));
  // Looks for the waiting text rather than for no toasts at all, because the cancellation toast
  // may still be showing.
  EXPECT_TRUE(page_true("![...document.querySelectorAll('[data-sonner-toast]')]"
                        ".some(t => t.textContent.includes('select frame delay'))"));
  EXPECT_TRUE(logged("Pia cancelled the challenge."));
  // The toasts stand above the log panel: they never hide its newest lines.
  EXPECT_TRUE(
      page_true("(() => { const log = document.getElementById('log').getBoundingClientRect();"
                " const toasts = [...document.querySelectorAll('[data-sonner-toast]')];"
                " return toasts.length > 0 && toasts.every((t) => t.getBoundingClientRect().bottom "
                "<= log.top); })()"));
  screenshot("match-challenge-cancelled.png");
}

TEST_F(MatchWindow, EscapeInTheFrameDelayDialogRejectsPia) {
  const size_t from = lobby_->count();
  // An ASSERT inside the helper returns from the helper alone; this wrapper stops the case as
  // well.
  ASSERT_NO_FATAL_FAILURE(challenge_pia_and_accept());
  // The relay host registration from the game port, before the request.
  EXPECT_TRUE(relay_->wait_for([](const Json& e) {
    // rfind with position 0 tests for a prefix. The sender's port 6000 shows that the registration
    // left through the game port, and the value() defaults let events without these fields simply
    // not match.
    return e.value("event", "") == "received" && e.value("from", "") == "127.0.0.1:6000" &&
           e.value("text", "").rfind("host|", 0) == 0;
  }));
  EXPECT_EQ(delay_field(), "1");
  EXPECT_TRUE(page_true("document.querySelector('[data-testid=\"frame-delay-dialog\"]')."
                        "textContent.includes('Select Frame Delay')"));
  screenshot("match-frame-delay-1.png");

  // Dispatched on the focused element, or the body if there is none, and bubbling, so that a
  // listener further up also receives it.
  auto r =
      page("(document.activeElement || document.body).dispatchEvent("
           "new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));");
  ASSERT_TRUE(r["ok"]) << r.dump();
  Json reject;
  ASSERT_TRUE(sent("reject", reject, from));
  EXPECT_EQ(reject["uuid"], kPia);
  EXPECT_TRUE(logged("Challenge cancelled."));
  EXPECT_TRUE(page_true("!document.querySelector('[data-testid=\"frame-delay-dialog\"]')"));
}

TEST_F(MatchWindow, TheSecondRoundOpensAtOneAndStartWithThreeSendsTheKey) {
  const size_t from = lobby_->count();
  ASSERT_NO_FATAL_FAILURE(challenge_pia_and_accept());
  // The earlier round was cancelled, and the new dialog shows 1 again.
  EXPECT_EQ(delay_field(), "1");

  // 11 is out of range, so Start must be disabled; the 3 set next must enable it again.
  set_delay_field("11");
  EXPECT_TRUE(page_true("document.querySelector('[data-testid=\"frame-delay-start\"]').disabled"));
  screenshot("match-frame-delay-out-of-range.png");

  set_delay_field("3");
  EXPECT_TRUE(page_true("!document.querySelector('[data-testid=\"frame-delay-start\"]').disabled"));
  // The slider has to follow the text field, though only the field was changed.
  EXPECT_TRUE(
      page_true("document.querySelector('[data-testid=\"frame-delay-dialog\"] [role=\"slider\"]')"
                ".getAttribute('aria-valuenow') === '3'"));
  screenshot("match-frame-delay-3.png");

  ASSERT_TRUE(window_->click("[data-testid=\"frame-delay-start\"]")["ok"]);
  Json key;
  ASSERT_TRUE(sent("key", key, from)) << window_->stderr_text();
  EXPECT_EQ(key["uuid"], kPia);
  EXPECT_EQ(key["opponent_uuid"], kUuid);
  EXPECT_EQ(key["game_name"], kGame);
  // The delay is compared as a number, while the port below is a string.
  EXPECT_EQ(key["delay"], 3);
  EXPECT_EQ(key["server"], "127.0.0.2");
  EXPECT_EQ(key["port"], "8001");
  // Six characters from an alphabet without 0, 1, 5, 8, B, I, L, O, S and U.
  static const std::regex six("^[234679ACDEFGHJKMNPQRTVWXYZ]{6}$");
  EXPECT_TRUE(std::regex_match(key.value("key", ""), six)) << key.dump();
  // Lowercase version 7 UUID: the third group starts with 7 and the fourth with 8, 9, a or b.
  // kUuid, with its 7000-8000 in the middle, has this shape.
  static const std::regex v7(
      "^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(key.value("match_uuid", ""), v7)) << key.dump();

  Json status;
  // The extra condition passes over status frames with another value sent since from.
  ASSERT_TRUE(sent("status", status, from,
                   [](const Json& f) { return f.value("status", "") == "waiting"; }));
  EXPECT_TRUE(page_true("!document.querySelector('[data-testid=\"frame-delay-dialog\"]')"));
  EXPECT_TRUE(logged("Waiting for opponent to join the relay session..."));
  screenshot("match-waiting-as-host.png");
}

} // namespace
} // namespace mirel::e2e
