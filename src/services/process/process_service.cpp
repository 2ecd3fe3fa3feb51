/*
 * Ends or replaces the running program at the page's request. Both commands call `before_exit` and
 * then act through the other hooks, which `real_process_hooks` fills with the calls that touch the
 * process itself. With those hooks a successful `exit` does not come back, so the null answer
 * after it is reached only with hooks that return.
 */
#include "services/process/process_service.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

#include "acl/authority.hpp"
#include "services/args.hpp"

extern char** environ;

namespace mirel::services::process {

Result<Json> ProcessService::handle(std::string_view c, const Json& args) {
  try {
    if (c == "exit") {
      int code = opt_arg<int>(args, c, "code").value_or(0);
      if (hooks_.before_exit) hooks_.before_exit();
      hooks_.exit(code);
      return Json(nullptr);
    }
    if (c == "restart") {
      // Save first, so the new instance reads the latest settings.
      if (hooks_.before_exit) hooks_.before_exit();
      // A failed start leaves this process running and the page gets the error; exiting first
      // would leave no program at all.
      if (auto st = hooks_.start_new_instance(); !st.ok()) return err(st.error());
      hooks_.exit(0);
      return Json(nullptr);
    }
    return err(acl::unsupported_command_text("plugin:process|" + std::string(c)));
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

ProcessHooks real_process_hooks(std::function<void()> before_exit, std::filesystem::path program) {
  ProcessHooks h;
  h.before_exit = std::move(before_exit);
  h.exit = [](int code) {
    // _exit does not flush stdio buffers, so text still held in them would be lost without this.
    std::fflush(nullptr);
    // No static destructors: pool threads may still be running a download.
    _exit(code);
  };
  h.start_new_instance = [program = std::move(program)]() -> Status {
    if (program.empty()) return err("failed to restart: the program's path is unknown");
    std::string exe = program.string();
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, which is why strerror gets
    // `rc`.
    int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return err("failed to restart: " + exe + ": " + std::strerror(rc));
    return {};
  };
  return h;
}

} // namespace mirel::services::process
