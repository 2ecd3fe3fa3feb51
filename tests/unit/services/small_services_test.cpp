// The page services that hand their work to one hook: log, process, opener,
// notification, app.
#include <gtest/gtest.h>

#include "services/app/app_service.hpp"
#include "services/log/log_service.hpp"
#include "services/notification/notification_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/process/process_service.hpp"
#include "util/log.hpp"

namespace mirel::services {
namespace {

// The capture starts before the first call so that it holds the lines of all calls below. A
// location, when given, becomes a bracketed prefix of the message; without one the message stands
// alone.
TEST(LogService, PageLinesWithLevelAndLocation) {
  log::LogService s;
  mirel::log::Capture capture;
  ASSERT_TRUE(
      s.handle("log", {{"level", "info"}, {"message", "joined"}, {"location", "lobby.ts:12"}})
          .ok());
  ASSERT_TRUE(s.handle("log", {{"level", "error"}, {"message", "emulator stderr"}}).ok());
  // A debug line is accepted, so the page gets no error, but it adds nothing to the capture: three
  // accepted calls leave two lines.
  ASSERT_TRUE(s.handle("log", {{"level", "debug"}, {"message", "dropped"}}).ok());
  // An unknown level and a missing message are both errors, and neither leaves a line behind,
  // which the count of two below confirms.
  EXPECT_FALSE(s.handle("log", {{"level", "loud"}, {"message", "x"}}).ok());
  EXPECT_FALSE(s.handle("log", {{"level", "info"}}).ok());
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, mirel::log::Level::Info);
  EXPECT_EQ(lines[0].target, "webview");
  EXPECT_EQ(lines[0].message, "[lobby.ts:12] joined");
  EXPECT_EQ(lines[1].level, mirel::log::Level::Error);
}

// Each row logs one message, so line i of the capture belongs to case i. A message that broke into
// two lines would shift the later rows and fail the size check.
TEST(LogService, EachPageMessageIsOneBoundedLine) {
  log::LogService s;
  mirel::log::Capture capture;
  // These are the three UTF-8 bytes of the ellipsis sign. It is added after the cut, so a
  // shortened line can be 16 KiB plus three bytes long.
  const std::string ellipsis = "\xE2\x80\xA6";
  // One byte short of 16 KiB, then a two-byte character that would cross the
  // limit: the cut comes before it.
  const std::string long_text =
      std::string(16 * 1024 - 1, 'a') + "\xC3\xA9" + std::string(4096, 'b');
  struct Case {
    Json args;
    std::string line;
  };
  // Line breaks turn into the visible characters \r and \n, in the location as well as in the
  // message. Of 20480 x's, 16384 stay and the ellipsis follows. In the fourth row the two-byte
  // character would take bytes 16384 and 16385, so only 16383 bytes stay. Exactly 16384 bytes fit
  // and get no ellipsis.
  const std::vector<Case> cases = {
      {{{"message", "ok\r\nERROR webview: forged"}}, "ok\\r\\nERROR webview: forged"},
      {{{"message", "a\nb"}, {"location", "x.ts:1\n"}}, "[x.ts:1\\n] a\\nb"},
      {{{"message", std::string(20 * 1024, 'x')}}, std::string(16 * 1024, 'x') + ellipsis},
      {{{"message", long_text}}, std::string(16 * 1024 - 1, 'a') + ellipsis},
      {{{"message", std::string(16 * 1024, 'y')}}, std::string(16 * 1024, 'y')},
  };
  for (const auto& c : cases) {
    // The table is const, so each case is copied before the level is added to it.
    Json args = c.args;
    args["level"] = "info";
    ASSERT_TRUE(s.handle("log", args).ok());
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[i].message, cases[i].line) << i;
}

// The three hooks write to one list, which makes their order testable. The exit hook only records
// its code and returns, so the test runs on after an "exit".
TEST(ProcessService, SavesBeforeExitAndRestart) {
  std::vector<std::string> events;
  // The start hook reads this flag by reference, so changing it later makes the same service meet
  // a failing start.
  bool start_ok = true;
  process::ProcessService s(
      process::ProcessHooks{[&] { events.push_back("save"); },
                            [&](int code) { events.push_back("exit " + std::to_string(code)); },
                            [&]() -> Status {
                              // The event is recorded before the result is chosen, so a failed
                              // start still shows up in the list.
                              events.push_back("start");
                              return start_ok ? Status{} : Status(err("failed to restart: no"));
                            }});
  ASSERT_TRUE(s.handle("exit", {{"code", 3}}).ok());
  ASSERT_TRUE(s.handle("restart", Json::object()).ok());
  // A restart saves, starts the new instance and then exits with code 0; a plain exit passes on
  // the page's own code, here 3.
  EXPECT_EQ(events, (std::vector<std::string>{"save", "exit 3", "save", "start", "exit 0"}));
  events.clear();
  start_ok = false;
  auto r = s.handle("restart", Json::object());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(events,
            (std::vector<std::string>{"save", "start"})); // no exit when the new instance failed
}

// A notification that can't be shown is no error for the page: the call still succeeds and the
// reason goes to the log as a warning.
TEST(NotificationService, GrantedAndFailuresStayInTheLog) {
  std::vector<std::string> shown;
  bool daemon = true;
  notification::NotificationService s(
      [&](const std::string& title, const std::string& body) -> Status {
        if (!daemon) return err("failed to show notification: no daemon");
        shown.push_back(title + "|" + body);
        return {};
      });
  // Both permission questions are answered without the hook: it would have added an entry to the
  // list that is compared at the end.
  EXPECT_EQ(*s.handle("is_permission_granted", Json::object()), true);
  EXPECT_EQ(*s.handle("request_permission", Json::object()), "granted");
  ASSERT_TRUE(s.handle("notify", {{"title", "Challenge"}, {"body", "from bob"}}).ok());
  daemon = false;
  // Capturing starts after the successful notification, so the single line checked below comes
  // from the failed one.
  mirel::log::Capture capture;
  // The body is left out here, and the call is still accepted.
  EXPECT_TRUE(s.handle("notify", {{"title", "Lost"}}).ok());
  EXPECT_EQ(shown, (std::vector<std::string>{"Challenge|from bob"}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].level, mirel::log::Level::Warn);
}

// The opener's scope (acl::check_opener_url) is the real one of the
// permission set: http, https, mailto and tel only, checked before anything
// reaches the desktop's handler.
TEST(OpenerService, OpensOnlyUrlsOfTheOpenerScope) {
  std::vector<std::string> opened;
  bool handler_fails = false;
  // The hook stands for the desktop's handler. It records a URL only when it succeeds, so an empty
  // list means that nothing was opened.
  opener::OpenerService s([&](const std::string& url) -> Status {
    if (handler_fails) return err("failed to open " + url + ": no handler");
    opened.push_back(url);
    return {};
  });
  struct Case {
    std::string url;
    bool allowed;
  };
  // The scheme is matched without regard to case. The attach field is refused in any position, in
  // capitals, after a '#', and with its first letter written as %61, which is an 'a'.
  const std::vector<Case> cases = {
      {"https://bsky.app/profile/alice.example", true},
      {"http://127.0.0.1:8080/status", true},
      {"HTTPS://Example.ORG/", true},
      {"mailto:player@example.org", true},
      {"tel:+15550100", true},
      {"mailto:player@example.org?subject=Rematch&body=gg", true},
      // A header field that asks the mail client to attach a file.
      {"mailto:x?attach=/etc/passwd", false},
      {"mailto:x?subject=hi&Attach=/etc/passwd", false},
      {"MAILTO:x?attachment=%2Fetc%2Fpasswd", false},
      {"mailto:x?%61ttach=/etc/passwd", false},
      {"mailto:x?ATTACHMENT=a", false},
      {"mailto:x?subject=a#attach=/etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mirel://localhost/", false},
      {"ftp://example.org/", false},
      {"https//example.org", false},
      {"https://example.org/\nx-evil: 1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string& url = c.url;
    // The list is emptied for each case, so that it holds just the URLs of this one.
    opened.clear();
    // Each URL takes both ways in, the page's command and the direct call, and both must apply the
    // scope. An allowed URL is therefore opened twice, and it reaches the handler unchanged,
    // capitals included.
    auto r = s.handle("open_url", {{"url", url}});
    auto direct = s.open(url);
    if (c.allowed) {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(direct.ok());
      EXPECT_EQ(opened, (std::vector<std::string>{url, url}));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "url not allowed on the configured scope: " + url);
      EXPECT_FALSE(direct.ok());
      EXPECT_TRUE(opened.empty());
    }
  }
  // The URL now passes the scope and the handler itself fails; its message must reach the page as
  // it is.
  handler_fails = true;
  EXPECT_EQ(s.handle("open_url", {{"url", "https://example.org/"}}).error(),
            "failed to open https://example.org/: no handler");
  EXPECT_FALSE(s.handle("open_url", Json::object()).ok());
  // A command outside the service's set is refused by name, whatever its arguments are.
  EXPECT_EQ(s.handle("reveal_item_in_dir", {{"path", "/etc"}}).error(),
            "command plugin:opener|reveal_item_in_dir is not supported by this shell");
}

TEST(AppService, Identity) {
  // The first three strings come back as name, version and identifier, so their order here
  // matters.
  app::AppService s({"mirel-lobby", "0.1.26", "app.mirel.lobby", "2.50.6"});
  EXPECT_EQ(*s.handle("version", {}), "0.1.26");
  EXPECT_EQ(*s.handle("name", {}), "mirel-lobby");
  EXPECT_EQ(*s.handle("identifier", {}), "app.mirel.lobby");
  EXPECT_EQ(s.handle("set_app_theme", {}).error(),
            "command plugin:app|set_app_theme is not supported by this shell");
}

} // namespace
} // namespace mirel::services
