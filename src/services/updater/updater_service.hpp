#pragma once
// The page service of namespace `updater`.
//
// page -> backend:
//   check {}                          -> null, or {id, currentVersion, version, date, notes}
//   download_and_install {id, channel} -> null once the update is installed
// backend -> page, event "plugin://updater" while download_and_install runs:
//   {channel, event: "Started", data: {contentLength: number|null}}
//   {channel, event: "Progress", data: {chunkLength: number}}
//   {channel, event: "Finished", data: {}}
// `channel` is the page's own tag for one download, echoed unchanged.
//
// `download` and `install` are granted by the permission set but not offered
// by this shell. Calls arrive on the main thread; the network and the
// install run as jobs off it and answer from there.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "services/service.hpp"
#include "services/updater/update_check.hpp"
#include "services/updater/update_settings.hpp"

namespace mirel::services::updater {

inline constexpr const char* kUpdaterEvent = "plugin://updater";

class UpdaterService : public PageService {
public:
  explicit UpdaterService(UpdateSettings settings);
  std::string_view name_space() const override { return "updater"; }
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;

  // The offers of earlier checks, by the id handed to the page. Shared with
  // running jobs, which may outlive the service.
  struct Offers {
    std::mutex mu;
    uint64_t next_id = 1;
    std::map<uint64_t, UpdateOffer> by_id;
  };

private:
  void check(bridge::ResponderPtr responder);
  void download_and_install(const Json& args, const CallContext& ctx,
                            bridge::ResponderPtr responder);
  void run(std::function<void()> job);

  std::shared_ptr<const UpdateSettings> settings_;
  std::shared_ptr<Offers> offers_;
};

std::unique_ptr<PageService> make_updater_service(UpdateSettings settings);

} // namespace mirel::services::updater
