/*
 * Tests how a call from the page finds its handler. The access check sees the name, window label
 * and page address first. A call it lets through goes to the dispatcher callback if it is one of
 * the app's own commands, or to the registered service if its name has the form
 * plugin:namespace|command. The callbacks of the fixture record what was dispatched and emitted,
 * which tells a refused call from one that ran. Tests that do not call set_access_check run with
 * the router's default check.
 */
#include "shell/call_router.hpp"

#include <gtest/gtest.h>

#include "services/event/event_service.hpp"
#include "support/recording_responder.hpp"

namespace mirel::shell {
namespace {

constexpr const char* kPage = "mirel://localhost/";

// Answers with what it received, so the answer text shows what the router passed on: the command
// without its namespace, the args and the window label.
class EchoService : public services::PageService {
public:
  std::string_view name_space() const override { return "echo"; }
  void call(std::string_view command, const services::Json& args, const services::CallContext& ctx,
            bridge::ResponderPtr r) override {
    r->resolve(
        services::Json{{"command", command}, {"args", args}, {"label", ctx.window_label}}.dump());
  }
};

// The members are initialised in the order of declaration, so registry and the two record lists
// exist before router, which is given the registry and callbacks that use the lists. The callbacks
// capture this, so a Fixture must stay where it was built.
struct Fixture {
  services::ServiceRegistry registry;
  std::vector<std::pair<std::string, std::string>> emitted;
  std::vector<std::string> dispatched;
  CallRouter router;

  Fixture()
      : router(
            "main", registry,
            [this](std::string_view name, const Json&, bridge::ResponderPtr r) {
              // Returning false tells the router that the name is unknown here, and it then
              // answers "not found". After true the answer is left to the responder r.
              if (name != "get_version") return false;
              dispatched.emplace_back(name);
              r->resolve("\"0.1.26\"");
              return true;
            },
            [this](const std::string& e, const nlohmann::ordered_json& p) {
              emitted.emplace_back(e, p.dump());
            }) {
    // The router already exists at this point, so it has to look services up when a call arrives
    // and not when it is built.
    registry.add(std::make_unique<EchoService>());
    registry.add(std::make_unique<services::event::EventService>());
  }

  testing::RecordingResponder::Answer call(std::string_view name, const Json& args = Json::object(),
                                           std::string_view page = kPage) {
    auto r = testing::make_responder();
    router.route(name, args, page, r);
    // The answer must be there when route returns, and exactly once: a missing or a second one
    // fails the test.
    EXPECT_EQ(r->answers(), 1) << name;
    return r->peek().value_or(testing::RecordingResponder::Answer{false, "<no answer>"});
  }
};

TEST(CallRouter, RoutesByNameAndRefusesWithThePageTexts) {
  Fixture f;
  struct Case {
    const char* name;
    const char* page;
    bool ok;
    const char* text;
  };
  // Names are matched with their case, so Get_version passes the check but is unknown to the
  // dispatcher. The page address must match the origin as a whole, so localhost.evil and an empty
  // address are refused.
  const Case cases[] = {
      {"get_version", kPage, true, "\"0.1.26\""},
      {"Get_version", kPage, false, "Command Get_version not found"},
      // The check comes first: what it does not grant is refused, whether a
      // service exists or not.
      {"plugin:nosuch|x", kPage, false, "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:echo", kPage, false, "Command plugin:echo not allowed by ACL"},
      {"plugin:echo|hello", kPage, false, "Command plugin:echo|hello not allowed by ACL"},
      {"plugin:event|listen", kPage, true, "7"},
      // Off the app's origin nothing is answered but the refusal.
      {"get_version", "http://127.0.0.1:8080/", false, "Command get_version not allowed by ACL"},
      {"plugin:event|listen", "mirel://localhost.evil/", false,
       "Command plugin:event|listen not allowed by ACL"},
      {"get_version", "", false, "Command get_version not allowed by ACL"},
  };
  for (const auto& c : cases) {
    // All cases get the same args. Only listen uses them, and the 7 it answers is the handler
    // number coming back as the listener's id.
    auto a = f.call(c.name, {{"event", "x"}, {"handler", 7}}, c.page);
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.page;
    EXPECT_EQ(a.text, c.text) << c.name << " " << c.page;
  }
  // get_version stands three times in the table, but only the call from the app's page may reach
  // the dispatcher.
  EXPECT_EQ(f.dispatched.size(), 1u);
}

TEST(CallRouter, HandsTheCommandArgsAndLabelToAServiceTheCheckAllows) {
  Fixture f;
  std::vector<std::string> checked;
  // This replaces the default check, which refuses plugin:echo|hello in the test above. An empty
  // optional lets the call pass, and a string would refuse it.
  f.router.set_access_check([&](std::string_view key, std::string_view label,
                                std::string_view url) -> std::optional<std::string> {
    checked.push_back(std::string(key) + " " + std::string(label) + " " + std::string(url));
    return std::nullopt;
  });
  auto a = f.call("plugin:echo|hello", {{"n", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"({"command":"hello","args":{"n":1},"label":"main"})");
  // Allowed names without a service: a granted command this shell does not
  // offer, and a name that is no command key at all.
  EXPECT_EQ(f.call("plugin:window|inner_size").text,
            "command plugin:window|inner_size is not supported by this shell");
  EXPECT_EQ(f.call("plugin:echo").text, "Command plugin:echo not found");
  EXPECT_EQ(f.call("get_version").text, "\"0.1.26\"");
  // The check runs once for each call, in order and with the full unsplit name, even when no
  // service or command answers afterwards.
  EXPECT_EQ(checked, (std::vector<std::string>{"plugin:echo|hello main mirel://localhost/",
                                               "plugin:window|inner_size main mirel://localhost/",
                                               "plugin:echo main mirel://localhost/",
                                               "get_version main mirel://localhost/"}));
}

TEST(CallRouter, AnOwnCommandTheCheckRefusesNeverReachesTheDispatcher) {
  Fixture f;
  f.router.set_access_check(
      [](std::string_view key, std::string_view, std::string_view) -> std::optional<std::string> {
        // The returned string becomes the whole error text, for the app's own commands and plugin
        // commands alike.
        return "refused " + std::string(key);
      });
  EXPECT_EQ(f.call("get_version").text, "refused get_version");
  EXPECT_EQ(f.call("plugin:event|listen", {{"event", "x"}, {"handler", 1}}).text,
            "refused plugin:event|listen");
  EXPECT_TRUE(f.dispatched.empty());
}

TEST(EventNamespace, EmitReachesTheEmitterAndListenKeepsIds) {
  Fixture f;
  EXPECT_TRUE(f.call("plugin:event|listen", {{"event", "e"}, {"handler", 3}}).ok);
  EXPECT_TRUE(f.call("plugin:event|emit", {{"event", "e"}, {"payload", {{"a", 1}}}}).ok);
  // The target is not this fixture's window label main, so the call succeeds but reaches no
  // emitter. That is why only one event is counted below.
  EXPECT_TRUE(f.call("plugin:event|emit_to", {{"target", "other"}, {"event", "e"}}).ok);
  EXPECT_TRUE(f.call("plugin:event|unlisten", {{"event", "e"}, {"eventId", 3}}).ok);
  // Removing a listener id that was never given out is no error.
  EXPECT_TRUE(f.call("plugin:event|unlisten", {{"event", "e"}, {"eventId", 99}}).ok);
  ASSERT_EQ(f.emitted.size(), 1u);
  EXPECT_EQ(f.emitted[0], (std::pair<std::string, std::string>{"e", R"({"a":1})"}));
  auto bad = f.call("plugin:event|listen", {{"event", 5}, {"handler", 1}});
  EXPECT_FALSE(bad.ok);
  // The wrong type is reported with the name of the field, so the page can tell which argument was
  // bad.
  EXPECT_NE(bad.text.find("`event`"), std::string::npos) << bad.text;
}

} // namespace
} // namespace mirel::shell
