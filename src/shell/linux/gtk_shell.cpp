// The shell over GTK 3 and WebKitGTK 4.1: one window, one web view, the app's
// own scheme and the script bridge. Main thread, except emit().
#include "shell/linux/gtk_shell.hpp"

#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "shell/bridge_script.hpp"
#include "shell/linux/render_node.hpp"
#include "util/log.hpp"

namespace mirel::shell::linux_gtk {

std::string current_uri(const ShellState& s) {
  const char* uri = s.view ? webkit_web_view_get_uri(s.view) : nullptr;
  return uri ? uri : "";
}

namespace {

// The configured page "index.html" is the root of the origin: SvelteKit's
// router answers "Not found" for /index.html itself.
std::string start_uri(const std::string& url) {
  if (url.empty() || url == "index.html" || url == "/index.html") return "mirel://localhost/";
  return "mirel://localhost/" + (url.front() == '/' ? url.substr(1) : url);
}

WebKitWebContext* make_context(const ShellOptions& o) {
  const std::string data = o.data_dir.string();
  const std::string cache = o.cache_dir.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

void set_icon(GtkWindow* window, const std::string& png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  if (loader &&
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  } else {
    log::warn(std::string("loading the window icon failed: ") +
              (error ? error->message : "no PNG loader"));
  }
  if (error) g_error_free(error);
  if (loader) g_object_unref(loader);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<ShellState*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && s->options->on_page_load) s->options->on_page_load();
}

void close_now(ShellState* s) {
  if (s->on_close) s->on_close();
}

WebKitWebView* make_view(ShellState& s) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_script_bridge(s, manager);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager", manager,
                   "is-controlled-by-automation", s.options->automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  // No GPU: WebKit would paint and composite through software OpenGL, which
  // makes a redrawn player table take up to a second a frame and keeps the
  // idle page's CPU above what the same drawing costs in plain software
  // painting. With a GPU, WebKit's own choice stands.
  if (!has_render_node()) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return WEBKIT_WEB_VIEW(view);
}

class GtkShell : public Shell {
public:
  Status run(const ShellOptions& options, CallRouter& router,
             std::function<void()> on_close) override {
    if (!options.assets) return err("no asset set");
    // The window's WM_CLASS (name and class) and Wayland app id are the
    // identifier: the installed desktop entry's id and StartupWMClass. GTK's
    // initialisation sets the class from the name, so the class comes after.
    const std::string id(build::kIdentifier);
    g_set_prgname(id.c_str());
    if (!gtk_init_check(nullptr, nullptr))
      return err("failed to initialize GTK: cannot open display");
    gdk_set_program_class(id.c_str());
    s_.options = &options;
    s_.router = &router;
    s_.on_close = std::move(on_close);

    s_.context = make_context(options);
    register_app_scheme(s_);
    if (options.automation) install_automation(s_);
    s_.view = make_view(s_);
    if (!s_.view) return err("failed to create the web view");
    install_navigation_policy(s_);
    g_signal_connect(s_.view, "load-changed", G_CALLBACK(on_load_changed), &s_);
    // WebDriver's "close window" and window.close() end the program as well.
    g_signal_connect_swapped(s_.view, "close", G_CALLBACK(close_now), &s_);

    s_.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!s_.window) return err("failed to create the window");
    GtkWindow* window = GTK_WINDOW(s_.window);
    gtk_window_set_title(window, options.window.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(options.window.width),
                                static_cast<int>(options.window.height));
    set_icon(window, options.window.icon_png);
    gtk_container_add(GTK_CONTAINER(s_.window), GTK_WIDGET(s_.view));
    g_signal_connect_swapped(s_.window, "delete-event", G_CALLBACK(close_now), &s_);
    g_signal_connect_swapped(s_.window, "destroy", G_CALLBACK(close_now), &s_);

    const std::string first =
        options.dev_url.empty() ? start_uri(options.window.url) : options.dev_url;
    webkit_web_view_load_uri(s_.view, first.c_str());
    gtk_widget_show_all(s_.window);
    if (options.bench_stamps) install_bench_stamps(s_, options.bench_mark);
    gtk_widget_grab_focus(GTK_WIDGET(s_.view));
    gtk_main();
    // The loop ended without the window closing (gtk_main_quit elsewhere).
    close_now(&s_);
    return {};
  }

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    emit_then(event, payload, {});
  }

  void emit_then(const std::string& event, const nlohmann::ordered_json& payload,
                 std::function<void()> delivered) override {
    const std::string e =
        nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string p = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    queue_event(s_, deliver_entry(e, p), std::move(delivered));
  }

  void set_link_opener(LinkOpener opener) override { s_.opener = std::move(opener); }

private:
  ShellState s_;
};

} // namespace

} // namespace mirel::shell::linux_gtk

namespace mirel::shell {

std::unique_ptr<Shell> make_shell() { return std::make_unique<linux_gtk::GtkShell>(); }

std::string web_view_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

} // namespace mirel::shell
