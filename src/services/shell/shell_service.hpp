#pragma once
// The `shell` page service: `spawn` of a program the permission set allows.
//   spawn {program, args, options?: {cwd}, id} -> {pid}
// The page chooses `id` and listens before it spawns; the child's output and
// end reach it as `plugin://shell` events {id, event, data}: event "stdout" or
// "stderr" with one text line, then "close" with {code, signal}. A child's
// events go to the window that started it. `kill` and `write` are not offered.
#include <filesystem>
#include <functional>
#include <string_view>

#include "acl/authority.hpp"
#include "services/service.hpp"

namespace mirel::services::shell {

inline constexpr const char* kChildEvent = "plugin://shell";

using SpawnCheck = std::function<Status(const acl::SpawnRequest&)>;
using ProgramResolver = std::function<Result<std::filesystem::path>(std::string_view name)>;

class ShellService : public PageService {
public:
  explicit ShellService(SpawnCheck check); // programs found in the system's program folders
  ShellService(SpawnCheck check, ProgramResolver resolve);
  std::string_view name_space() const override { return "shell"; }
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;

private:
  void spawn(const Json& args, const CallContext& ctx, const bridge::ResponderPtr& r);
  SpawnCheck check_;
  ProgramResolver resolve_;
};

} // namespace mirel::services::shell
