// Bridge round trip: `get_version` through window.__MIREL__.invoke and the
// whole backend path (script message with reply, call router, dispatcher,
// answer handed to the main thread) against a bare script-message echo of the
// same WebKit build, measured in the same run.
//
// The bare echo runs before and after our bridge, so that a drift of the
// machine during the run weighs on both sides alike; its samples are pooled.
// Each run makes warm-up calls and then `calls` sequential ones from its page:
// the next call is sent only once the previous answer has resolved there. A
// round trip is the time between two successive arrivals of a call on the main
// thread (steady clock, microseconds), so it holds the page's side of both
// directions as well; the page's own timer is too coarse for single calls.
//
// Usage (needs a display): xvfb-run -a build/bench/bridge_bench [calls (5000)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/dispatcher.hpp"
#include "services/service.hpp"
#include "shell/call_router.hpp"
#include "shell/shell.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmupCalls = 300;
constexpr const char* kPage = "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                              "<body>bridge bench</body></html>";

// Arrival times of the calls of one side. Main thread.
class Arrivals {
public:
  explicit Arrivals(int calls) : calls_(calls) { at_.reserve(total() + 1u); }

  // Records one arrival; true once the last round trip has been seen.
  bool add() {
    at_.push_back(Clock::now());
    return at_.size() == total() + 1u;
  }
  // Total calls the page makes: warm-up, measured ones, and the one whose
  // arrival ends the last measured round trip.
  std::size_t total() const { return static_cast<std::size_t>(kWarmupCalls + calls_); }

  std::vector<double> round_trips_us() const {
    std::vector<double> us;
    for (std::size_t i = kWarmupCalls + 1u; i < at_.size(); ++i)
      us.push_back(std::chrono::duration<double, std::micro>(at_[i] - at_[i - 1]).count());
    std::sort(us.begin(), us.end());
    return us;
  }

private:
  int calls_;
  std::vector<Clock::time_point> at_;
};

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

// The page's loop, started once the document has loaded. `call` is an
// expression that returns the call's promise.
std::string page_loop(std::size_t total, const std::string& call) {
  return "window.addEventListener('load', async () => {"
         "  for (let i = 0; i < " +
         std::to_string(total) + "; i++) await " + call +
         ";"
         "});";
}

// ---- the bare transport: one view whose handler answers with the message ----

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  const bool done = static_cast<Arrivals*>(data)->add();
  gchar* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  if (done) gtk_main_quit();
  return TRUE;
}

std::vector<double> measure_bare(int calls, const fs::path& dir) {
  Arrivals arrivals(calls);
  const std::string data = (dir / "data").string(), cache = (dir / "cache").string();
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(store);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(on_echo),
                   &arrivals);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", nullptr);
  const std::string loop = page_loop(
      arrivals.total() + 1u, "window.webkit.messageHandlers.echo.postMessage('get_version')");
  WebKitUserScript* script =
      webkit_user_script_new(loop.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(manager);
  g_object_unref(context);
  g_object_unref(store);
  return arrivals.round_trips_us();
}

// ---- our bridge: the program's shell, router and dispatcher ----

// A one-entry asset set holding the page: every request resolves to it.
struct OnePageSet {
  std::vector<unsigned char> stored;
  mirel::assets::Asset entry{};
  mirel::assets::Displacement displacement{0, 0};
  mirel::assets::AssetTable table{};

  OnePageSet() {
    const std::string page(kPage);
    std::size_t size = BrotliEncoderMaxCompressedSize(page.size());
    stored.resize(size);
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, page.size(),
                          reinterpret_cast<const uint8_t*>(page.data()), &size, stored.data());
    stored.resize(size);
    entry = {"/index.html", stored.data(), stored.size(), page.size()};
    table.displacements = &displacement;
    table.displacement_count = 1;
    table.entries = &entry;
    table.entry_count = 1;
  }
};

struct Measured {
  std::vector<double> bare_before, ours, bare_after;
};

void print_row(const char* what, const std::vector<double>& us) {
  std::printf("  %-34s %10.1f %10.1f\n", what, percentile(us, 0.5), percentile(us, 0.99));
}

void report(int calls, const Measured& r) {
  std::vector<double> bare = r.bare_before;
  bare.insert(bare.end(), r.bare_after.begin(), r.bare_after.end());
  std::sort(bare.begin(), bare.end());
  const double bare_median = percentile(bare, 0.5), bare_p99 = percentile(bare, 0.99);
  const double ours_median = percentile(r.ours, 0.5), ours_p99 = percentile(r.ours, 0.99);
  std::printf("round trip of %d sequential calls per run (after %d warm-up calls), microseconds\n",
              calls, kWarmupCalls);
  std::printf("  %-34s %10s %10s\n", "", "median", "p99");
  print_row("bare script-message echo, before", r.bare_before);
  print_row("get_version through the bridge", r.ours);
  print_row("bare script-message echo, after", r.bare_after);
  print_row("bare, both runs", bare);
  std::printf("  %-34s %9.2fx %9.2fx   (target: within 1.25x)\n", "ratio (bridge / bare)",
              ours_median / bare_median, ours_p99 / bare_p99);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run it as  xvfb-run -a %s\n", argv[0]);
    return 1;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("mirel-bridge-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  static Measured result;
  result.bare_before = measure_bare(calls, dir / "bare-before");

  static OnePageSet page;
  static const mirel::assets::AssetProvider assets(page.table);
  static asio::thread_pool pool(1);
  static mirel::core::AppHandle handle{
      dir, dir / "ROMs", [](const std::string&, const nlohmann::ordered_json&) {}, &pool};
  static mirel::bridge::Dispatcher dispatcher(mirel::bridge::default_bodies(), handle, pool);
  static mirel::services::ServiceRegistry no_services;
  static Arrivals arrivals(calls);

  std::unique_ptr<mirel::shell::Shell> shell = mirel::shell::make_shell();
  mirel::shell::ShellOptions options;
  options.window = {"main", "Mirel Lobby", "index.html", 800, 600, {}};
  options.assets = &assets;
  options.data_dir = dir / "ours" / "data";
  options.cache_dir = dir / "ours" / "cache";
  options.page_scripts.push_back(
      page_loop(arrivals.total() + 1u, "window.__MIREL__.invoke('get_version', {})"));
  mirel::shell::CallRouter router(
      "main", no_services,
      [calls, &dir](std::string_view name, const mirel::shell::Json& args,
                    mirel::bridge::ResponderPtr r) {
        if (name == "get_version" && arrivals.add()) {
          result.ours = arrivals.round_trips_us();
          // The second bare run, once this signal handler has returned.
          static auto finish = [calls, &dir] {
            result.bare_after = measure_bare(calls, dir / "bare-after");
            report(calls, result);
            std::error_code ec;
            fs::remove_all(dir, ec);
            _exit(0);
          };
          g_idle_add(
              [](gpointer) -> gboolean {
                finish();
                return G_SOURCE_REMOVE;
              },
              nullptr);
        }
        return dispatcher.invoke(name, args, std::move(r));
      },
      handle.emit);
  const auto started = shell->run(options, router, [] { _exit(1); });
  std::fprintf(stderr, "the shell did not start: %s\n",
               started.ok() ? "the window closed" : started.error().c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 1;
}
