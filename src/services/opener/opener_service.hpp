#pragma once
// The `opener` page service: URLs in the system's default handler, only for
// the opener scope's schemes, plus the page script that hands clicked links
// to it (one handler, one open per click).
#include <functional>
#include <string>

#include "services/service.hpp"

namespace mirel::services::opener {

// Opens a URL in the desktop's default handler; the real one uses GIO.
using Launcher = std::function<Status(const std::string& url)>;
Launcher default_launcher();

class OpenerService : public SyncPageService {
public:
  explicit OpenerService(Launcher launch = default_launcher()) : launch_(std::move(launch)) {}
  std::string_view name_space() const override { return "opener"; }
  Result<Json> handle(std::string_view command, const Json& args) override;
  std::string page_script() const override;

  // For the shell: a main-frame link navigation to an http(s)/mailto/tel address.
  Status open(const std::string& url) const;

private:
  Launcher launch_;
};

} // namespace mirel::services::opener
