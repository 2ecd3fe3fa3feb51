// The start-up benchmark's reference: a bare GTK 3 + WebKitGTK 4.1 window of
// the program's size loading the same front-end build, with nothing of ours
// around it (no bridge, no permission set, no page services).
//
//   bare_webview <front-end build folder> <width> <height>
//
// The files are read from the folder on each request under a scheme of its
// own, bare://localhost/, registered secure and CORS-enabled as the program's
// is, each answer with its content type. It writes the program's start-up stamp
// on standard error, CLOCK_MONOTONIC nanoseconds:
//   bench first-paint <ns>   the first frame the toplevel draws after the
//                            main frame's load finished
// It draws the way the program does: without a GPU render node, WebKit's
// hardware acceleration is turned off in both, so the two figures compare the
// program with the bare window and not two ways of painting.
// Closing the window ends it. Main thread throughout.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/linux/render_node.hpp"

namespace {

std::string g_root; // the front-end build folder

struct Stamp {
  GtkWidget* window = nullptr;
  GdkFrameClock* clock = nullptr;
  gulong handler = 0;
  bool loaded = false;
};

std::string_view content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".jpg", "image/jpeg"},        {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},     {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const auto& [ext, type] : kTypes)
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  return "application/octet-stream";
}

void fail(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string path = p && *p ? p : "/";
  if (path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) {
    fail(request, "no such file");
    return;
  }
  gchar* data = nullptr;
  gsize size = 0;
  const std::string file = g_root + path;
  if (!g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    fail(request, "no such file");
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  const std::string type(content_type(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* s = static_cast<Stamp*>(data);
  if (!s->loaded) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "bench first-paint %lld\n",
               static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  std::fflush(stderr);
  g_signal_handler_disconnect(s->clock, s->handler);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Stamp*>(data);
  if (event != WEBKIT_LOAD_FINISHED || s->loaded) return;
  s->loaded = true;
  gtk_widget_queue_draw(s->window);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bare_webview <front-end build folder> <width> <height>\n");
    return 2;
  }
  g_root = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (!mirel::shell::has_render_node())
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  Stamp stamp;
  stamp.window = window;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &stamp);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  stamp.clock = gtk_widget_get_frame_clock(window);
  stamp.handler = g_signal_connect(stamp.clock, "after-paint", G_CALLBACK(on_after_paint), &stamp);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
