#pragma once
// State of the GTK/WebKitGTK shell, shared by its parts (window, scheme,
// script bridge, navigation policy). Main thread, except where noted.
#include <deque>
#include <mutex>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace mirel::shell::linux_gtk {

struct ShellState {
  const ShellOptions* options = nullptr;
  CallRouter* router = nullptr;
  std::function<void()> on_close;
  LinkOpener opener;

  // Built into the bridge script; a message without it is not from the
  // script of the top frame.
  std::string bridge_token;

  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;

  // Events on their way to the page (any thread -> main thread), in order.
  std::mutex events_mu;
  struct QueuedEvent {
    std::string entry;               // deliver_entry() JSON text
    std::function<void()> delivered; // may be empty
  };
  std::deque<QueuedEvent> events;
  bool drain_scheduled = false;
};

// Parts of the shell, each in its own file.
void register_app_scheme(ShellState& s);
void install_script_bridge(ShellState& s, WebKitUserContentManager* manager);
void install_navigation_policy(ShellState& s);
void install_automation(ShellState& s);
// After the window is shown; `mark`: a CSS selector stamped as well (empty: none).
void install_bench_stamps(ShellState& s, const std::string& mark);
void queue_event(ShellState& s, std::string entry, std::function<void()> delivered = {});

// The view's current address ("" before the first load).
std::string current_uri(const ShellState& s);

} // namespace mirel::shell::linux_gtk
