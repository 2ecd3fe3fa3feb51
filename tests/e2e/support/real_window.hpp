#pragma once
// The real program under WebKitWebDriver, for tests of the real window.
//
//   auto w = mirel::e2e::RealWindow::start();          // or start(options)
//   ASSERT_TRUE(w) << mirel::e2e::RealWindow::last_error();
//   auto r = w->invoke("get_version");                // {"ok":true,"value":"0.1.26"}
//   auto v = w->run_async("return await window.__MIREL__.invoke('get_version', {});");
//   w->close_window(); EXPECT_EQ(w->wait_exit(), 0);
//
// start() copies the program into a fresh temporary folder (its resource
// folder: put emulator stubs or configuration files there through
// Options::prepare), gives it private XDG_* folders below that folder, starts
// it with MIREL_AUTOMATION=1 and a remote-inspector address, starts
// WebKitWebDriver against that address and opens a session once the page has
// its bridge. The test owns the program's process, so wait_exit() gives its
// real exit code. Run under the X server and D-Bus session that
// scripts/test.sh provides. The destructor ends both processes and removes
// the folder.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "webdriver_client.hpp"

namespace mirel::e2e {

class RealWindow {
public:
  struct Options {
    std::map<std::string, std::string> env; // more environment for the program and the driver
    // Runs after the program was copied, before it starts: gets the resource folder.
    std::function<void(const std::filesystem::path& resource_dir)> prepare;
    // An existing folder to run in instead of a fresh one (its app/ is the
    // resource folder, its config/ data/ cache/ state/ the XDG folders), so a
    // second start sees what the first left. The caller owns and removes it.
    std::filesystem::path root;
    // The program file to copy and start; empty: the build's own program.
    std::filesystem::path program;
  };

  static std::unique_ptr<RealWindow> start(Options options);
  static std::unique_ptr<RealWindow> start() { return start(Options{}); }
  static const std::string& last_error();
  ~RealWindow();

  // Runs `body` as the body of an async function in the page and returns
  // {"ok":true,"value":...} or {"ok":false,"error":<text>,"type":<typeof>}.
  Json run_async(const std::string& body, const Json& args = Json::array());
  // window.__MIREL__.invoke(name, args) in the page, in the form of run_async.
  Json invoke(const std::string& name, const Json& args = Json::object());

  // WebDriver's "switch to frame": later scripts run in the first element
  // that matches `css` (an iframe of the top frame); false when there is none.
  // switch_to_top() goes back to the top frame.
  bool switch_to_frame(const std::string& css);
  bool switch_to_top();

  std::string title(); // the document's title, through WebDriver
  std::string url();   // the view's current address

  // A WebDriver element click (real pointer events) on the first element
  // matching `css`; {"ok":true} or {"ok":false,"error":...}. It waits (up to
  // 20 s) until the element is there, enabled, still and not covered, and
  // clicks again while WebDriver refuses the click.
  Json click(const std::string& css);
  // WebDriver's "element send keys": types `text` into the first element
  // matching `css` (focused first, as a player's typing would be); waits and
  // tries again as click() does.
  Json type(const std::string& css, const std::string& text);

  // WebDriver's "perform actions" with one key source: each character of
  // `text` (UTF-8; WebDriver's key codes such as U+E004 Tab, U+E00D Space)
  // pressed and released in turn on whatever has the focus, as a player's
  // keyboard would.
  Json keys(const std::string& text);

  // WebDriver's "set window rect": the window resized to `width` x `height`.
  Json set_window_size(int width, int height);

  // WebDriver's "take screenshot" of the window's viewport, written as a PNG
  // file at `path` (its folder is created); false when it could not be taken.
  bool screenshot(const std::filesystem::path& path);

  // WebDriver's "close window": the program should end at once.
  void close_window();
  // Waits for the program to end (bounded); its exit code, or -1.
  int wait_exit();

  pid_t pid() const { return app_pid_; }
  const std::filesystem::path& resource_dir() const { return resource_dir_; }
  const std::filesystem::path& root() const { return root_; }
  // The program's standard error so far.
  std::string stderr_text() const;

private:
  RealWindow() = default;
  // Starts the program and its driver on freshly picked ports and opens the session.
  bool launch(const Options& options, std::string& error);
  bool open_session(std::string& error);
  // The program's log says another process held its inspector port.
  bool inspector_port_taken() const;
  // Waits for the element matching `css` to be ready, then runs `act` on its
  // WebDriver reference until the driver takes it (see click()).
  Json element_action(const std::string& css, const std::string& what,
                      const std::function<DriverReply(const std::string& id)>& act);

  std::filesystem::path root_, resource_dir_;
  bool owns_root_ = true;
  pid_t app_pid_ = -1, driver_pid_ = -1;
  std::optional<int> exit_code_;
  std::unique_ptr<WebDriverClient> driver_;
  std::string session_;
};

// A free TCP port on 127.0.0.1 (bound once, then released).
int free_loopback_port();

// The private XDG folders below `root` (config/ data/ cache/ state/) a
// started program gets, with APPDATA emptied so the ROM root follows them.
std::map<std::string, std::string> xdg_env(const std::filesystem::path& root);

// Starts `argv` with `env` added to this process's environment and standard
// error written to `stderr_file` (when not empty); returns the pid or -1.
pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env,
                    const std::filesystem::path& stderr_file);

} // namespace mirel::e2e
