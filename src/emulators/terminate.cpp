/*
 * Stops the processes whose program file lies in an emulator's bundle folder and answers with one
 * word for the outcome. The name is first mapped to a known bundle, then the processes are matched
 * once, asked to stop, and forced if they outlast the first wait. One list of pids runs through
 * all these steps and shrinks as processes go. The work runs on the blocking pool while the caller
 * waits for its result, or directly on the caller's thread.
 */
#include "emulators/terminate.hpp"

#include <exception>
#include <future>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "emulators/bundle_path.hpp"
#include "roms/locations.hpp"
#include "util/log.hpp"

namespace mirel::emulators {
namespace {

namespace fs = std::filesystem;
using platform::Pid;
using platform::ProcessList;

std::string pid_list(const std::vector<Pid>& pids) {
  std::string out = "[";
  for (size_t i = 0; i < pids.size(); ++i) {
    if (i) out += ", ";
    out += "Pid(" + std::to_string(pids[i]) + ")";
  }
  return out + "]";
}

// Collects the processes to stop. The program's own pid is left out, as is a process whose
// executable path is unknown, since it cannot be placed in the bundle.
std::vector<Pid> match(ProcessList& list, const fs::path& bundle) {
  std::vector<Pid> pids;
  const Pid self = list.self();
  const fs::path canonical_bundle = canonical_or_same(bundle); // once, not per process
  for (const auto& p : list.processes()) {
    if (p.pid == self || !p.exe || !path_inside(*p.exe, bundle, canonical_bundle)) continue;
    // A process that cannot be held stays off the list, so it is neither asked to stop nor waited
    // for.
    if (list.hold(p.pid, *p.exe)) pids.push_back(p.pid);
  }
  return pids;
}

void request_stops(ProcessList& list, const std::vector<Pid>& pids, bool force) {
  for (Pid pid : pids) {
    // A process may have ended since it was matched, or while the others were being asked.
    if (!list.running(pid)) continue;
    platform::StopRequest r = list.request_stop(pid, force);
    log::info(r.sent + " pid " + std::to_string(pid) + " force=" + (force ? "true" : "false") +
              ": " + r.outcome);
  }
}

// Polls until every process has gone or `polls` ran out; true when none is left.
bool wait_gone(ProcessList& list, std::vector<Pid>& pids, int polls) {
  // Each round sleeps before it looks, so a failed wait lasts at least `polls` times
  // kPollInterval, and even a process that ends at once costs one interval.
  for (int i = 0; i < polls; ++i) {
    list.sleep(kPollInterval);
    // Shrinks the caller's own list: if 10 and 11 were asked and 10 has gone, the forced round and
    // the final warning deal with 11 alone.
    std::erase_if(pids, [&](Pid pid) { return !list.running(pid); });
    if (pids.empty()) return true;
  }
  return false;
}

} // namespace

std::optional<fs::path> emulator_bundle_path(std::string_view name) {
  // The ROM library's bundle names and folder layout, relative to the
  // resource folder.
  for (std::string_view bundle :
       {roms::kFlycastBundle, roms::kFlycast6Bundle, roms::kSupermodelBundle})
    if (name == bundle) return roms::bundle_dir(fs::path(), bundle);
  // The name comes from the page; since only the listed bundles map to a folder, it cannot point
  // the stop procedure at another one.
  return std::nullopt;
}

// The graceful round must come first, to let the emulator close by itself before force is used.
// Processes that start after the match are not noticed, because the list is not built again.
// "still-running" is an ordinary answer, not an error.
std::string stop_emulator_processes(ProcessList& list, const fs::path& bundle,
                                    const std::string& name) {
  const std::string prefix = "terminate_emulator: " + name;
  std::vector<Pid> pids = match(list, bundle);
  if (pids.empty()) {
    log::info(prefix + " is not running");
    return "not-running";
  }
  log::info(prefix + " pids " + pid_list(pids));
  request_stops(list, pids, false);
  if (wait_gone(list, pids, kGracefulPolls)) {
    log::info(prefix + " closed gracefully");
    return "terminated";
  }
  request_stops(list, pids, true);
  if (wait_gone(list, pids, kForcedPolls)) {
    log::info(prefix + " force-terminated");
    return "terminated";
  }
  log::warn(prefix + " still running as pids " + pid_list(pids));
  return "still-running";
}

Result<std::string> terminate_emulator(const core::AppHandle& app, const std::string& name,
                                       const ProcessListFactory& make_list) {
  auto relative = emulator_bundle_path(name);
  if (!relative) return err("unknown emulator: " + name);
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  const fs::path bundle = *resource / *relative;
  log::info("terminate_emulator: " + name + " bundle at " + bundle.string());

  // make_list is captured by reference, which holds only because this function waits for the job
  // before it returns; giving up the wait would leave it dangling. The packaged task also stores
  // an exception from the job in the future, so it does not escape on the pool's thread.
  auto job = std::make_shared<std::packaged_task<std::string()>>([&make_list, bundle, name] {
    auto list = make_list();
    return stop_emulator_processes(*list, bundle, name);
  });
  std::future<std::string> done = job->get_future();
  // A call already running on the blocking pool does the work itself: waiting
  // for a job queued behind it on the same pool could wait for ever.
  if (app.blocking_pool && !app.blocking_pool->get_executor().running_in_this_thread())
    asio::post(*app.blocking_pool, [job] { (*job)(); });
  else
    (*job)();
  try {
    // Blocks until the job has finished and rethrows what it threw, which then becomes the
    // command's error text.
    return done.get();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

} // namespace mirel::emulators
