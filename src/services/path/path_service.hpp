#pragma once
// The `path` page service: the program's folders and "/"-separated path text
// operations. Pure: touches no file.
#include "platform/paths.hpp"
#include "services/service.hpp"

namespace mirel::services::path {

class PathService : public SyncPageService {
public:
  explicit PathService(platform::AppPaths paths) : paths_(std::move(paths)) {}
  std::string_view name_space() const override { return "path"; }

  Result<Json> handle(std::string_view command, const Json& args) override;

private:
  platform::AppPaths paths_;
};

} // namespace mirel::services::path
