#pragma once
// The `fs` page service: file reads, whole-file writes and removals within the
// permission set's scopes and the page's write confinement. Bytes cross the
// bridge as Base64. Runs on the main thread (files are small: replays).
#include <filesystem>
#include <functional>

#include "acl/authority.hpp"
#include "services/service.hpp"

namespace mirel::services::fs {

// Decides whether `path` may be used by `key`; the real one is acl::check_fs_path.
using PathCheck = std::function<Status(std::string_view key, const std::filesystem::path& path,
                                       acl::FsAccess access)>;

class FsService : public SyncPageService {
 public:
  explicit FsService(PathCheck check = acl::check_fs_path) : check_(std::move(check)) {}
  std::string_view name_space() const override { return "fs"; }

  Result<Json> handle(std::string_view command, const Json& args) override;

 private:
  PathCheck check_;
};

}  // namespace mirel::services::fs
