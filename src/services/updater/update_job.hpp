#pragma once
// One download-and-install run: download with progress, minisign check,
// then the platform's install step. Blocking; worker thread.
#include <cstdint>
#include <functional>
#include <optional>

#include "services/updater/update_check.hpp"
#include "services/updater/update_settings.hpp"
#include "util/result.hpp"

namespace mirel::services::updater {

struct ProgressSink {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(size_t chunk_length)> progress;
  std::function<void()> finished;
};

Status download_and_install_update(const UpdateSettings& settings, const UpdateOffer& offer,
                                   const ProgressSink& sink);

} // namespace mirel::services::updater
