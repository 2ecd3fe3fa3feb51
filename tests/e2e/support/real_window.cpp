#include "real_window.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace mirel::e2e {

namespace fs = std::filesystem;

namespace {

std::string g_last_error;

// Bounded waits: a hung program fails its test instead of holding CI.
constexpr int kReadyTries = 300; // x 100 ms
constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr int kScriptTimeoutMs = 100000;
// How long a click or typing waits for its element to be ready.
constexpr auto kActionWait = std::chrono::seconds(20);

fs::path make_root() {
  char tmpl[] = "/tmp/mirel-e2e-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? fs::path(dir) : fs::path();
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  if (waitpid(pid, nullptr, WNOHANG) == pid) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(kPoll);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Standard Base64 (RFC 4648) as WebDriver answers a screenshot; empty on a bad digit.
std::string decode_base64(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=' || c == '\n' || c == '\r')
      continue;
    else
      return {};
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

} // namespace

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::map<std::string, std::string> xdg_env(const fs::path& root) {
  return {{"XDG_CONFIG_HOME", (root / "config").string()},
          {"XDG_DATA_HOME", (root / "data").string()},
          {"XDG_CACHE_HOME", (root / "cache").string()},
          {"XDG_STATE_HOME", (root / "state").string()},
          {"APPDATA", ""}};
}

pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env, const fs::path& stderr_file) {
  // Everything the child needs is built before fork(): after it, only
  // async-signal-safe calls.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key)) env_text.push_back(entry);
  }
  for (const auto& [k, v] : env)
    if (!v.empty()) env_text.push_back(k + "=" + v); // empty = removed
  std::vector<char*> envp, args;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int fd = stderr_file.empty()
                     ? -1
                     : open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = fork();
  if (pid == 0) {
    if (fd >= 0) {
      dup2(fd, STDERR_FILENO);
      dup2(fd, STDOUT_FILENO);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (fd >= 0) close(fd);
  return pid;
}

const std::string& RealWindow::last_error() { return g_last_error; }

std::unique_ptr<RealWindow> RealWindow::start(Options options) {
  std::unique_ptr<RealWindow> w(new RealWindow());
  w->owns_root_ = options.root.empty();
  w->root_ = w->owns_root_ ? make_root() : options.root;
  w->resource_dir_ = w->root_ / "app";
  fs::create_directories(w->resource_dir_);
  const fs::path program = w->resource_dir_ / "mirel-lobby";
  fs::copy_file(options.program.empty() ? fs::path(MIREL_PROGRAM) : options.program, program,
                fs::copy_options::overwrite_existing);
  if (options.prepare) options.prepare(w->resource_dir_);

  // The ports are free when picked but are closed again before the program
  // and the driver bind them, so another process can take one in between:
  // then the program cannot serve its inspector, and it is started again on
  // new ports.
  std::string error;
  for (int attempt = 1;; ++attempt) {
    if (w->launch(options, error)) return w;
    if (attempt == 3 || !w->inspector_port_taken()) break;
    stop(w->app_pid_);
    stop(w->driver_pid_);
    w->app_pid_ = w->driver_pid_ = -1;
  }
  g_last_error = error + "\nprogram output:\n" + w->stderr_text();
  return nullptr;
}

bool RealWindow::inspector_port_taken() const {
  return stderr_text().find("Failed to start remote inspector server") != std::string::npos;
}

bool RealWindow::launch(const Options& options, std::string& error) {
  const fs::path program = resource_dir_ / "mirel-lobby";
  const int inspector = free_loopback_port();
  const int driver_port = free_loopback_port();
  std::map<std::string, std::string> env = xdg_env(root_);
  env["MIREL_AUTOMATION"] = "1";
  env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  for (const auto& [k, v] : options.env)
    env[k] = v;
  app_pid_ = spawn_process({program.string()}, env, root_ / "program.log");
  driver_pid_ = spawn_process({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(driver_port),
                               "--target=127.0.0.1:" + std::to_string(inspector)},
                              options.env, root_ / "driver.log");
  driver_ = std::make_unique<WebDriverClient>("http://127.0.0.1:" + std::to_string(driver_port));
  return open_session(error);
}

bool RealWindow::open_session(std::string& error) {
  const Json caps = {{"capabilities", {{"alwaysMatch", Json::object()}}}};
  for (int i = 0; i < kReadyTries && session_.empty(); ++i) {
    if (waitpid(app_pid_, nullptr, WNOHANG) == app_pid_) {
      error = "the program ended before the session opened";
      app_pid_ = -1;
      return false;
    }
    if (inspector_port_taken()) {
      error = "the program could not serve its inspector: the port was taken";
      return false;
    }
    auto r = driver_->post("/session", caps);
    if (r.ok() && r.value.contains("sessionId"))
      session_ = r.value["sessionId"];
    else
      std::this_thread::sleep_for(kPoll);
  }
  if (session_.empty()) {
    error = "no WebDriver session";
    return false;
  }
  // A script that awaits the page's own work (a folder of large files
  // hashed) takes a loaded machine longer than WebDriver's default 30 s; the
  // limit stays below the HTTP client's 120 s, so a hung script still fails.
  if (!driver_->post("/session/" + session_ + "/timeouts", {{"script", kScriptTimeoutMs}}).ok()) {
    error = "WebDriver refused the script timeout";
    return false;
  }
  // The page is ready once its bridge exists and the document has loaded.
  for (int i = 0; i < kReadyTries; ++i) {
    auto r = driver_->post("/session/" + session_ + "/execute/sync",
                           {{"script", "return document.readyState === 'complete' && "
                                       "typeof window.__MIREL__ === 'object';"},
                            {"args", Json::array()}});
    if (r.ok() && r.value == true) return true;
    std::this_thread::sleep_for(kPoll);
  }
  error = "the page never got its bridge";
  return false;
}

RealWindow::~RealWindow() {
  if (driver_ && !session_.empty() && !exit_code_) driver_->del("/session/" + session_);
  stop(app_pid_);
  stop(driver_pid_);
  std::error_code ec;
  if (owns_root_ && !root_.empty()) fs::remove_all(root_, ec);
}

Json RealWindow::run_async(const std::string& body, const Json& args) {
  const std::string script =
      "const done = arguments[arguments.length - 1];"
      "const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1);"
      "(async function () {" +
      body +
      "\n}).apply(null, args).then("
      "(value) => done({ ok: true, value: value === undefined ? null : value }),"
      "(e) => done({ ok: false, error: typeof e === 'string' ? e : String(e), type: typeof e }));";
  auto r = driver_->post("/session/" + session_ + "/execute/async",
                         {{"script", script}, {"args", args}});
  if (!r.ok())
    return {{"ok", false}, {"error", "webdriver: " + r.value.dump()}, {"type", "driver"}};
  return r.value;
}

Json RealWindow::invoke(const std::string& name, const Json& args) {
  return run_async("return await window.__MIREL__.invoke(arguments[0], arguments[1]);",
                   Json::array({name, args}));
}

bool RealWindow::switch_to_frame(const std::string& css) {
  auto found = driver_->post("/session/" + session_ + "/element",
                             {{"using", "css selector"}, {"value", css}});
  if (!found.ok()) return false;
  return driver_->post("/session/" + session_ + "/frame", {{"id", found.value}}).ok();
}

bool RealWindow::switch_to_top() {
  return driver_->post("/session/" + session_ + "/frame", {{"id", nullptr}}).ok();
}

std::string RealWindow::title() {
  auto r = driver_->get("/session/" + session_ + "/title");
  return r.value.is_string() ? r.value.get<std::string>() : "";
}

std::string RealWindow::url() {
  auto r = driver_->get("/session/" + session_ + "/url");
  return r.value.is_string() ? r.value.get<std::string>() : "";
}

namespace {

// WebDriver errors after which nothing reached the page, so the same action
// may be tried again.
bool refused(const DriverReply& r) {
  if (r.status == 200 || !r.value.is_object()) return false;
  const std::string e = r.value.value("error", "");
  return e == "no such element" || e == "stale element reference" ||
         e == "element not interactable" || e == "element click intercepted";
}

// In the page: 'ready' once the first element matching arguments[0] is
// there, enabled, has a size, is the topmost element at its centre (no
// toast, overlay or dialog over it; a wrapper of its own may take the
// pointer) and has not moved since the previous look (arguments[1], its last
// box), else what is missing; with its box.
constexpr const char* kReadyScript = R"JS(
  const el = document.querySelector(arguments[0]);
  if (!el) return { state: 'absent' };
  if (el.disabled || el.closest('fieldset:disabled, [inert]')) return { state: 'disabled' };
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const r = el.getBoundingClientRect();
  const box = [r.left, r.top, r.width, r.height].map(Math.round).join(',');
  if (r.width === 0 || r.height === 0) return { state: 'hidden', box };
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  if (!top || !(top === el || el.contains(top) || top.contains(el))) return { state: 'covered', box };
  return { state: box === arguments[1] ? 'ready' : 'moving', box };
)JS";

} // namespace

// A loaded machine draws late: the element may not be there yet, may still be
// sliding into place or be covered for a moment by a toast. The action waits
// for the element to be ready and is tried again while WebDriver refuses it
// (nothing reached the page then); after the deadline the last answer counts.
Json RealWindow::element_action(const std::string& css, const std::string& what,
                                const std::function<DriverReply(const std::string& id)>& act) {
  const std::string base = "/session/" + session_;
  const auto end = std::chrono::steady_clock::now() + kActionWait;
  std::string box, state;
  DriverReply reply;
  for (;;) {
    const bool late = std::chrono::steady_clock::now() >= end;
    auto look =
        driver_->post(base + "/execute/sync", {{"script", kReadyScript}, {"args", {css, box}}});
    state = look.ok() && look.value.is_object() ? look.value.value("state", "") : "no answer";
    if (look.ok() && look.value.is_object()) box = look.value.value("box", "");
    if (state == "ready" || (late && state != "absent")) {
      auto found = driver_->post(base + "/element", {{"using", "css selector"}, {"value", css}});
      if (found.ok() && found.value.is_object() && !found.value.empty()) {
        // The W3C element reference is the value of the object's only key.
        reply = act(found.value.begin().value().get<std::string>());
        if (reply.ok()) return {{"ok", true}};
        if (!refused(reply) || late)
          return {{"ok", false}, {"error", what + ": " + reply.value.dump()}};
      } else if (late) {
        return {{"ok", false}, {"error", "no element " + css + ": " + found.value.dump()}};
      }
    } else if (late) {
      return {{"ok", false},
              {"error", "no element " + css + " ready to take a " + what + " (" + state + ")"}};
    }
    std::this_thread::sleep_for(kPoll);
  }
}

Json RealWindow::click(const std::string& css) {
  return element_action(css, "click", [&](const std::string& id) {
    return driver_->post("/session/" + session_ + "/element/" + id + "/click", Json::object());
  });
}

Json RealWindow::type(const std::string& css, const std::string& text) {
  return element_action(css, "send keys", [&](const std::string& id) {
    return driver_->post("/session/" + session_ + "/element/" + id + "/value", {{"text", text}});
  });
}

Json RealWindow::keys(const std::string& text) {
  Json actions = Json::array();
  for (size_t i = 0; i < text.size();) {
    // One UTF-8 sequence: its length from the lead byte.
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string key = text.substr(i, n);
    actions.push_back({{"type", "keyDown"}, {"value", key}});
    actions.push_back({{"type", "keyUp"}, {"value", key}});
    i += n;
  }
  const Json body = {
      {"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}};
  auto r = driver_->post("/session/" + session_ + "/actions", body);
  driver_->del("/session/" + session_ + "/actions");
  if (!r.ok()) return {{"ok", false}, {"error", "actions: " + r.value.dump()}};
  return {{"ok", true}};
}

Json RealWindow::set_window_size(int width, int height) {
  auto r = driver_->post("/session/" + session_ + "/window/rect",
                         {{"width", width}, {"height", height}});
  if (!r.ok()) return {{"ok", false}, {"error", "window rect: " + r.value.dump()}};
  return {{"ok", true}, {"value", r.value}};
}

bool RealWindow::screenshot(const fs::path& path) {
  // Painted without GPU acceleration, the view answers a snapshot only at its
  // next repaint: a still page would keep the driver waiting for minutes. An
  // invisible pixel that changes every frame keeps repaints coming until the
  // snapshot is taken.
  run_async("let kick = document.getElementById('__mirel_snapshot_kick');"
            "if (!kick) { kick = document.createElement('div'); kick.id = '__mirel_snapshot_kick';"
            " kick.style.cssText = "
            "'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';"
            " document.documentElement.appendChild(kick);"
            " const step = () => { if (!kick.isConnected) return;"
            "  kick.style.opacity = kick.style.opacity === '0' ? '0.01' : '0'; "
            "requestAnimationFrame(step); };"
            " requestAnimationFrame(step); }");
  auto r = driver_->get("/session/" + session_ + "/screenshot");
  run_async("document.getElementById('__mirel_snapshot_kick')?.remove();");
  if (!r.ok() || !r.value.is_string()) return false;
  const std::string png = decode_base64(r.value.get<std::string>());
  if (png.empty()) return false;
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

void RealWindow::close_window() { driver_->del("/session/" + session_ + "/window"); }

int RealWindow::wait_exit() {
  if (exit_code_) return *exit_code_;
  for (int i = 0; i < kReadyTries && app_pid_ > 0; ++i) {
    int status = 0;
    if (waitpid(app_pid_, &status, WNOHANG) == app_pid_) {
      app_pid_ = -1;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *exit_code_;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return -1;
}

std::string RealWindow::stderr_text() const {
  std::ifstream in(root_ / "program.log");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

} // namespace mirel::e2e
