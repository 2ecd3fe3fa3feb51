#pragma once
// The update check: one GET of the filled endpoint. The server answers 204
// for "no update" or 200 with {"version", "pub_date", "notes", "url",
// "signature"}. Blocking; worker thread.
#include <optional>
#include <string>

#include "services/updater/update_http.hpp"
#include "services/updater/update_settings.hpp"
#include "util/result.hpp"

namespace mirel::services::updater {

struct UpdateOffer {
  std::string version;
  std::string date; // pub_date as the server gave it (RFC 3339)
  std::string notes;
  std::string url;       // the package
  std::string signature; // Base64 of the package's .minisig file
};

// An offer only when its version is greater than `current_version`.
Result<std::optional<UpdateOffer>> parse_update_answer(const HttpAnswer& answer,
                                                       const std::string& current_version);

Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings);

} // namespace mirel::services::updater
