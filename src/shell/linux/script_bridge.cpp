// Page -> backend calls: the script message handler with reply. Each message
// is routed on the main thread; its answer may come from any thread and is
// handed back to the main thread before it touches the web view.
#include <cstring>
#include <string>
#include <vector>

#include "acl/authority.hpp"
#include "shell/bridge_script.hpp"
#include "shell/linux/gtk_shell.hpp"
#include "util/log.hpp"

namespace mirel::shell::linux_gtk {

namespace {

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string text;
};

using Delivered = std::vector<std::function<void()>>;

// Main thread: the page has run one call of kDeliverBody.
void events_ran(GObject* view, GAsyncResult* result, gpointer data) {
  auto* delivered = static_cast<Delivered*>(data);
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, nullptr))
    g_object_unref(value);
  for (auto& done : *delivered)
    done();
  delete delivered;
}

// The events waiting at one drain go to the page as few calls of kDeliverBody
// (one per kEventBatchBytes of JSON text): a flood of events costs the web
// process a few calls, not one each.
constexpr std::size_t kEventBatchBytes = 256 * 1024;

// `events` is the open JSON array text "[entry,entry"; it is closed here.
void deliver_batch(WebKitWebView* view, std::string& events, Delivered& delivered) {
  if (events.empty()) return;
  events.push_back(']');
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, kDeliverArgument, g_variant_new_string(events.c_str()));
  GAsyncReadyCallback ran = nullptr;
  gpointer ran_data = nullptr;
  if (!delivered.empty()) {
    ran = events_ran;
    ran_data = new Delivered(std::move(delivered));
  }
  webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, ran, ran_data);
  events.clear();
  delivered.clear();
}

// Main thread.
gboolean send_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(p->js, p->text.c_str());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  delete p;
  return G_SOURCE_REMOVE;
}

class ReplyResponder : public bridge::Responder {
public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~ReplyResponder() override {
    // Every call is answered once; one that was not must not leave the
    // page's promise pending for ever.
    if (!answered()) reject("the call ended without an answer");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }

protected:
  void do_resolve(std::string json_text) override { post(ok_reply(json_text)); }
  void do_reject(std::string error) override { post(error_reply(error)); }

private:
  // Any thread: g_main_context_invoke runs at once on the main thread and
  // queues the reply from every other thread.
  void post(std::string text) {
    auto* p = new PendingReply{webkit_script_message_reply_ref(reply_),
                               JSC_CONTEXT(g_object_ref(js_)), std::move(text)};
    g_main_context_invoke(nullptr, send_reply, p);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

bool parse_message(JSCValue* value, std::string& name, Json& args, std::string& token) {
  if (!jsc_value_is_string(value)) return false;
  gchar* text = jsc_value_to_string(value);
  Json message = Json::parse(text, text + std::strlen(text), nullptr, false);
  g_free(text);
  if (!message.is_object()) return false;
  auto n = message.find("name");
  if (n == message.end() || !n->is_string()) return false;
  name = n->get<std::string>();
  auto a = message.find("args");
  args = (a == message.end() || a->is_null()) ? Json::object() : *a;
  auto t = message.find("token");
  token = (t != message.end() && t->is_string()) ? t->get<std::string>() : std::string();
  return true;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* s = static_cast<ShellState*>(data);
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
  std::string name, token;
  Json args;
  if (!parse_message(value, name, args, token)) {
    responder->reject("invalid bridge message");
    return TRUE;
  }
  // Another frame than the top frame's bridge script (a sandboxed frame has
  // an origin of its own): refused like a call from off the app's origin.
  if (s->bridge_token.empty() || token != s->bridge_token) {
    responder->reject(acl::not_allowed_text(name));
    return TRUE;
  }
  s->router->route(name, args, current_uri(*s), responder);
  return TRUE;
}

WebKitUserScript* top_frame_script(const std::string& source) {
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

} // namespace

void install_script_bridge(ShellState& s, WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-with-reply-received::mirel", G_CALLBACK(on_message),
                   &s);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         nullptr);
  s.bridge_token = new_bridge_token();
  std::vector<std::string> scripts{bridge_script(s.bridge_token)};
  for (const auto& extra : s.options->page_scripts)
    if (!extra.empty()) scripts.push_back(extra);
  for (const auto& source : scripts) {
    WebKitUserScript* script = top_frame_script(source);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

// Backend -> page, any thread. The queue keeps the order of the emit calls;
// one drain on the main thread hands the page everything queued so far.
void queue_event(ShellState& s, std::string entry, std::function<void()> delivered) {
  {
    std::lock_guard lock(s.events_mu);
    s.events.push_back({std::move(entry), std::move(delivered)});
    if (s.drain_scheduled) return;
    s.drain_scheduled = true;
  }
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* st = static_cast<ShellState*>(data);
        std::deque<ShellState::QueuedEvent> batch;
        {
          std::lock_guard lock(st->events_mu);
          batch.swap(st->events);
          st->drain_scheduled = false;
        }
        if (!st->view) {
          for (auto& event : batch)
            if (event.delivered) event.delivered();
          return G_SOURCE_REMOVE;
        }
        std::string events;
        Delivered delivered;
        for (auto& event : batch) {
          events.append(events.empty() ? "[" : ",").append(event.entry);
          if (event.delivered) delivered.push_back(std::move(event.delivered));
          if (events.size() >= kEventBatchBytes) deliver_batch(st->view, events, delivered);
        }
        deliver_batch(st->view, events, delivered);
        return G_SOURCE_REMOVE;
      },
      &s);
}

} // namespace mirel::shell::linux_gtk
