// The access check seen from the real window: only the page of window `main`
// on the app's own origin is answered. A sandboxed frame loads the app's own
// page but runs on an origin of its own ("null"); WebKit hands it the
// script-message handler all the same, so it can post bridge messages, and
// each of them must be refused.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "real_window.hpp"

namespace mirel::e2e {
namespace {

class AclWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    RealWindow::Options o;
    o.prepare = [](const std::filesystem::path& res) {
      std::ofstream(res / "notes.txt") << "notes";
    };
    window_ = RealWindow::start(o).release();
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(window_, nullptr) << RealWindow::last_error(); }
  static RealWindow& w() { return *window_; }

  // Posts {"name", "args"} (plus `extra` members) straight to the handler
  // from the current browsing context; the backend's reply, parsed.
  static Json post_raw(const std::string& name, const Json& args,
                       const Json& extra = Json::object()) {
    Json message = extra;
    message["name"] = name;
    message["args"] = args;
    auto r = w().run_async(R"JS(
      if (!window.webkit || !window.webkit.messageHandlers.mirel) return 'no handler';
      return JSON.parse(await window.webkit.messageHandlers.mirel.postMessage(arguments[0]));
    )JS",
                           Json::array({message.dump()}));
    EXPECT_TRUE(r["ok"]) << r.dump();
    return r["value"];
  }

  std::string notes() const { return (w().resource_dir() / "notes.txt").string(); }

  static RealWindow* window_;
};
RealWindow* AclWindow::window_ = nullptr;

Json refused(const std::string& name) {
  return {{"ok", false}, {"error", "Command " + name + " not allowed by ACL"}};
}

TEST_F(AclWindow, TheAppsOwnPageIsAnswered) {
  EXPECT_EQ(w().invoke("get_version"), (Json{{"ok", true}, {"value", "0.1.26"}}));
  EXPECT_EQ(w().invoke("plugin:fs|read_text_file", {{"path", notes()}}),
            (Json{{"ok", true}, {"value", "notes"}}));
}

TEST_F(AclWindow, APageOnAnotherOriginIsRefused) {
  auto made = w().run_async(R"JS(
    const f = document.createElement('iframe');
    f.id = 'sandboxed';
    f.setAttribute('sandbox', 'allow-scripts');
    f.src = '/';
    await new Promise((resolve) => {
      f.onload = resolve;
      document.body.appendChild(f);
    });
    return true;
  )JS");
  ASSERT_TRUE(made["ok"]) << made.dump();
  ASSERT_TRUE(w().switch_to_frame("#sandboxed"));
  auto origin = w().run_async("return String(self.origin);");
  EXPECT_EQ(origin["value"], "null");
  EXPECT_EQ(post_raw("get_version", Json::object()), refused("get_version"));
  EXPECT_EQ(post_raw("plugin:fs|read_text_file", {{"path", notes()}}),
            refused("plugin:fs|read_text_file"));
  // A guessed token is no better than none.
  EXPECT_EQ(
      post_raw("get_version", Json::object(), {{"token", "0123456789abcdef0123456789abcdef"}}),
      refused("get_version"));
  ASSERT_TRUE(w().switch_to_top());
  // The top frame's own bridge goes on working.
  EXPECT_EQ(w().invoke("get_version")["value"], "0.1.26");
}

TEST_F(AclWindow, AMessageWithoutTheBridgeScriptIsRefusedInTheTopFrameToo) {
  EXPECT_EQ(post_raw("get_version", Json::object()), refused("get_version"));
  EXPECT_EQ(post_raw("plugin:event|emit", {{"event", "x"}}), refused("plugin:event|emit"));
}

} // namespace
} // namespace mirel::e2e
