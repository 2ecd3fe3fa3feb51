// Start-up stamps for bench/startup_bench (MIREL_BENCH=1 only), one line each
// on standard error, CLOCK_MONOTONIC nanoseconds:
//   bench first-paint <ns>    the first frame the toplevel draws after the
//                             main frame's load finished
//   bench first-screen <ns>   the first frame after the page marked the screen
//                             it drew (an element with data-mirel-screen)
//   bench first-mark <ns>     with MIREL_BENCH_MARK=<CSS selector>: the first
//                             frame after an element matching it is in the page
// Main thread: the frame clock's after-paint and the view's signals. Once all
// lines are written, the frame handler is disconnected and nothing more runs.
#include <time.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/linux/gtk_shell.hpp"

namespace mirel::shell::linux_gtk {

namespace {

struct BenchStamps {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GdkFrameClock* clock = nullptr;
  gulong paint_handler = 0;
  bool loaded = false;
  bool painted = false;
  std::string query;        // answers 1 (screen mark) + 2 (the bench's own mark)
  bool want_mark = false;   // a bench mark was given
  bool screen_seen = false; // the page's answer said the mark is there
  bool screen_stamped = false;
  bool mark_seen = false;
  bool mark_stamped = false;
  bool query_in_flight = false;

  bool done() const { return painted && screen_stamped && (!want_mark || mark_stamped); }
};

void stamp(const char* what) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const long long ns = static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  std::fprintf(stderr, "bench %s %lld\n", what, ns);
  std::fflush(stderr);
}

void on_screen_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* b = static_cast<BenchStamps*>(data);
  b->query_in_flight = false;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!value) return; // no document yet: asked again at the next frame
  const int found = jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
  const bool screen = (found & 1) != 0 && !b->screen_seen;
  const bool mark = (found & 2) != 0 && !b->mark_seen;
  b->screen_seen = b->screen_seen || screen;
  b->mark_seen = b->mark_seen || mark;
  // The stamp goes on the next frame; make sure one comes even when the
  // page has nothing more to draw.
  if (screen || mark) gtk_widget_queue_draw(b->window);
  g_object_unref(value);
}

// After every frame of the toplevel, until both stamps are written. The
// screen mark is looked for once per frame from the first paint on (so up to
// that stamp the program does what the bare window does), one question at a
// time.
void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* b = static_cast<BenchStamps*>(data);
  if (b->loaded && !b->painted) {
    b->painted = true;
    stamp("first-paint");
  }
  if (!b->screen_stamped && b->screen_seen) {
    b->screen_stamped = true;
    stamp("first-screen");
  }
  if (!b->mark_stamped && b->mark_seen) {
    b->mark_stamped = true;
    stamp("first-mark");
  }
  if (b->painted && !b->done() && !b->query_in_flight) {
    b->query_in_flight = true;
    webkit_web_view_evaluate_javascript(b->view, b->query.c_str(), -1, nullptr, nullptr, nullptr,
                                        on_screen_answer, b);
  }
  if (b->done()) {
    g_signal_handler_disconnect(b->clock, b->paint_handler);
    b->paint_handler = 0;
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<BenchStamps*>(data);
  if (event != WEBKIT_LOAD_FINISHED || b->loaded) return;
  b->loaded = true;
  gtk_widget_queue_draw(b->window); // the stamp needs a frame after this point
}

} // namespace

void install_bench_stamps(ShellState& s, const std::string& mark) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(s.window);
  if (!clock) return; // not realized: nothing is drawn either
  // Lives as long as the process: the window is never torn down before exit.
  auto* b = new BenchStamps{};
  b->window = s.window;
  b->view = s.view;
  b->clock = clock;
  b->want_mark = !mark.empty();
  const std::string selector = nlohmann::json(mark).dump(); // a JS string literal
  b->query = "(document.querySelector('[data-mirel-screen]') !== null ? 1 : 0) + (" + selector +
             " !== '' && document.querySelector(" + selector + ") !== null ? 2 : 0)";
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), b);
  b->paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), b);
}

} // namespace mirel::shell::linux_gtk
