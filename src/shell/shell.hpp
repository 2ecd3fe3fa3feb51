#pragma once
// The desktop shell: one window with one web view showing the embedded page
// over the app's own scheme, and the bridge that carries the page's calls to
// the backend and the backend's events to the page. The GTK/WebKitGTK
// implementation lives in linux/; nothing else includes toolkit headers.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/asset_provider.hpp"
#include "shell/call_router.hpp"
#include "util/result.hpp"

namespace mirel::shell {

struct WindowOptions {
  std::string label; // "main"
  std::string title;
  std::string url;  // a page of the asset set; "index.html" is the root
  double width = 0; // logical pixels
  double height = 0;
  std::string icon_png; // PNG bytes of the window icon; empty = none
};

// A main-frame link click to an http, https, mailto or tel address, handed
// over instead of navigating. Main thread.
using LinkOpener = std::function<void(const std::string& url)>;

struct ShellOptions {
  WindowOptions window;
  const assets::AssetProvider* assets = nullptr; // serves mirel://localhost/
  std::filesystem::path data_dir;                // the web view's own data ($APPLOCALDATA/webview)
  std::filesystem::path cache_dir;               // and its cache ($APPCACHE/webview)
  std::vector<std::string> page_scripts;         // added after the bridge script, top frame only
  bool automation = false;                       // let WebKitWebDriver drive the window
  bool bench_stamps = false;                     // MIREL_BENCH=1: start-up stamps on standard error
  std::string bench_mark; // MIREL_BENCH_MARK: a CSS selector whose first drawing is stamped too
  std::function<void()> on_page_load; // a new document was committed in the top frame
  std::string dev_url;                // development builds: the page comes from this server instead
};

class Shell {
public:
  virtual ~Shell() = default;

  // Opens the window and runs the main loop on the calling thread (the
  // process's main thread). When the window closes, `on_close` runs and the
  // process ends with 0 without returning. An error when the shell cannot
  // start (no display, no web view).
  virtual Status run(const ShellOptions& options, CallRouter& router,
                     std::function<void()> on_close) = 0;

  // Sends one event to every listener of the page, in the order of the calls.
  // Any thread; dropped while no page listens.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // The same; `delivered` runs on the main thread once the page has run the
  // delivery (or the page is gone).
  virtual void emit_then(const std::string& event, const nlohmann::ordered_json& payload,
                         std::function<void()> delivered) = 0;

  // Where main-frame link clicks to outside addresses go (the opener
  // service); until set they are dropped. Call before run().
  virtual void set_link_opener(LinkOpener opener) = 0;
};

// This platform's shell.
std::unique_ptr<Shell> make_shell();

// The web view's version ("2.50.6"), as the page's `app` namespace reports it.
std::string web_view_version();

} // namespace mirel::shell
