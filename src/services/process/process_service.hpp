#pragma once
// The `process` page service: exit and restart of the program. Pending work
// (store saves) is finished first through `before_exit`.
#include <filesystem>
#include <functional>

#include "services/service.hpp"

namespace mirel::services::process {

struct ProcessHooks {
  std::function<void()> before_exit;          // saves what is pending; main thread
  std::function<void(int code)> exit;         // ends the process at once
  std::function<Status()> start_new_instance; // starts the program file again
};

// The real hooks: registry shutdown, _exit, posix_spawn of `program`, the
// program's path as recorded at start-up. Not /proc/self/exe: once an update
// has renamed a new program over the running one, that link names the
// removed file (" (deleted)"), while the recorded path holds the new one.
ProcessHooks real_process_hooks(std::function<void()> before_exit, std::filesystem::path program);

class ProcessService : public SyncPageService {
public:
  explicit ProcessService(ProcessHooks hooks) : hooks_(std::move(hooks)) {}
  std::string_view name_space() const override { return "process"; }
  Result<Json> handle(std::string_view command, const Json& args) override;

private:
  ProcessHooks hooks_;
};

} // namespace mirel::services::process
