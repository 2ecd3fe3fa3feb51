#pragma once
// Stops the running processes of one emulator bundle: every process whose
// executable lies inside the bundle folder is asked to close, and ended by
// force when it has not closed after 20 polls of 250 ms.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "platform/process_list.hpp"
#include "util/result.hpp"

namespace mirel::emulators {

inline constexpr std::chrono::milliseconds kPollInterval{250};
inline constexpr int kGracefulPolls = 20;
inline constexpr int kForcedPolls = 8;

// "emulator/<name>" for flycast-mirel, flycast-mirel-6 and supermodel-mirel
// (compared exactly); none for any other name.
std::optional<std::filesystem::path> emulator_bundle_path(std::string_view name);

// The stop procedure; answers "not-running", "terminated" or "still-running".
// Blocking: up to about 7 s plus the stop requests.
std::string stop_emulator_processes(platform::ProcessList& list,
                                    const std::filesystem::path& bundle, const std::string& name);

using ProcessListFactory = std::function<std::unique_ptr<platform::ProcessList>()>;

// The command: checks the name, then runs the stop procedure. Called on the
// blocking pool (the dispatcher puts it there) it runs inline; called from any
// other thread it runs as a job of the blocking pool (inline when there is
// none) and waits for it.
Result<std::string> terminate_emulator(const core::AppHandle& app, const std::string& name,
                                       const ProcessListFactory& make_list);

} // namespace mirel::emulators
