#pragma once
// The `process` page service: exit and restart of the program. Pending work
// (store saves) is finished first through `before_exit`.
#include <functional>

#include "services/service.hpp"

namespace mirel::services::process {

struct ProcessHooks {
  std::function<void()> before_exit;  // saves what is pending; main thread
  std::function<void(int code)> exit;  // ends the process at once
  std::function<Status()> start_new_instance;  // starts the same program file again
};

// The real hooks: registry shutdown, _exit, posix_spawn of /proc/self/exe.
ProcessHooks real_process_hooks(std::function<void()> before_exit);

class ProcessService : public SyncPageService {
 public:
  explicit ProcessService(ProcessHooks hooks) : hooks_(std::move(hooks)) {}
  std::string_view name_space() const override { return "process"; }
  Result<Json> handle(std::string_view command, const Json& args) override;

 private:
  ProcessHooks hooks_;
};

}  // namespace mirel::services::process
