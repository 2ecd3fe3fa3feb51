#pragma once
// The `app` namespace of the shell core: the program's identity.
#include "services/service.hpp"

namespace mirel::services::app {

struct Identity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string toolkit_version; // the web view's version, e.g. "2.50.6"
};

class AppService : public SyncPageService {
public:
  explicit AppService(Identity id) : id_(std::move(id)) {}
  std::string_view name_space() const override { return "app"; }
  Result<Json> handle(std::string_view command, const Json& args) override;

private:
  Identity id_;
};

} // namespace mirel::services::app
