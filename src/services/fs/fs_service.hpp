#pragma once
// The `fs` page service: file reads, whole-file writes and removals within the
// permission set's scopes and the page's write confinement. Bytes cross the
// bridge as Base64. Calls arrive on the main thread; the reads (up to the
// reader's 256 MiB) run off it through the injected offload.
#include <filesystem>
#include <functional>

#include "acl/authority.hpp"
#include "services/service.hpp"

namespace mirel::services::fs {

// Decides whether `path` may be used by `key`; the real one is acl::check_fs_path.
using PathCheck = std::function<Status(std::string_view key, const std::filesystem::path& path,
                                       acl::FsAccess access)>;

// Runs a job on another thread (the blocking pool); empty runs every call
// inline, on the main thread.
using Offload = std::function<void(std::function<void()> job)>;

class FsService : public SyncPageService {
public:
  explicit FsService(PathCheck check, Offload offload = {})
      : check_(std::move(check)), offload_(std::move(offload)) {}
  std::string_view name_space() const override { return "fs"; }

  // read_file and read_text_file: the path is checked here, the file read by
  // a job of the offload, which answers.
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;
  // Every command at once, on the calling thread.
  Result<Json> handle(std::string_view command, const Json& args) override;

private:
  Result<std::filesystem::path> checked_path(std::string_view command, const Json& args,
                                             acl::FsAccess access);
  PathCheck check_;
  Offload offload_;
};

} // namespace mirel::services::fs
